// A QSplitter with the item model the shell's splits are described in: each item has a minimum and
// a maximum thickness, a holding priority (the items of lowest priority absorb window resizes, the
// others keep their size), and a collapsed state that can be changed with an animation. An item the
// user may not collapse cannot be dragged shut; it is collapsed only through setCollapsed.
//
// The window keeps the size the user gave it: when the shown items' minimums add up to more than
// the view has, the items given a least thickness give way below their minimum, each by its share
// of what is missing, and take their minimum back as soon as there is room again. The least
// thickness the view asks of its window counts them at their least.
#pragma once

#include <QPointer>
#include <QSplitter>
#include <QVariantAnimation>
#include <optional>
#include <vector>

namespace korvale {

class SplitView;

class SplitViewItem : public QObject {
  Q_OBJECT
 public:
  // The "no limit" value of maximumThickness.
  static constexpr int unspecifiedDimension = QWIDGETSIZE_MAX;

  QWidget* widget() const { return widget_; }

  int minimumThickness() const { return minimumThickness_; }
  void setMinimumThickness(int thickness);
  int maximumThickness() const { return maximumThickness_; }
  void setMaximumThickness(int thickness);

  int holdingPriority() const { return holdingPriority_; }
  void setHoldingPriority(int priority);

  // How far the item gives way in a view too narrow for every minimum; 0 (the default) or a value
  // not below the minimum: it never does.
  int leastThickness() const { return leastThickness_; }
  void setLeastThickness(int thickness);
  // What the item gives up of its minimum now (0 while the view has room).
  int yieldedThickness() const { return yielded_; }

  // Whether the user may collapse the item by dragging a divider.
  bool canCollapse() const { return canCollapse_; }
  void setCanCollapse(bool canCollapse);

  // The collapsed state reads the new value as soon as it is set, also while an animation moves
  // the divider there.
  bool isCollapsed() const { return collapsed_; }
  void setCollapsed(bool collapsed, bool animated = false);

 Q_SIGNALS:
  void collapsedChanged(bool collapsed);

 private:
  friend class SplitView;
  SplitViewItem(SplitView* view, QWidget* widget);

  SplitView* view_;
  QPointer<QWidget> widget_;
  int minimumThickness_ = 0;
  int maximumThickness_ = unspecifiedDimension;
  int holdingPriority_ = 250;
  int leastThickness_ = 0;
  int yielded_ = 0;
  bool canCollapse_ = false;
  bool collapsed_ = false;
  std::optional<int> lastThickness_;  // thickness before the last collapse
};

class SplitView : public QSplitter {
  Q_OBJECT
 public:
  static constexpr int collapseAnimationMs = 250;

  explicit SplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
  ~SplitView() override;

  // Appends the widget as a new item (the splitter takes it as a child).
  SplitViewItem* addItem(QWidget* widget);
  const std::vector<SplitViewItem*>& items() const { return items_; }
  SplitViewItem* itemForWidget(const QWidget* widget) const;

  // The thickness the item has now (0 while collapsed).
  int thickness(const SplitViewItem* item) const;

  // Places the divider after the item at `dividerIndex` at `position` (measured from the leading
  // edge); before the view is laid out the position is applied at the first layout.
  void setPosition(int position, int dividerIndex);

  bool isAnimating() const { return animation_ != nullptr; }

  // The least thickness the view can take: the minimums of the shown items (an item that gives way
  // counts with its least thickness, a nested split with its own least thickness) and the dividers
  // between them.
  int minimumContentThickness() const;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  // After the items changed size: a window resize, a divider drag, a collapse or each step of its
  // animation.
  void didResizeSubviews();
  // The least thickness changed (an item was shown, hidden or given a new minimum); a split that
  // holds this one as an item takes the new value as that item's minimum.
  void minimumContentThicknessChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class SplitViewItem;
  int pick(const QSize& size) const { return orientation() == Qt::Horizontal ? size.width() : size.height(); }
  int indexOf(const SplitViewItem* item) const;
  int availableSpace() const;
  bool isLaidOut() const;
  void applyLimits(SplitViewItem* item);
  // An item's minimum while the view has room: its own, or a nested split's least thickness when
  // larger.
  int fullMinimum(const SplitViewItem* item) const;
  // An item's minimum as applied now: its full minimum less what it gives way.
  int effectiveMinimum(const SplitViewItem* item) const;
  // What the item can give way of its full minimum.
  int yieldRoom(const SplitViewItem* item) const;
  // Shares out what the shown items' minimums lack of `space` among the items that give way, and
  // applies the new minimums.
  void updateYields(int space);
  void limitsChanged();
  void updateStretchFactors();
  void changeCollapsed(SplitViewItem* item, bool collapsed, bool animated);
  std::vector<int> targetSizes(SplitViewItem* changing, int changingTarget) const;
  void applySizes(const std::vector<int>& sizes);
  void finishAnimation();
  void applyPendingPositions();
  void onSplitterMoved();

  std::vector<SplitViewItem*> items_;
  std::vector<std::pair<int, int>> pendingPositions_;  // (position, divider index)
  QVariantAnimation* animation_ = nullptr;
  SplitViewItem* animatingItem_ = nullptr;
  std::vector<int> animationFrom_;
  std::vector<int> animationTo_;
};

}  // namespace korvale
