#include "ui/SegmentedControl.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/Colors.h"

namespace korvale {

namespace {

constexpr qreal kSegmentedCornerRadius = 5.0;
constexpr int kSegmentHorizontalPadding = 12;
constexpr int kSegmentVerticalPadding = 4;

// A segment is only the input side: it takes clicks, focus and keys; the control paints it, so
// that the rounded outline and the dividers run across all segments as one shape.
class SegmentedControlSegment : public QAbstractButton {
 public:
  SegmentedControlSegment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    // Exactly one segment is chosen: a screen reader hears the segments as radio buttons, not as
    // check boxes that could each be ticked.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Segments share out any width the control is given beyond what their titles need.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 2 * kSegmentHorizontalPadding,
            metrics.height() + 2 * kSegmentVerticalPadding};
  }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

QColor readableSegmentText(const QColor& wanted, const QColor& background) {
  if (contrastRatio(wanted, background) >= 4.5) return wanted;
  const QColor black(Qt::black);
  const QColor white(Qt::white);
  return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

// A touch of the text colour over the background: pressed and hovered segments.
QColor segmentTinted(const QColor& background, const QColor& text, qreal amount) {
  return QColor::fromRgbF(background.redF() + (text.redF() - background.redF()) * amount,
                          background.greenF() + (text.greenF() - background.greenF()) * amount,
                          background.blueF() + (text.blueF() - background.blueF()) * amount);
}

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent) {
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int index = 0; index < titles.size(); ++index) {
    auto* segment = new SegmentedControlSegment(titles.at(index), this);
    group_->addButton(segment, index);
    layout->addWidget(segment);
    segment->installEventFilter(this);
    // Any change of a segment's state changes how the whole control looks.
    connect(segment, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
    connect(segment, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(segment, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
  }
  connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::segmentClicked);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int SegmentedControl::count() const {
  return static_cast<int>(group_->buttons().size());
}

QAbstractButton* SegmentedControl::button(int index) const {
  return group_->button(index);
}

int SegmentedControl::selectedSegment() const {
  return group_->checkedId();
}

void SegmentedControl::setSelectedSegment(int index) {
  if (QAbstractButton* segment = group_->button(index)) segment->setChecked(true);
}

SegmentedControl::SegmentColors SegmentedControl::segmentColors(const QPalette& palette, bool selected, bool enabled) {
  const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
  SegmentColors colors;
  colors.background = palette.color(group, selected ? QPalette::Highlight : QPalette::Button);
  colors.text = readableSegmentText(palette.color(group, selected ? QPalette::HighlightedText : QPalette::ButtonText),
                                    colors.background);
  return colors;
}

bool SegmentedControl::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
      update();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(outline, kSegmentedCornerRadius, kSegmentedCornerRadius);

  QColor border = pal.color(QPalette::WindowText);
  border.setAlphaF(0.3f);

  painter.save();
  painter.setClipPath(shape);
  const QList<QAbstractButton*> segments = group_->buttons();
  for (int index = 0; index < count(); ++index) {
    QAbstractButton* segment = button(index);
    const QRect area = segment->geometry();
    const SegmentColors colors = segmentColors(pal, segment->isChecked(), segment->isEnabled());
    QColor background = colors.background;
    if (segment->isDown())
      background = segmentTinted(background, colors.text, 0.2);
    else if (segment->underMouse() && !segment->isChecked() && segment->isEnabled())
      background = segmentTinted(background, colors.text, 0.08);
    painter.fillRect(area, background);
    painter.setPen(colors.text);
    painter.setFont(segment->font());
    painter.drawText(area, Qt::AlignCenter, segment->text());
    // A divider between two segments that are not chosen; the chosen one is edged by its colour.
    QAbstractButton* next = button(index + 1);
    if (next && !segment->isChecked() && !next->isChecked()) {
      painter.setPen(QPen(border, 1));
      const qreal x = area.right() + 0.5;
      painter.drawLine(QPointF(x, area.top() + 4), QPointF(x, area.bottom() - 3));
    }
  }
  painter.restore();

  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);

  // The keyboard focus, inside the focused segment so that it shows on the chosen one too.
  for (QAbstractButton* segment : segments) {
    if (!segment->hasFocus()) continue;
    QColor ring = pal.color(QPalette::Highlight);
    if (segment->isChecked()) ring = segmentColors(pal, true, segment->isEnabled()).text;
    painter.setPen(QPen(ring, 1.5));
    painter.drawRoundedRect(QRectF(segment->geometry()).adjusted(2, 2, -2, -2), 3, 3);
  }
}

}  // namespace korvale

#include "moc_SegmentedControl.cpp"
