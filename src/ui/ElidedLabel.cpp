#include "ui/ElidedLabel.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

#include "platform/BidiText.h"
#include "platform/widgets/PlainToolTips.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

// The text broken into lines of at most `width` pixels: at word boundaries, and inside a word only
// where the word alone is wider.
QStringList wrappedLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// A plain widget is a filler to assistive tools, a thing that holds others; this one is a text.
QAccessibleInterface* elidedLabelAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("korvale::ElidedLabel") && object && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
  return nullptr;
}

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  // Its tooltip wraps long lines, where the application's filter of tooltips shows it.
  setProperty(PlainToolTips::kWrappedLinesProperty, true);
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(elidedLabelAccessibleFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // A plain widget tells a screen reader nothing of what it paints: the whole text is its name
  // (and setting it tells the reader when the text changes).
  setAccessibleName(text_);
  refreshToolTip();
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  refreshToolTip();
  updateGeometry();
  update();
}

QString ElidedLabel::shownText() const {
  return shownLines().join(QLatin1Char('\n'));
}

QStringList ElidedLabel::shownLines() const {
  return linesFor(contentsRect().width());
}

void ElidedLabel::setShowsName(bool showsName) {
  if (showsName_ == showsName) return;
  showsName_ = showsName;
  refreshToolTip();
  updateGeometry();
  update();
}

QString ElidedLabel::drawnText() const {
  return showsName_ ? WidgetText::shownName(text_) : BidiText::shownSentence(text_);
}

QStringList ElidedLabel::linesFor(int width, bool* shortened) const {
  const QFontMetrics metrics = fontMetrics();
  const QString text = drawnText();
  if (maximumLines_ <= 1 || width <= 0) {
    const QString shown = metrics.elidedText(text, mode_, width);
    if (shortened) *shortened = shown != text;
    return {shown};
  }
  const QStringList lines = wrappedLines(text, font(), width);
  if (shortened) *shortened = lines.size() > maximumLines_;
  if (lines.size() <= maximumLines_) return lines;
  if (mode_ == Qt::ElideMiddle) {
    // The most of the text's start and end that still fits the lines, with "…" between them.
    qsizetype low = 0, high = text.size();
    QStringList best{QStringLiteral("\u2026")};
    while (low <= high) {
      const qsizetype kept = (low + high) / 2;
      const QString candidate = text.left(kept - kept / 2) + QChar(0x2026) + text.right(kept / 2);
      const QStringList fitted = wrappedLines(candidate, font(), width);
      if (fitted.size() <= maximumLines_) {
        best = fitted;
        low = kept + 1;
      } else {
        high = kept - 1;
      }
    }
    return best;
  }
  // The lines before the last as they are; the last holds what it can of the rest.
  QStringList shown = lines.mid(0, maximumLines_ - 1);
  qsizetype restStart = 0;
  for (const QString& line : shown) restStart = text.indexOf(line, restStart) + line.size();
  shown << metrics.elidedText(text.mid(restStart).trimmed(), Qt::ElideRight, width);
  return shown;
}

void ElidedLabel::setMaximumLineCount(int lines) {
  maximumLines_ = std::max(1, lines);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(maximumLines_ > 1);
  setSizePolicy(policy);
  refreshToolTip();
  updateGeometry();
  update();
}

int ElidedLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const qsizetype lines = linesFor(width - margins.left() - margins.right()).size();
  return static_cast<int>(std::max<qsizetype>(1, lines)) * fontMetrics().lineSpacing() + margins.top() +
         margins.bottom();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
  mode_ = mode;
  refreshToolTip();
  update();
}

QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(drawnText()) + margins.left() + margins.right(),
               fontMetrics().height() + margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
  return QSize(0, sizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QStringList lines = shownLines();
  if (lines.size() <= 1) {
    style()->drawItemText(&painter, contentsRect(), int(alignment_), palette(), isEnabled(), lines.value(0),
                          foregroundRole());
    return;
  }
  const QRect area = contentsRect();
  const int step = fontMetrics().lineSpacing();
  const int block = static_cast<int>(lines.size()) * step;
  int top = area.top();
  if (alignment_ & Qt::AlignBottom)
    top = area.bottom() + 1 - block;
  else if (alignment_ & Qt::AlignVCenter)
    top = area.top() + (area.height() - block) / 2;
  const int horizontal = int(alignment_ & Qt::AlignHorizontal_Mask);
  for (const QString& line : lines) {
    style()->drawItemText(&painter, QRect(area.left(), top, area.width(), step), horizontal | Qt::AlignVCenter,
                          palette(), isEnabled(), line, foregroundRole());
    top += step;
  }
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshToolTip();
}

bool ElidedLabel::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip || toolTip().isEmpty()) return QWidget::event(event);
  // A tooltip takes any text that starts like markup for markup: the text goes as markup that
  // shows it as it is, its blanks and line breaks kept, long lines wrapping, its names as the
  // label draws them.
  QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                     PlainToolTips::markupShowing(BidiText::shownSentence(toolTip()), PlainToolTips::Lines::wrapped),
                     this);
  return true;
}

void ElidedLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    refreshToolTip();
    updateGeometry();
  }
}

void ElidedLabel::refreshToolTip() {
  bool shortened = false;
  linesFor(contentsRect().width(), &shortened);
  setToolTip(shortened ? text_ : QString());
}

}  // namespace korvale

#include "moc_ElidedLabel.cpp"
