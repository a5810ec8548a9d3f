// The comparison panel's filter chips: a small checkable button drawn as a rounded chip, tinted in
// the accent colour while it is the current filter (FilterChipStyle holds the drawing).
#pragma once

#include <QAbstractButton>

namespace korvale {

struct FilterChipStyle {
  bool isSelected = false;

  static constexpr int kHorizontalPadding = 8;
  static constexpr int kVerticalPadding = 3;
  static constexpr qreal kCornerRadius = 5;
  static constexpr int kFontPixelSize = 11;
  // The accent's share of a selected chip's fill.
  static constexpr float kSelectedFillAlpha = 0.18f;

  QSize sizeFor(const QString& title, const QFont& font) const;
  void paint(QPainter& painter, const QRectF& rect, const QString& title, const QPalette& palette) const;
  // The title's colour: the accent colour when selected, else the primary text colour.
  QColor titleColor(const QPalette& palette) const;
};

class FilterChip : public QAbstractButton {
  Q_OBJECT
 public:
  explicit FilterChip(const QString& title, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvale
