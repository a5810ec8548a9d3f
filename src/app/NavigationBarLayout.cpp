#include "app/NavigationBarLayout.h"

#include <QWidget>
#include <algorithm>

namespace korvale {

namespace {

// A control's size within its limits. Not QWidgetItem::sizeHint: that is empty for a hidden widget,
// and the bar hides the controls it moves into the overflow.
QSize hintOf(const QLayoutItem* item) {
  if (const QWidget* widget = item->widget())
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
  return item->sizeHint();
}

}  // namespace

NavigationBarLayout::NavigationBarLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

NavigationBarLayout::~NavigationBarLayout() {
  for (Entry& entry : entries_) delete entry.item;
  delete overflowItem_;
}

void NavigationBarLayout::addControl(QWidget* widget, Group group, int gapBefore, int overflowRank,
                                     std::function<void(bool)> setCompact) {
  addChildWidget(widget);
  Entry entry;
  entry.item = new QWidgetItem(widget);
  entry.group = group;
  entry.gapBefore = gapBefore;
  entry.overflowRank = overflowRank;
  entry.setCompact = std::move(setCompact);
  entries_.push_back(std::move(entry));
  invalidate();
}

void NavigationBarLayout::addSeparator(QWidget* widget, Group group, int gapBefore) {
  addControl(widget, group, gapBefore);
  entries_.back().separator = true;
}

void NavigationBarLayout::setOverflowButton(QWidget* button, int gapBefore) {
  addChildWidget(button);
  delete overflowItem_;
  overflowItem_ = new QWidgetItem(button);
  overflowGap_ = gapBefore;
  button->hide();
  invalidate();
}

QList<QWidget*> NavigationBarLayout::overflowedWidgets() const {
  QList<QWidget*> widgets;
  for (const Entry& entry : entries_)
    if (entry.overflowed) widgets << entry.item->widget();
  return widgets;
}

void NavigationBarLayout::addItem(QLayoutItem* item) {
  Entry entry;
  entry.item = item;
  entries_.push_back(std::move(entry));
  invalidate();
}

QLayoutItem* NavigationBarLayout::itemAt(int index) const {
  if (index >= 0 && index < int(entries_.size())) return entries_[size_t(index)].item;
  if (index == int(entries_.size())) return overflowItem_;
  return nullptr;
}

QLayoutItem* NavigationBarLayout::takeAt(int index) {
  if (index >= 0 && index < int(entries_.size())) {
    QLayoutItem* item = entries_[size_t(index)].item;
    entries_.erase(entries_.begin() + index);
    invalidate();
    return item;
  }
  if (index == int(entries_.size()) && overflowItem_) return std::exchange(overflowItem_, nullptr);
  return nullptr;
}

int NavigationBarLayout::count() const {
  return int(entries_.size()) + (overflowItem_ ? 1 : 0);
}

QSize NavigationBarLayout::sizeHint() const {
  int width = 2 * edgeInset_ + kMinimumGroupGap;
  int height = 0;
  for (const Entry& entry : entries_) {
    const QSize hint = hintOf(entry.item);
    width += entry.gapBefore + hint.width();
    height = std::max(height, hint.height());
  }
  return {width, height};
}

// The bar gives way instead of forcing the window wider: its owner lays it out at the tab's width.
QSize NavigationBarLayout::minimumSize() const {
  return {0, sizeHint().height()};
}

int NavigationBarLayout::tightened(int gap) {
  return std::max(2, gap * 2 / 5);
}

int NavigationBarLayout::widthOf(Group group, bool tight) const {
  int width = 0;
  bool first = true;
  for (const Entry& entry : entries_) {
    if (entry.group != group || entry.overflowed || entry.separatorHidden) continue;
    if (!first) width += tight ? tightened(entry.gapBefore) : entry.gapBefore;
    width += hintOf(entry.item).width();
    first = false;
  }
  if (group == Group::left && overflowItem_ && !overflowedWidgets().isEmpty())
    width += (first ? 0 : (tight ? tightened(overflowGap_) : overflowGap_)) + hintOf(overflowItem_).width();
  return width;
}

bool NavigationBarLayout::arrange(Step step, int overflowCount, int width) {
  const bool tight = step != Step::natural;
  const bool compact = step == Step::noTitles || step == Step::overflow;
  if (compact != compact_) {
    compact_ = compact;
    for (Entry& entry : entries_)
      if (entry.setCompact) entry.setCompact(compact);
  }

  // The lowest ranks go first; equal ranks in the bar's order.
  std::vector<Entry*> candidates;
  for (Entry& entry : entries_) {
    entry.overflowed = false;
    if (entry.overflowRank != kStays && !entry.separator) candidates.push_back(&entry);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Entry* a, const Entry* b) { return a->overflowRank < b->overflowRank; });
  for (int i = 0; i < overflowCount && i < int(candidates.size()); ++i) candidates[size_t(i)]->overflowed = true;

  // A separator shows only between two shown controls of its group.
  for (Group group : {Group::left, Group::right}) {
    Entry* pendingSeparator = nullptr;
    bool controlBefore = false;
    for (Entry& entry : entries_) {
      if (entry.group != group || entry.overflowed) continue;
      if (entry.separator) {
        entry.separatorHidden = true;
        if (controlBefore && !pendingSeparator) pendingSeparator = &entry;
        continue;
      }
      if (pendingSeparator) pendingSeparator->separatorHidden = false;
      pendingSeparator = nullptr;
      controlBefore = true;
    }
    // A separator before the overflow button keeps the overflow apart from the last control.
    if (group == Group::left && pendingSeparator && overflowCount > 0) pendingSeparator->separatorHidden = false;
  }

  step_ = step;
  const int inset = tight ? edgeInset_ / 2 : edgeInset_;
  const int left = widthOf(Group::left, tight);
  const int right = widthOf(Group::right, tight);
  return inset + left + kMinimumGroupGap + right + inset <= width;
}

void NavigationBarLayout::setGeometry(const QRect& rect) {
  // Switching titles and showing or hiding controls can make Qt lay the bar out again from inside
  // this call; that pass waits until this one is done.
  if (arranging_) {
    pendingRect_ = rect;
    return;
  }
  arranging_ = true;
  QRect current = rect;
  for (int pass = 0; pass < 3; ++pass) {
    pendingRect_.reset();
    arrangeAndPlace(current);
    if (!pendingRect_ || *pendingRect_ == current) break;
    current = *pendingRect_;
  }
  arranging_ = false;
  QLayout::setGeometry(current);
}

void NavigationBarLayout::arrangeAndPlace(const QRect& rect) {
  int candidates = 0;
  for (const Entry& entry : entries_)
    if (entry.overflowRank != kStays && !entry.separator) ++candidates;

  bool fits = arrange(Step::natural, 0, rect.width()) || arrange(Step::tightGaps, 0, rect.width()) ||
              arrange(Step::noTitles, 0, rect.width());
  for (int count = 1; !fits && count <= candidates; ++count) fits = arrange(Step::overflow, count, rect.width());
  place(rect, step_ != Step::natural);
}

void NavigationBarLayout::place(const QRect& rect, bool tight) {
  const int inset = tight ? edgeInset_ / 2 : edgeInset_;
  auto gap = [tight](int value) { return tight ? tightened(value) : value; };
  auto put = [&rect](QLayoutItem* item, int x) {
    const QSize hint = hintOf(item);
    const QRect frame(x, rect.top() + (rect.height() - hint.height()) / 2, hint.width(), hint.height());
    if (QWidget* widget = item->widget())
      widget->setGeometry(frame);
    else
      item->setGeometry(frame);
    return hint.width();
  };

  const bool anyOverflow = !overflowedWidgets().isEmpty();
  QRect overflowRect;
  int x = rect.left() + inset;
  bool first = true;
  for (Entry& entry : entries_) {
    if (entry.group != Group::left) continue;
    QWidget* widget = entry.item->widget();
    const bool shown = !entry.overflowed && !entry.separatorHidden;
    if (widget) widget->setVisible(shown);
    if (!shown) continue;
    if (!first) x += gap(entry.gapBefore);
    x += put(entry.item, x);
    first = false;
  }
  if (overflowItem_) {
    if (QWidget* button = overflowItem_->widget()) button->setVisible(anyOverflow);
    if (anyOverflow) {
      if (!first) x += gap(overflowGap_);
      put(overflowItem_, x);
      overflowRect = overflowItem_->geometry();
    }
  }

  // The right group from the trailing edge inwards.
  int right = rect.right() + 1 - inset;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    Entry& entry = *it;
    if (entry.group != Group::right) continue;
    QWidget* widget = entry.item->widget();
    const bool shown = !entry.overflowed && !entry.separatorHidden;
    if (widget) widget->setVisible(shown);
    if (!shown) continue;
    const int width = hintOf(entry.item).width();
    right -= width;
    put(entry.item, right);
    right -= gap(entry.gapBefore);
  }

  // Controls in the overflow sit, hidden, where the overflow button is: a popover they open from
  // the overflow menu then appears under that button.
  // (QWidgetItem leaves hidden widgets alone, so they are moved directly.)
  for (Entry& entry : entries_)
    if (entry.overflowed && !overflowRect.isNull())
      if (QWidget* widget = entry.item->widget()) widget->setGeometry(overflowRect);

  const QList<QWidget*> overflowed = overflowedWidgets();
  if (overflowed != lastOverflowed_) {
    lastOverflowed_ = overflowed;
    Q_EMIT overflowChanged();
  }
}

}  // namespace korvale

#include "moc_NavigationBarLayout.cpp"
