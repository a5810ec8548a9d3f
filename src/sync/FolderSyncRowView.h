// Draws one planned entry as a row of the preview list: what will happen to it (or how its run
// went), its name, and its size and date on each side. The cells have the widths of the list's
// column header. Display only: taps belong to the list.
#pragma once

#include <QStyledItemDelegate>

namespace korvale {

class SyncEntryListModel;

class FolderSyncRowView : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kActionWidth = 100;
  static constexpr int kNameMinimumWidth = 180;
  static constexpr int kSideWidth = 120;
  static constexpr int kHorizontalPadding = 16;
  static constexpr int kRowHeight = 36;
  // How far a skipped row steps back: its symbols drawn at this opacity, its texts as far towards
  // it as they can go and still read.
  static constexpr qreal kRecedingOpacity = 0.4;

  // The width of each side's column for the list's font: kSideWidth, or as much more as the
  // caption takes to show a date whole beside the other side's (a larger font, a locale's longer
  // dates). The list's column header takes the same.
  static int sideWidth(const QFont& listFont);

  explicit FolderSyncRowView(const SyncEntryListModel* model, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const SyncEntryListModel* model_;
};

}  // namespace korvale
