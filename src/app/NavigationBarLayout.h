// The layout of a tab's navigation bar: a left group placed from the leading edge and a right group
// placed against the trailing edge, each control after its own gap, vertically centred. When the
// bar is too narrow for both groups it gives way in steps, so that no two controls ever overlap:
// first the gaps tighten, then the pull-downs drop their titles, then the least used controls move,
// one by one, into an overflow button at the end of the left group.
#pragma once

#include <QLayout>
#include <QList>
#include <functional>
#include <optional>
#include <vector>

namespace korvale {

class NavigationBarLayout : public QLayout {
  Q_OBJECT
 public:
  // Never moved into the overflow.
  static constexpr int kStays = -1;
  // The least free space kept between the two groups.
  static constexpr int kMinimumGroupGap = 8;

  enum class Group { left, right };
  enum class Step { natural, tightGaps, noTitles, overflow };

  explicit NavigationBarLayout(QWidget* parent = nullptr);
  ~NavigationBarLayout() override;

  // Adds a control after `gapBefore` pixels. Controls with a lower `overflowRank` move into the
  // overflow first. A separator is hidden when nothing stands between it and the next separator or
  // the end of its group. `setCompact` (optional) switches a control between its full and its
  // title-less look.
  void addControl(QWidget* widget, Group group, int gapBefore, int overflowRank = kStays,
                  std::function<void(bool)> setCompact = {});
  void addSeparator(QWidget* widget, Group group, int gapBefore);
  // The space after the last control of the right group (and before the first of the left group).
  void setEdgeInset(int inset) { edgeInset_ = inset; }
  // The button that lists the controls moved into the overflow; hidden while nothing is there.
  void setOverflowButton(QWidget* button, int gapBefore);

  Step step() const { return step_; }
  // The controls now in the overflow, in the bar's order.
  QList<QWidget*> overflowedWidgets() const;

  // QLayout
  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 Q_SIGNALS:
  // The set of controls in the overflow changed.
  void overflowChanged();

 private:
  struct Entry {
    QLayoutItem* item = nullptr;
    Group group = Group::left;
    int gapBefore = 0;
    int overflowRank = kStays;
    bool separator = false;
    std::function<void(bool)> setCompact;
    bool overflowed = false;
    bool separatorHidden = false;
  };
  // Tries a step with the given number of controls in the overflow; answers whether it fits.
  bool arrange(Step step, int overflowCount, int width);
  int widthOf(Group group, bool tight) const;
  static int tightened(int gap);
  void arrangeAndPlace(const QRect& rect);
  void place(const QRect& rect, bool tight);

  std::vector<Entry> entries_;
  QLayoutItem* overflowItem_ = nullptr;
  int overflowGap_ = 0;
  int edgeInset_ = 16;
  Step step_ = Step::natural;
  bool compact_ = false;
  QList<QWidget*> lastOverflowed_;
  bool arranging_ = false;
  std::optional<QRect> pendingRect_;
};

}  // namespace korvale
