/*
 * Lays out items along one axis of a QSplitter, keeping widget limits, stretch factors and
 * collapsed flags in step with the room there is. A change to an item goes through its view, which
 * works out how far each item yields and writes the resulting limits onto the widgets. A collapse
 * or expansion computes a size for every item in targetSizes and hands the list to applySizes, at
 * once or at each animation step. Size vectors follow the order of items_, while splitter calls
 * take the splitter's own index.
 */
#include "platform/widgets/SplitView.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace korvale {

// ---- SplitViewItem ----

SplitViewItem::SplitViewItem(SplitView* view, QWidget* widget) : QObject(view), view_(view), widget_(widget) {}

void SplitViewItem::setMinimumThickness(int thickness) {
  minimumThickness_ = std::max(0, thickness);
  // Needed besides limitsChanged, which leaves the widgets' limits alone until the view is laid
  // out.
  view_->applyLimits(this);
  view_->limitsChanged();
}

void SplitViewItem::setMaximumThickness(int thickness) {
  // Zero or a negative value lifts the limit.
  maximumThickness_ = thickness <= 0 ? unspecifiedDimension : thickness;
  view_->applyLimits(this);
}

void SplitViewItem::setLeastThickness(int thickness) {
  leastThickness_ = std::max(0, thickness);
  view_->limitsChanged();
}

void SplitViewItem::setHoldingPriority(int priority) {
  holdingPriority_ = priority;
  view_->updateStretchFactors();
}

void SplitViewItem::setCanCollapse(bool canCollapse) {
  canCollapse_ = canCollapse;
  view_->applyLimits(this);
}

void SplitViewItem::setCollapsed(bool collapsed, bool animated) {
  view_->changeCollapsed(this, collapsed, animated);
}

// ---- SplitView ----

SplitView::SplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  // QSplitter lets its children be dragged shut by default; applyLimits allows it again item by
  // item.
  setChildrenCollapsible(false);
  connect(this, &QSplitter::splitterMoved, this, [this] { onSplitterMoved(); });
}

SplitView::~SplitView() {
  // The animation's callbacks use this view's members, so it goes while they still exist.
  if (animation_) {
    animation_->stop();
    delete animation_;
    animation_ = nullptr;
  }
}

SplitViewItem* SplitView::addItem(QWidget* widget) {
  // The widget has to be in the splitter before applyLimits below, which does nothing for a widget
  // without an index. The item is a child of the view and is deleted with it; items_ owns nothing.
  addWidget(widget);
  auto* item = new SplitViewItem(this, widget);
  items_.push_back(item);
  // A nested split (the two panes inside the tab's split) needs room for all of its shown items:
  // given only its own item's minimum, showing its second item would squeeze that to a sliver.
  if (auto* nested = qobject_cast<SplitView*>(widget))
    connect(nested, &SplitView::minimumContentThicknessChanged, this, [this, item] {
      applyLimits(item);
      limitsChanged();
    });
  applyLimits(item);
  updateStretchFactors();
  limitsChanged();
  return item;
}

// A nested split counts only when it runs the same way, since otherwise its least thickness is
// measured along the other axis.
int SplitView::fullMinimum(const SplitViewItem* item) const {
  int minimum = item->minimumThickness();
  if (auto* nested = qobject_cast<const SplitView*>(item->widget()))
    if (nested->orientation() == orientation()) minimum = std::max(minimum, nested->minimumContentThickness());
  return minimum;
}

int SplitView::effectiveMinimum(const SplitViewItem* item) const {
  return fullMinimum(item) - item->yielded_;
}

// With a full minimum of 200 and a least thickness of 120 the room is 80; with a least thickness
// of 0, or of 200 and more, it is 0.
int SplitView::yieldRoom(const SplitViewItem* item) const {
  const int least = item->leastThickness();
  return least > 0 ? std::max(0, fullMinimum(item) - least) : 0;
}

int SplitView::minimumContentThickness() const {
  int total = 0;
  int shown = 0;
  for (auto* item : items_) {
    if (!item->widget() || item->isCollapsed()) continue;
    // Counts from the full minimum, not the one applied now, so the result does not shift as items
    // yield. Minimums of 200 (least 120) and 300 with a handle of 1 give 120 + 300 + 1 = 421.
    total += fullMinimum(item) - yieldRoom(item);
    ++shown;
  }
  return total + handleWidth() * std::max(0, shown - 1);
}

// Only the least thickness: the splitter's own hint adds up the minimums applied now, and a window
// held at those could never be made narrower than the items have room for today.
QSize SplitView::minimumSizeHint() const {
  QSize hint = QSplitter::minimumSizeHint();
  if (orientation() == Qt::Horizontal)
    hint.setWidth(minimumContentThickness());
  else
    hint.setHeight(minimumContentThickness());
  return hint;
}

void SplitView::limitsChanged() {
  // The yields come first, then the enclosing layout is told to ask for the size hints again, and
  // the signal passes the change to a split that holds this one.
  if (isLaidOut()) updateYields(availableSpace());
  updateGeometry();
  Q_EMIT minimumContentThicknessChanged();
}

void SplitView::updateYields(int space) {
  int needed = 0;
  int room = 0;
  for (auto* item : items_) {
    if (!item->widget() || item->isCollapsed()) continue;
    needed += fullMinimum(item);
    room += yieldRoom(item);
  }
  // Each item that gives way gives its part of what is missing, in proportion to its room.
  int missing = std::clamp(needed - space, 0, room);
  int roomLeft = room;
  for (auto* item : items_) {
    const int own = item->widget() && !item->isCollapsed() ? yieldRoom(item) : 0;
    // Rounds up against what is still missing and the room still left, so no pixel is lost.
    // Missing 30 with rooms of 80 and 40: the first gives 30 * 80 / 120 = 20, the second 10 * 40 /
    // 40 = 10. The 64-bit product cannot overflow.
    const int share = own > 0 && roomLeft > 0 ? int((qint64(missing) * own + roomLeft - 1) / roomLeft) : 0;
    item->yielded_ = std::min(share, own);
    missing -= item->yielded_;
    roomLeft -= own;
  }
  for (auto* item : items_) applyLimits(item);
}

SplitViewItem* SplitView::itemForWidget(const QWidget* widget) const {
  for (auto* item : items_)
    if (item->widget() == widget) return item;
  return nullptr;
}

int SplitView::indexOf(const SplitViewItem* item) const {
  return item && item->widget() ? QSplitter::indexOf(item->widget()) : -1;
}

int SplitView::thickness(const SplitViewItem* item) const {
  if (!item || !item->widget() || item->widget()->isHidden()) return 0;
  // The splitter's own record: a widget dragged shut keeps its size but is moved out of sight.
  const int index = indexOf(item);
  const QList<int> all = sizes();
  return index >= 0 && index < all.size() ? all.at(index) : 0;
}

// Goes by hidden widgets, not by the collapsed flag: an item dragged shut, or still animating
// shut, keeps its divider, and that takes room.
int SplitView::availableSpace() const {
  int visible = 0;
  for (auto* item : items_)
    if (item->widget() && !item->widget()->isHidden()) ++visible;
  return pick(contentsRect().size()) - handleWidth() * std::max(0, visible - 1);
}

bool SplitView::isLaidOut() const {
  return isVisible() && pick(size()) > 0;
}

void SplitView::applyLimits(SplitViewItem* item) {
  const int index = indexOf(item);
  // No index means that the widget is gone or has left the splitter.
  if (index < 0) return;
  setCollapsible(index, item->canCollapse());
  if (item == animatingItem_) return;  // the animation owns the limits until it ends
  QWidget* w = item->widget();
  const int minimum = effectiveMinimum(item);
  if (orientation() == Qt::Horizontal) {
    w->setMinimumWidth(minimum);
    // The minimum wins over a smaller maximum: 200 and 150 give a fixed width of 200.
    w->setMaximumWidth(std::max(minimum, item->maximumThickness()));
  } else {
    w->setMinimumHeight(minimum);
    w->setMaximumHeight(std::max(minimum, item->maximumThickness()));
  }
}

// The items of the lowest holding priority among the shown ones take the window's resizes.
void SplitView::updateStretchFactors() {
  // Collapsed items are left out, so when the only item of lowest priority collapses, the next
  // level takes over the stretching.
  std::optional<int> lowest;
  for (auto* item : items_)
    if (!item->isCollapsed()) lowest = std::min(lowest.value_or(item->holdingPriority()), item->holdingPriority());
  for (auto* item : items_) {
    const int index = indexOf(item);
    if (index < 0) continue;
    setStretchFactor(index, !item->isCollapsed() && lowest && item->holdingPriority() == *lowest ? 1 : 0);
  }
}

// The sizes of all items once `changing` has `changingTarget`: the difference to the available
// space goes first to the shown items of lowest holding priority, within their limits.
std::vector<int> SplitView::targetSizes(SplitViewItem* changing, int changingTarget) const {
  std::vector<int> sizes;
  for (auto* item : items_) sizes.push_back(item == changing ? changingTarget : thickness(item));
  int sum = 0;
  for (int s : sizes) sum += s;
  // Positive when there is room to fill, negative when the items must shrink.
  int diff = availableSpace() - sum;

  std::vector<int> priorities;
  for (auto* item : items_)
    if (item != changing && thickness(item) > 0) priorities.push_back(item->holdingPriority());
  std::sort(priorities.begin(), priorities.end());
  priorities.erase(std::unique(priorities.begin(), priorities.end()), priorities.end());

  for (int priority : priorities) {
    if (diff == 0) break;
    // Spread over the items of this level; repeat while some hit a limit and others have room.
    for (int round = 0; round < 8 && diff != 0; ++round) {
      std::vector<size_t> open;
      for (size_t i = 0; i < items_.size(); ++i) {
        auto* item = items_[i];
        if (item == changing || thickness(item) == 0 || item->holdingPriority() != priority) continue;
        const int lo = effectiveMinimum(item);
        const int hi = item->maximumThickness();
        if ((diff > 0 && sizes[i] < hi) || (diff < 0 && sizes[i] > lo)) open.push_back(i);
      }
      if (open.empty()) break;
      // The remainder goes out one pixel at a time. For -100 over three items the shares are -34,
      // -33 and -33; if the first can give only 10, then -24 is left and the next round takes 12
      // from each of the other two.
      const int share = diff / int(open.size());
      int remainder = diff - share * int(open.size());
      for (size_t i : open) {
        int want = share;
        if (remainder != 0) {
          want += remainder > 0 ? 1 : -1;
          remainder += remainder > 0 ? -1 : 1;
        }
        const int before = sizes[i];
        const int lowest = effectiveMinimum(items_[i]);
        // An item below its minimum is lifted to it even past its share. That can turn the sign of
        // diff, and a later round or level then takes the excess back.
        sizes[i] = std::clamp(before + want, lowest, std::max(lowest, items_[i]->maximumThickness()));
        diff -= sizes[i] - before;
      }
    }
  }
  return sizes;
}

// Translates from the order of items_ to the splitter's order; a widget that belongs to no item
// gets 0.
void SplitView::applySizes(const std::vector<int>& sizes) {
  QList<int> list;
  for (int index = 0; index < count(); ++index) {
    const auto* item = itemForWidget(widget(index));
    const auto it = std::find(items_.begin(), items_.end(), item);
    list.append(it == items_.end() ? 0 : sizes[size_t(it - items_.begin())]);
  }
  setSizes(list);
}

void SplitView::changeCollapsed(SplitViewItem* item, bool collapsed, bool animated) {
  if (!item || !item->widget()) return;
  // Jumps a running animation to its end, so that the thicknesses read below are settled ones.
  if (animation_) finishAnimation();
  // A divider drag sets the flag but leaves the widget shown, so collapsing such an item still
  // goes on to hide it, without a second collapsedChanged.
  if (item->collapsed_ == collapsed && item->widget()->isHidden() == collapsed) return;

  QWidget* w = item->widget();
  // An item already dragged shut has thickness 0 here and keeps the value that onSplitterMoved
  // stored.
  if (collapsed && thickness(item) > 0) item->lastThickness_ = thickness(item);
  const bool changed = item->collapsed_ != collapsed;
  // Set before the calls and signals below, which read the new state.
  item->collapsed_ = collapsed;
  updateStretchFactors();
  if (changed) Q_EMIT item->collapsedChanged(collapsed);
  if (changed) limitsChanged();

  if (!animated || !isLaidOut()) {
    if (collapsed) {
      w->hide();
    } else {
      w->show();
      if (isLaidOut()) {
        updateYields(availableSpace());    // its divider takes room too
        applySizes(targetSizes(item, 0));  // make room, then give the item its size
        int target = item->lastThickness_.value_or(pick(w->sizeHint()));
        // The upper bound is raised to the minimum because std::clamp needs its bounds in order.
        target = std::clamp(target, effectiveMinimum(item), std::max(effectiveMinimum(item), item->maximumThickness()));
        applySizes(targetSizes(item, target));
      }
    }
    Q_EMIT didResizeSubviews();
    return;
  }

  // From here on applyLimits leaves this widget's minimum and maximum alone, so the fixed sizes
  // below can go under its minimum.
  animatingItem_ = item;
  auto fix = [this, w](int value) {
    if (orientation() == Qt::Horizontal)
      w->setFixedWidth(value);
    else
      w->setFixedHeight(value);
  };
  if (collapsed) {
    for (auto* other : items_) animationFrom_.push_back(thickness(other));
    animationTo_ = targetSizes(item, 0);
  } else {
    // Fixed at 0 before it is shown, so that it does not appear at full size for a moment.
    fix(0);
    w->show();
    // With the item shown its divider takes room too; start from a layout that already fits.
    updateYields(availableSpace());
    animationFrom_ = targetSizes(item, 0);
    int target = item->lastThickness_.value_or(-1);
    if (target < 0) {
      // Never shown before: share evenly with equal-priority neighbours, else the widget's own size.
      int peers = 0;
      bool lowest = true;
      for (auto* other : items_) {
        if (other == item || thickness(other) == 0) continue;
        if (other->holdingPriority() < item->holdingPriority()) lowest = false;
        if (other->holdingPriority() == item->holdingPriority()) ++peers;
      }
      // With 900 available and two shown peers the item gets 900 / 3 = 300. A shown item of lower
      // priority rules this out.
      target = lowest && peers > 0 ? availableSpace() / (peers + 1) : pick(w->sizeHint());
    }
    target = std::clamp(target, effectiveMinimum(item), std::max(effectiveMinimum(item), item->maximumThickness()));
    animationTo_ = targetSizes(item, target);
  }

  animation_ = new QVariantAnimation(this);
  animation_->setDuration(collapseAnimationMs);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setEasingCurve(QEasingCurve::InOutQuad);
  const size_t itemIndex = size_t(std::find(items_.begin(), items_.end(), item) - items_.begin());
  connect(animation_, &QVariantAnimation::valueChanged, this, [this, itemIndex, fix](const QVariant& value) {
    // finishAnimation clears the pointer before stopping, so a value that arrives after that is
    // ignored.
    if (!animation_) return;
    const double t = value.toDouble();
    std::vector<int> sizes(animationTo_.size());
    for (size_t i = 0; i < sizes.size(); ++i)
      sizes[i] = int(std::lround(animationFrom_[i] + (animationTo_[i] - animationFrom_[i]) * t));
    // Before applySizes, since the splitter would otherwise hold the widget at the size fixed in
    // the previous step.
    fix(sizes[itemIndex]);
    applySizes(sizes);
    Q_EMIT didResizeSubviews();
  });
  connect(animation_, &QVariantAnimation::finished, this, [this] { finishAnimation(); });
  animation_->start();
  Q_EMIT didResizeSubviews();
}

void SplitView::finishAnimation() {
  if (!animation_) return;
  QVariantAnimation* animation = animation_;
  // Cleared before stop(), so that a finished signal sent from there returns at the check above.
  // The deletion is deferred because this may be running inside the animation's own signal.
  animation_ = nullptr;
  animation->stop();
  animation->deleteLater();

  SplitViewItem* item = animatingItem_;
  // Must be cleared before applyLimits below, which would otherwise skip the item and leave it at
  // its last fixed size.
  animatingItem_ = nullptr;
  const std::vector<int> to = animationTo_;
  animationFrom_.clear();
  animationTo_.clear();
  if (item && item->widget()) {
    // Hidden only now, as the widget has to stay in sight while it shrinks.
    if (item->isCollapsed()) item->widget()->hide();
    applyLimits(item);
    if (!item->isCollapsed()) applySizes(to);
  }
  Q_EMIT didResizeSubviews();
}

void SplitView::setPosition(int position, int dividerIndex) {
  if (!isLaidOut()) {
    pendingPositions_.emplace_back(position, dividerIndex);
    return;
  }
  // The splitter counts a handle before its first widget, so the divider after item 0 is handle 1.
  moveSplitter(position, dividerIndex + 1);
  Q_EMIT didResizeSubviews();
}

void SplitView::applyPendingPositions() {
  if (pendingPositions_.empty() || !isLaidOut()) return;
  // Taken out of the member first, so a position queued during the moves cannot disturb the loop.
  // They run in the order they were asked for.
  const auto pending = std::move(pendingPositions_);
  pendingPositions_.clear();
  for (const auto& [position, index] : pending) moveSplitter(position, index + 1);
}

void SplitView::resizeEvent(QResizeEvent* event) {
  // The minimums for the new size first, so that the splitter lays the items out within them.
  updateYields(availableSpace());
  QSplitter::resizeEvent(event);
  // After the base class has laid the items out, because a divider moves within the new sizes.
  applyPendingPositions();
  Q_EMIT didResizeSubviews();
}

void SplitView::showEvent(QShowEvent* event) {
  QSplitter::showEvent(event);
  // A resize can arrive before the view is visible and leaves the positions queued; they are
  // applied here.
  applyPendingPositions();
}

// A divider drag can only shut items that allow it; keep their collapsed flag in step.
void SplitView::onSplitterMoved() {
  for (auto* item : items_) {
    // A hidden item was collapsed through setCollapsed, and its thickness of 0 says nothing about
    // a drag.
    if (!item->canCollapse() || !item->widget() || item->widget()->isHidden()) continue;
    const bool shut = thickness(item) == 0;
    if (shut != item->collapsed_) {
      // The size before the drag can no longer be read here, so an earlier remembered thickness
      // stays, or else the minimum is used when the item is expanded again.
      if (shut) item->lastThickness_ = item->lastThickness_.value_or(item->minimumThickness());
      item->collapsed_ = shut;
      updateStretchFactors();
      Q_EMIT item->collapsedChanged(shut);
    }
  }
  Q_EMIT didResizeSubviews();
}

}  // namespace korvale

#include "moc_SplitView.cpp"
