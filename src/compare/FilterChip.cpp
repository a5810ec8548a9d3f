#include "compare/FilterChip.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/Colors.h"

namespace korvale {

namespace {
QFont chipFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(FilterChipStyle::kFontPixelSize);
  return font;
}
}  // namespace

QSize FilterChipStyle::sizeFor(const QString& title, const QFont& font) const {
  const QFontMetrics metrics(chipFont(font));
  return {metrics.horizontalAdvance(title) + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding};
}

QColor FilterChipStyle::titleColor(const QPalette& palette) const {
  if (!isSelected) return palette.color(QPalette::WindowText);
  // The accent on the chip's own faint accent fill: in a dark palette the two are close (about
  // 2:1), so the title moves towards the text colour as far as it takes to read, at its small size.
  const QColor behind = palette.color(QPalette::Window).toRgb();
  const QColor accent = palette.color(QPalette::Highlight).toRgb();
  const float a = kSelectedFillAlpha;
  const QColor fill = QColor::fromRgbF(behind.redF() + (accent.redF() - behind.redF()) * a,
                                       behind.greenF() + (accent.greenF() - behind.greenF()) * a,
                                       behind.blueF() + (accent.blueF() - behind.blueF()) * a);
  return withReadableText(accent, palette.color(QPalette::WindowText), fill, kSmallTextRatio);
}

void FilterChipStyle::paint(QPainter& painter, const QRectF& rect, const QString& title,
                            const QPalette& palette) const {
  const QColor accent = palette.color(QPalette::Highlight);
  QColor fill = isSelected ? accent : palette.color(QPalette::Button);
  if (isSelected) fill.setAlphaF(kSelectedFillAlpha);
  QColor stroke = isSelected ? accent : palette.color(QPalette::Mid);
  stroke.setAlphaF(isSelected ? 0.6f : 0.4f);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const QRectF inner = rect.adjusted(0.25, 0.25, -0.25, -0.25);
  path.addRoundedRect(inner, kCornerRadius, kCornerRadius);
  painter.fillPath(path, fill);
  painter.setPen(QPen(stroke, 0.5));
  painter.drawPath(path);
  painter.setFont(chipFont(painter.font()));
  painter.setPen(titleColor(palette));
  painter.drawText(rect, Qt::AlignCenter, title);
  painter.restore();
}

FilterChip::FilterChip(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setCheckable(true);
  setAutoExclusive(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FilterChip::sizeHint() const {
  return FilterChipStyle{isChecked()}.sizeFor(text(), font());
}

void FilterChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  FilterChipStyle{isChecked()}.paint(painter, rect(), text(), palette());
}

}  // namespace korvale

#include "moc_FilterChip.cpp"
