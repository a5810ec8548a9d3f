// The Space Lens chart: a ring of up to 16 slices with the folder's total in its middle, and a
// legend of the 15 largest children (dot, name, share, size). A click on a legend row reports its
// index; the ring and the centre ignore the pointer. Built from a finished list of entries and
// replaced as a whole by the next analysis. A row whose name does not fit beside its figures puts
// the name on a line of its own above them, so the chart grows taller in a narrow pane.
#pragma once

#include <QColor>
#include <QUuid>
#include <QWidget>
#include <vector>

#include "tools/SpaceLensAnalysis.h"

class QHBoxLayout;
class QLabel;
class QSpacerItem;

namespace korvale {

class ElidedLabel;

struct PieSliceData {
  QUuid id;
  QString name;
  qint64 size = 0;
  QColor color;
  double percentage = 0;  // fraction of the total, 0...1
};

class SpaceLensRow : public QWidget {
  Q_OBJECT
 public:
  SpaceLensRow(int index, const PieSliceData& slice, QWidget* parent = nullptr);
  int index() const { return index_; }
  bool isHovering() const { return hovering_; }
  ElidedLabel* nameLabel() const { return name_; }
  QLabel* shareLabel() const { return share_; }
  QLabel* sizeLabel() const { return size_; }
  // The widths of the share and size columns, whether the gap before them is kept, and whether the
  // name takes a line of its own above them.
  void setFigureColumns(int shareWidth, int sizeWidth, bool gap, bool nameAbove);
  bool isNameAbove() const { return nameAbove_; }
  // The row's width besides its name and figures: its padding, the dot and the spacing.
  int fixedWidth() const;

 Q_SIGNALS:
  void tapped(int index);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int index_;
  QColor color_;
  bool hovering_ = false;
  bool nameAbove_ = false;
  QHBoxLayout* nameLine_;
  QHBoxLayout* figureLine_;
  ElidedLabel* name_;
  QSpacerItem* gap_;
  QLabel* share_;
  QLabel* size_;
};

class SpaceLensView : public QWidget {
  Q_OBJECT
 public:
  explicit SpaceLensView(const std::vector<SpaceLensEntry>& entries, QWidget* parent = nullptr);

  const std::vector<PieSliceData>& slices() const { return slices_; }
  qint64 totalSize() const { return totalSize_; }
  double startFraction(size_t index) const;
  double endFraction(size_t index) const;
  const std::vector<SpaceLensRow*>& rows() const { return rows_; }
  QLabel* moreLabel() const { return more_; }
  QLabel* emptyLabel() const { return empty_; }
  QLabel* totalLabel() const { return total_; }
  // The ring's square, in this widget's coordinates.
  QRect ringRect() const;
  // The height that shows the ring and every row as they are laid out at the present width.
  int neededHeight() const;

 Q_SIGNALS:
  void onItemClick(int index);
  // Rows took or gave back their second lines: the chart needs another height.
  void neededHeightChanged(int height);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The figures take the columns of a wide legend (30 and 50, or what their widest text needs);
  // where those would leave a name less room than a short word, only what their texts need. A
  // name wider than the room beside them goes above them.
  void fitFigureColumns();

  std::vector<PieSliceData> slices_;
  qint64 totalSize_ = 0;
  std::vector<SpaceLensRow*> rows_;
  QLabel* total_ = nullptr;
  QLabel* more_ = nullptr;
  QLabel* empty_ = nullptr;
};

}  // namespace korvale
