// A short row of coloured dots, one per tag (at most five), as shown beside an item's name.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include "files/model/FinderTags.h"

class QPainter;

namespace korvale {

// A tag colour as drawn, in the palette's system colours.
QColor finderTagColor(FinderTagColor tag);
// The dot colour of a tag name: its colour when it names one, gray otherwise.
QColor colorForFinderTag(const QString& name);

class TagDotsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int dotSize = 9;
  static constexpr int spacing = 3;
  static constexpr int maxVisible = 5;

  explicit TagDotsView(QWidget* parent = nullptr);

  QStringList tagNames() const { return tagNames_; }
  void setTagNames(const QStringList& names);

  // The width of the dots of `count` tags (at most maxVisible are drawn).
  static int widthFor(int count);
  // Draws the dots of the tags left to right, centred vertically in `area`; for item delegates,
  // which draw rows without a widget per row.
  static void paintDots(QPainter* painter, const QRectF& area, const QStringList& names);
  // What a screen reader says for the dots: "Tags: Red, Work" (every tag, also those past the
  // fifth dot), or nothing without tags. The dots are only painted, so their names must be told.
  static QString accessibleText(const QStringList& names);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList tagNames_;
};

}  // namespace korvale
