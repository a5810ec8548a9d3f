#include "tools/SpaceLensView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/ByteCountFormatter.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"
#include "ui/WidgetText.h"

namespace korvale {

using WidgetText::systemFont;

namespace {

constexpr int kRing = 112;
constexpr int kStroke = 18;
constexpr int kRingTop = 14;
constexpr int kRingBottom = 12;
constexpr int kFigureGap = 8;

void makeSecondary(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondaryLabelColor(palette));
  label->setPalette(palette);
}

}  // namespace

SpaceLensRow::SpaceLensRow(int index, const PieSliceData& slice, QWidget* parent)
    : QWidget(parent), index_(index), color_(slice.color) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* lines = new QVBoxLayout(this);
  lines->setContentsMargins(6 + 7 + 6, 3, 6, 3);  // room for the dot drawn at the left
  lines->setSpacing(1);
  nameLine_ = new QHBoxLayout;
  nameLine_->setSpacing(6);
  lines->addLayout(nameLine_);
  // Empty (and so taking no room) until the name goes above the figures; the figures then keep
  // their columns at the right.
  figureLine_ = new QHBoxLayout;
  figureLine_->setSpacing(6);
  figureLine_->addStretch(1);
  lines->addLayout(figureLine_);
  QHBoxLayout* layout = nameLine_;
  // A long name keeps its beginning and its end around an ellipsis: the files of a big folder often
  // differ only at the end ("file 0017.dat", "file 0923.dat"), which a cut at the end would hide.
  name_ = new ElidedLabel(slice.name);
  name_->setFont(systemFont(11));
  name_->setElideMode(Qt::ElideMiddle);
  layout->addWidget(name_, 1);
  gap_ = new QSpacerItem(kFigureGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  layout->addItem(gap_);
  share_ = new QLabel;  // set by the chart, which knows the total; the chart sizes the columns
  share_->setFont(systemFont(10, QFont::Medium));
  share_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  makeSecondary(share_);
  layout->addWidget(share_);
  // In the units of Quick Look and the pane: a small file reads "83 bytes", never "0 KB".
  size_ = new QLabel(ByteCountFormatter::fileSize(slice.size));
  size_->setFont(systemFont(10));
  size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  makeSecondary(size_);
  layout->addWidget(size_);
}

int SpaceLensRow::fixedWidth() const {
  const QMargins margins = layout()->contentsMargins();
  // Name, gap, share and size: three spacings between four items.
  return margins.left() + margins.right() + 3 * nameLine_->spacing();
}

void SpaceLensRow::setFigureColumns(int shareWidth, int sizeWidth, bool gap, bool nameAbove) {
  share_->setFixedWidth(shareWidth);
  size_->setFixedWidth(sizeWidth);
  gap_->changeSize(gap && !nameAbove ? kFigureGap : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  if (nameAbove != nameAbove_) {
    nameAbove_ = nameAbove;
    QHBoxLayout* from = nameAbove ? nameLine_ : figureLine_;
    QHBoxLayout* to = nameAbove ? figureLine_ : nameLine_;
    from->removeWidget(share_);
    from->removeWidget(size_);
    to->addWidget(share_);
    to->addWidget(size_);
  }
  nameLine_->invalidate();
  layout()->invalidate();
  updateGeometry();
}

void SpaceLensRow::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QWidget::enterEvent(event);
}

void SpaceLensRow::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QWidget::leaveEvent(event);
}

void SpaceLensRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped(index_);
}

void SpaceLensRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (hovering_) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, QColor(128, 128, 128, 20));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  // Beside the name, also when the figures are on the line below it.
  painter.drawEllipse(QRectF(6, name_->geometry().center().y() - 3.0, 7, 7));
}

SpaceLensView::SpaceLensView(const std::vector<SpaceLensEntry>& entries, QWidget* parent) : QWidget(parent) {
  for (const SpaceLensEntry& entry : entries) totalSize_ += entry.size;
  if (totalSize_ > 0) {
    for (const SpaceLensEntry& entry : entries)
      slices_.push_back({QUuid::createUuid(), entry.name, entry.size, entry.color,
                         static_cast<double>(entry.size) / static_cast<double>(totalSize_)});
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, kRingTop + kRing + kRingBottom, 0, 10);
  column->setSpacing(2);

  total_ = new QLabel(ByteCountFormatter::fileSize(totalSize_), this);
  total_->setFont(systemFont(12, QFont::DemiBold));
  total_->setAlignment(Qt::AlignCenter);
  total_->setAttribute(Qt::WA_TransparentForMouseEvents);

  if (slices_.empty()) {
    empty_ = new QLabel(QStringLiteral("Empty Folder"));
    empty_->setFont(systemFont(QApplication::font().pointSizeF() - 1));
    empty_->setContentsMargins(8, 0, 8, 0);
    makeSecondary(empty_);
    column->addWidget(empty_);
  } else {
    for (size_t i = 0; i < slices_.size() && i < static_cast<size_t>(SpaceLens::maximumNamedEntries); ++i) {
      auto* rowWidget = new SpaceLensRow(static_cast<int>(i), slices_[i]);
      // The share shown is that of the whole chart; a file that takes space never reads "0%".
      const qint64 share = SpaceLens::sharePercent(slices_[i].size, totalSize_);
      rowWidget->shareLabel()->setText(share == 0 && slices_[i].size > 0 ? QStringLiteral("<1%")
                                                                         : QString::number(share) + QLatin1Char('%'));
      connect(rowWidget, &SpaceLensRow::tapped, this, &SpaceLensView::onItemClick);
      rows_.push_back(rowWidget);
      column->addWidget(rowWidget);
    }
    fitFigureColumns();
    if (slices_.size() > static_cast<size_t>(SpaceLens::maximumNamedEntries)) {
      more_ = new QLabel(QStringLiteral("+ ") + QString::number(slices_.size() - SpaceLens::maximumNamedEntries) +
                         QStringLiteral(" more"));
      more_->setFont(systemFont(9));
      more_->setContentsMargins(20, 2, 0, 0);
      makeSecondary(more_);
      column->addWidget(more_);
    }
  }
  column->addStretch(1);
  setMinimumWidth(0);
}

void SpaceLensView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitFigureColumns();
}

void SpaceLensView::fitFigureColumns() {
  if (rows_.empty()) return;
  // One share and one size column for all rows, so the figures stay aligned and none is cut.
  int shareText = 0, sizeText = 0, nameText = 0;
  std::vector<int> names;
  for (SpaceLensRow* row : rows_) {
    shareText = std::max(shareText, row->shareLabel()->fontMetrics().horizontalAdvance(row->shareLabel()->text()) + 1);
    sizeText = std::max(sizeText, row->sizeLabel()->fontMetrics().horizontalAdvance(row->sizeLabel()->text()) + 1);
    names.push_back(row->nameLabel()->sizeHint().width());
    nameText = std::max(nameText, names.back());
  }
  // 30 wide, or wider where this font needs more for "100%": a clipped "00%" reads as a wrong figure.
  const int shareWide = std::max(
      {30, shareText, rows_.front()->shareLabel()->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 1});
  const int sizeWide = std::max(50, sizeText);
  // In the narrow default column the wide figures left "Beta" as "B…": a name keeps at least the
  // room of a short word (or of the longest name, when all are shorter) before the figures do.
  const int nameRoom =
      std::min(nameText, rows_.front()->nameLabel()->fontMetrics().horizontalAdvance(QStringLiteral("Documents")));
  const int wideName = width() - rows_.front()->fixedWidth() - kFigureGap - shareWide - sizeWide;
  const bool wide = wideName >= nameRoom;
  const int shareWidth = wide ? shareWide : shareText;
  const int sizeWidth = wide ? sizeWide : sizeText;
  // A name that the figures would cut goes above them: the files of a big folder often differ only
  // at their ends ("file 0017.dat"), and beside the figures of the default column they all read
  // "fil…dat". On a line of its own a name has the row's whole width.
  const int besideFigures = wide ? wideName : width() - rows_.front()->fixedWidth() - shareWidth - sizeWidth;
  bool changed = false;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const bool above = names[i] > besideFigures;
    changed = changed || above != rows_[i]->isNameAbove();
    rows_[i]->setFigureColumns(shareWidth, sizeWidth, wide, above);
  }
  if (changed) Q_EMIT neededHeightChanged(neededHeight());
}

int SpaceLensView::neededHeight() const {
  layout()->invalidate();
  return layout()->sizeHint().height();
}

double SpaceLensView::startFraction(size_t index) const {
  double sum = 0;
  for (size_t i = 0; i < index && i < slices_.size(); ++i) sum += slices_[i].percentage;
  return sum;
}

double SpaceLensView::endFraction(size_t index) const {
  return startFraction(index) + (index < slices_.size() ? slices_[index].percentage : 0);
}

QRect SpaceLensView::ringRect() const {
  return QRect((width() - kRing) / 2, kRingTop, kRing, kRing);
}

void SpaceLensView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF ring = QRectF(ringRect()).adjusted(kStroke / 2.0, kStroke / 2.0, -kStroke / 2.0, -kStroke / 2.0);
  if (slices_.empty()) {
    QPen pen(QColor(128, 128, 128, 51), kStroke);
    painter.setPen(pen);
    painter.drawEllipse(ring);
  } else {
    for (size_t i = 0; i < slices_.size(); ++i) {
      QPen pen(slices_[i].color, kStroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
      painter.setPen(pen);
      // Qt's angles run counter-clockwise from 3 o'clock in 1/16 degrees: start at 12 o'clock
      // and go clockwise.
      const int start = static_cast<int>(std::lround((90.0 - 360.0 * startFraction(i)) * 16));
      const int span = -static_cast<int>(std::lround(360.0 * slices_[i].percentage * 16));
      painter.drawArc(ring, start, span);
    }
  }
  const QRect centre = ringRect();
  painter.setPen(secondaryLabelColor(palette()));
  painter.setFont(systemFont(9));
  const QFontMetrics small(systemFont(9));
  const QFontMetrics big(total_->font());
  const int block = small.height() + 1 + big.height();
  const int top = centre.center().y() - block / 2;
  painter.drawText(QRect(centre.left(), top, centre.width(), small.height()), Qt::AlignCenter, QStringLiteral("Total"));
  total_->setGeometry(centre.left(), top + small.height() + 1, centre.width(), big.height());
}

}  // namespace korvale

#include "moc_SpaceLensView.cpp"
