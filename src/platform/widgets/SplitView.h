// A QSplitter with the item model the shell's splits are described in: each item has a minimum and
// a maximum thickness, a holding priority (the items of lowest priority absorb window resizes, the
// others keep their size), and a collapsed state that can be changed with an animation. An item the
// user may not collapse cannot be dragged shut; it is collapsed only through setCollapsed.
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

  // The least thickness the view can take without squeezing an item below its minimum: the
  // minimums of the shown items (a nested split counts with its own least thickness) and the
  // dividers between them.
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
  // An item's minimum as applied: its own, or a nested split's least thickness when larger.
  int effectiveMinimum(const SplitViewItem* item) const;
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
