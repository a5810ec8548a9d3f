// The cells of the pane's list. An entry marked by a pending Cut shows its icon and texts at half
// opacity in every column, over its row's background as it is (a selected cut row still shows the
// selection in full), so that the user sees what a paste would move.
//
// A cell is drawn as the style's own item drawing draws it (background, icon, text cut short to the
// cell, focus frame). Under Fusion (the default) or the common style, whose item drawing the
// delegate repeats step by step, the text comes from a layout kept for each text, room, alignment
// and cut: the style lays a cell's text out three or four times at every paint (for its place, its
// cut and its drawing), which made most of the time a new folder took to draw. Any other style
// draws its cells itself.
#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

class QTextLayout;

namespace korvale {

class ListCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr qreal cutOpacity = 0.5;

  using QStyledItemDelegate::QStyledItemDelegate;

  static bool isPendingCut(const QModelIndex& index);
  // Whether a name editor holds the name already (it was filled when it opened). An open editor
  // keeps what the user typed: its row may be updated meanwhile, when its file changes on disk.
  static bool isEditorFilled(const QWidget* editor);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;

 protected:
  // A folder's path (the Location column) is shortened in its middle: its end tells two results of
  // one name apart ("…/Alpha", "…/Beta"), where a cut end made them look alike.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  // Draws the cell's background in full, then the icon and texts of `content` (the whole cell when
  // it is empty) dimmed when the entry is cut; `after` draws what else belongs to the content.
  void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& content,
                 const std::function<void(QPainter*)>& after = {}) const;
  // The style's item drawing of `option` (its rect, state, icon and text), the text from the kept
  // layouts where the style's drawing is one the delegate knows.
  void drawItem(QPainter* painter, const QStyleOptionViewItem& option) const;

 private:
  // A text laid out for a cell: cut short as the style cuts it, and where its first line's top
  // lies below the top of the text's room.
  struct ShownText {
    std::shared_ptr<const QTextLayout> layout;
    qreal top = 0;
  };
  // What a shown text depends on besides the font, which all kept texts share.
  struct TextKey {
    QString text;
    QSize room;
    int alignment;
    int elideMode;
    int direction;
    bool operator==(const TextKey&) const = default;
  };
  friend size_t qHash(const TextKey& key, size_t seed);
  // Whether the style draws an item as the common style does, and the item is one drawn here.
  static bool drawsLikeTheStyle(const QStyle* style, const QStyleOptionViewItem& option);
  const ShownText& shownText(const QStyleOptionViewItem& option, const QSize& room) const;

  // What a cell's size depends on besides the font and the style, which all the kept sizes share.
  struct SizeKey {
    QString text;
    int features;
    QSize decorationSize;
    int decorationPosition;
    int direction;
    // The cell's width, for a text that wraps (-1 for one that does not, -2 for a cell without a size).
    int wrapWidth;
    bool operator==(const SizeKey&) const = default;
  };
  friend size_t qHash(const SizeKey& key, size_t seed);

  // The font, style and resolution the kept sizes were measured with: another one empties them.
  mutable QFont sizesFont_;
  mutable const QStyle* sizesStyle_ = nullptr;
  mutable int sizesDpi_ = 0;
  mutable QHash<SizeKey, QSize> sizes_;
  mutable QFont textsFont_;
  mutable QHash<TextKey, ShownText> texts_;
};

}  // namespace korvale
