#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTreeView>

#include "files/operations/FileClipboard.h"
#include "navigation/SidebarViewController.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

struct RecordingDelegate : SidebarViewControllerDelegate {
  std::vector<FileItemPtr> reports;
  QWidget* pane = nullptr;
  void sidebarDidSelectItem(const FileItemPtr& item) override { reports.push_back(item); }
  QWidget* sidebarActivePane() override { return pane; }
};

// A stand-in for the active pane: records the actions it receives.
class ActionRecorder : public QWidget, public ActionResponder {
 public:
  QStringList received;
  bool respondsTo(const QString&) const override { return true; }
  bool perform(const QString& action, QObject*) override {
    received << action;
    return true;
  }
};

QStringList names(const FileItemList& items) {
  QStringList list;
  for (const FileItemPtr& item : items) list << item->sidebarName.value_or(item->name);
  return list;
}

int rowOf(const SidebarViewController& sidebar, const QString& name) {
  return static_cast<int>(names(sidebar.items()).indexOf(name));
}

void clickRow(SidebarViewController& sidebar, int row) {
  QTreeView* view = sidebar.outlineView();
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

}  // namespace

TEST(SidebarViewController, ListsTheStandardPlacesThatExist) {
  QDir home(QDir::homePath());
  home.mkpath("Documents");
  home.mkpath("Music");
  SidebarViewController sidebar;
  const QStringList shown = names(sidebar.items());
  EXPECT_EQ(shown.first(), QStringLiteral("Recents"));
  EXPECT_TRUE(shown.contains("Documents"));
  EXPECT_TRUE(shown.contains("Music"));
  EXPECT_FALSE(shown.contains("Pictures"));  // not made in this home
  EXPECT_EQ(shown.at(shown.size() - 2), QStringLiteral("File System"));
  EXPECT_EQ(shown.last(), QStringLiteral("Trash"));
  EXPECT_EQ(shown.at(1), QStringLiteral("Home"));
  EXPECT_EQ(sidebar.items()[1]->url.path(), QDir::homePath());
  EXPECT_EQ(sidebar.outlineView()->model()->rowCount(), static_cast<int>(sidebar.items().size()));
}

TEST(SidebarViewController, ReportsUserChoicesAndReclicksButNotProgrammaticSelection) {
  SidebarViewController sidebar;
  RecordingDelegate delegate;
  sidebar.delegate = &delegate;
  sidebar.resize(250, 400);
  sidebar.show();

  const int root = rowOf(sidebar, "File System");
  const int trash = rowOf(sidebar, "Trash");
  clickRow(sidebar, root);
  clickRow(sidebar, root);  // the selected row again
  clickRow(sidebar, trash);
  ASSERT_EQ(delegate.reports.size(), 3u);
  EXPECT_EQ(delegate.reports[0]->url.path(), QStringLiteral("/"));
  EXPECT_EQ(delegate.reports[1]->url.path(), QStringLiteral("/"));
  EXPECT_EQ(delegate.reports[2]->name, QStringLiteral("Trash"));

  // Following a pane (selectItem) moves the selection silently; an unknown place clears it.
  sidebar.selectItem(Url::fromLocalFile(QDir::homePath()));
  EXPECT_EQ(sidebar.selectedItem()->url.path(), QDir::homePath());
  sidebar.selectItem(Url::fromLocalFile("/no/such/place"));
  EXPECT_EQ(sidebar.selectedItem(), nullptr);
  EXPECT_EQ(delegate.reports.size(), 3u);
}

TEST(SidebarViewController, AnswersTheEditActionsOnlyAndForwardsSelectAllToTheActivePane) {
  SidebarViewController sidebar;
  RecordingDelegate delegate;
  ActionRecorder pane;
  delegate.pane = &pane;
  sidebar.delegate = &delegate;

  for (const char* action : {"cut:", "copy:", "paste:", "selectAll:"})
    EXPECT_TRUE(sidebar.respondsTo(action)) << action;
  for (const char* action : {"reloadFolder:", "createNewFolder:", "createNewTextFile:", "renameItem:"})
    EXPECT_FALSE(sidebar.respondsTo(action)) << action;

  EXPECT_TRUE(Responder::tryToPerform(sidebar.outlineView(), "selectAll:"));
  EXPECT_EQ(pane.received, (QStringList{"selectAll:"}));

  // Copy puts the selected place on the clipboard as a file URL; cut marks it.
  sidebar.selectItem(Url::fromLocalFile(QDir::homePath()));
  ASSERT_TRUE(sidebar.perform("cut:", nullptr));
  FileClipboard::Contents contents = FileClipboard::read();
  ASSERT_EQ(contents.urls.size(), 1u);
  EXPECT_EQ(contents.urls[0].path(), QDir::homePath());
  EXPECT_TRUE(contents.cut);
  ASSERT_TRUE(sidebar.perform("copy:", nullptr));
  EXPECT_FALSE(FileClipboard::read().cut);
}
