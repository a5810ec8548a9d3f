// Space in a pane's list: Quick Look's key. It never moves the selection (a name that starts with a
// blank must not be jumped to, or a Delete right after would act on a file the user did not pick);
// type-ahead never starts with a blank, but a blank inside a name being typed is part of it, and
// it finds names whichever cell of a row was clicked last.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "RootViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "tools/QuicklookViewController.h"

namespace korvale {
namespace {

using test::TabWindow;
using test::waitUntil;
using test::writeFile;

class SpaceKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = QDir::homePath() + "/Space";
    for (const char* name : {" blank.txt", "b.txt", "my file.txt", "my-notes.txt", "zed.txt"})
      writeFile(folder + "/" + name, name);
    ASSERT_TRUE(tab.show());
    QApplication::setActiveWindow(tab.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.window()));
    ASSERT_TRUE(tab.settle());
    DetailViewController* pane = tab.left();
    QSignalSpy loaded(pane, &DetailViewController::folderLoaded);
    pane->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(folder)), true);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane->items().size() == 5; }));
    list()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list(); }));
  }

  QAbstractItemView* list() const { return tab.left()->view()->outlineView(); }
  void select(const QString& name) {
    ASSERT_TRUE(tab.left()->view()->selectItemAtPath(Url::fromLocalFile(folder + "/" + name)));
  }
  QStringList selected() const {
    QStringList names;
    for (const FileItemPtr& item : tab.left()->selectedItems()) names << item->name;
    return names;
  }
  bool quickLookShown() const { return !tab.split()->quicklookSplitItem()->isCollapsed(); }
  QString quickLookItem() const {
    const FileItemPtr item = tab.split()->quicklookVC()->item();
    return item ? item->name : QStringLiteral("nothing");
  }
  // A type-ahead search has ended once the desktop's key interval has passed.
  static void letTypeAheadEnd() { QTest::qWait(QApplication::keyboardInputInterval() + 100); }

  TabWindow tab{{1200, 800}};
  QString folder;
};

TEST_F(SpaceKeyTest, SpaceOpensAndClosesQuickLookOnTheSelectionAndNeverMovesIt) {
  struct Case {
    const char* name;
    QString selectedBefore;  // empty: nothing selected
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"a file selected", "b.txt", Qt::NoModifier},
      {"the file whose name starts with a blank", " blank.txt", Qt::NoModifier},
      {"nothing selected", "", Qt::NoModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    letTypeAheadEnd();
    if (c.selectedBefore.isEmpty())
      list()->clearSelection();
    else
      select(c.selectedBefore);
    const QStringList before = selected();
    ASSERT_FALSE(quickLookShown());

    QTest::keyClick(list(), Qt::Key_Space, c.modifiers);
    EXPECT_EQ(selected(), before);
    ASSERT_TRUE(waitUntil([&] { return quickLookShown(); }));
    // Quick Look shows the selected file, or the folder shown when nothing is selected.
    EXPECT_EQ(quickLookItem(), c.selectedBefore.isEmpty() ? QStringLiteral("Space") : c.selectedBefore);

    QTest::keyClick(list(), Qt::Key_Space, c.modifiers);
    EXPECT_EQ(selected(), before);
    ASSERT_TRUE(waitUntil([&] { return !quickLookShown(); }));
    ASSERT_TRUE(tab.settle());
  }
}

TEST_F(SpaceKeyTest, TypeAheadNeverStartsWithABlankButKeepsOneInsideAName) {
  // Shift+Space is no Quick Look key, and searches nothing: the selection stays.
  select("zed.txt");
  QTest::keyClick(list(), Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(selected(), QStringList{"zed.txt"});
  EXPECT_FALSE(quickLookShown());

  // "my f": the blank belongs to the name being typed, Quick Look stays as it was.
  letTypeAheadEnd();
  QTest::keyClicks(list(), "my f");
  EXPECT_EQ(selected(), QStringList{"my file.txt"});
  EXPECT_FALSE(quickLookShown());

  // Once the search has ended, Space is Quick Look's again.
  letTypeAheadEnd();
  QTest::keyClick(list(), Qt::Key_Space);
  EXPECT_EQ(selected(), QStringList{"my file.txt"});
  EXPECT_TRUE(waitUntil([&] { return quickLookShown() && quickLookItem() == "my file.txt"; }));
}

// A click on a row's date, type or size (with Quick Look open a click often lands there) makes that
// cell the current one; letters typed next still look for a name.
TEST_F(SpaceKeyTest, TypeAheadFindsNamesWhicheverCellWasClicked) {
  for (const int column : {DetailItemModel::DateColumn, DetailItemModel::KindColumn, DetailItemModel::SizeColumn}) {
    SCOPED_TRACE(column);
    letTypeAheadEnd();
    select("b.txt");
    QModelIndex row;
    for (const FileItemPtr& item : tab.left()->items())
      if (item->name == "b.txt") row = tab.left()->view()->model()->indexOf(*item);
    ASSERT_TRUE(row.isValid());
    const QRect cell = static_cast<QTreeView*>(list())->visualRect(row.siblingAtColumn(column));
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(list()->currentIndex().column(), column);
    ASSERT_EQ(selected(), QStringList{"b.txt"});

    QTest::keyClicks(list(), "zed");
    EXPECT_EQ(selected(), QStringList{"zed.txt"});
    letTypeAheadEnd();
    QTest::keyClicks(list(), "my-");
    EXPECT_EQ(selected(), QStringList{"my-notes.txt"});
  }
}

}  // namespace
}  // namespace korvale
