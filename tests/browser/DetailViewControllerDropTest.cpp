#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QListView>
#include <QMimeData>
#include <QTreeView>

#include "DetailViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "browser/PaneDragAndDrop.h"
#include "browser/ViewDragDrop.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "navigation/SpecialFolderGuard.h"

using namespace korvale;
using namespace korvale::test;

using PaneDrops = PaneTest;

namespace {

// Drops the URLs at a point of the view as another program does (the drag has no source object in
// this process): it enters, hovers, then drops. Answers the operation the drop was accepted with.
Qt::DropAction dropFromOutside(QAbstractItemView* view, const QPoint& at, const QList<QUrl>& urls,
                               Qt::KeyboardModifiers keys = {},
                               Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, keys);
  QCoreApplication::sendEvent(view->viewport(), &enter);
  QDragMoveEvent hover(at, offered, &data, Qt::LeftButton, keys);
  QCoreApplication::sendEvent(view->viewport(), &hover);
  if (!hover.isAccepted()) return Qt::IgnoreAction;
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, keys);
  QCoreApplication::sendEvent(view->viewport(), &drop);
  EXPECT_EQ(drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction, hover.dropAction())
      << "the hover showed another operation than the drop did";
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

QList<QUrl> fileUrls(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  return urls;
}

QPoint centreOfRow(const DetailViewController& pane, const QString& name) {
  for (int row = 0; row < static_cast<int>(pane.items().size()); ++row)
    if (pane.items()[row]->name == name)
      return pane.view()->listView()->visualRect(pane.view()->model()->index(row, 0)).center();
  ADD_FAILURE() << "no row " << name.toStdString();
  return {};
}

// Below the last row: the list itself.
QPoint background(const DetailViewController& pane) {
  return {20, pane.view()->listView()->viewport()->height() - 10};
}

}  // namespace

// Files dropped by another program are copied (the sources stay), into the shown folder or the
// folder row under the pointer; Shift moves them; a file row takes nothing; undo takes the copies
// back to the Trash.
TEST_F(PaneDrops, FilesFromAnotherProgramAreCopiedWhereTheyLand) {
  const QString outside = privateHome() + "/outside";
  QDir().mkpath(outside);
  writeFile(outside + "/a.txt", "a");
  writeFile(outside + "/b.txt", "b");
  writeFile(outside + "/c.txt", "c");
  QDir().mkpath(root + "/Folder");
  writeFile(root + "/plain.txt", "p");

  DetailViewController pane;
  pane.setUndoManager(&undo);
  pane.resize(700, 400);
  pane.show();
  show(pane, root);

  // Onto the list: copied into the shown folder.
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  EXPECT_EQ(dropFromOutside(pane.view()->listView(), background(pane), fileUrls({outside + "/a.txt"})), Qt::CopyAction);
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
  EXPECT_EQ(entries(root), QStringList({"Folder", "a.txt", "plain.txt"}));
  EXPECT_TRUE(QFile::exists(outside + "/a.txt"));

  // Onto a folder row with Shift: moved into that folder.
  ASSERT_TRUE(waitUntil([&] { return pane.items().size() == 3; }));
  EXPECT_EQ(dropFromOutside(pane.view()->listView(), centreOfRow(pane, "Folder"), fileUrls({outside + "/b.txt"}),
                            Qt::ShiftModifier),
            Qt::MoveAction);
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
  EXPECT_EQ(entries(root + "/Folder"), QStringList({"b.txt"}));
  EXPECT_FALSE(QFile::exists(outside + "/b.txt"));

  // Onto a file row: refused, nothing happens.
  EXPECT_EQ(dropFromOutside(pane.view()->listView(), centreOfRow(pane, "plain.txt"), fileUrls({outside + "/c.txt"})),
            Qt::IgnoreAction);
  QTest::qWait(50);
  EXPECT_EQ(finished.count(), 2);
  EXPECT_EQ(entries(outside), QStringList({"a.txt", "c.txt"}));

  // Undo, newest first: the move goes back, then the copy goes to the Trash (never deleted outright).
  undo.undo();
  EXPECT_TRUE(waitUntil([&] { return QFile::exists(outside + "/b.txt"); }));
  EXPECT_TRUE(entries(root + "/Folder").isEmpty());
  undo.undo();
  EXPECT_TRUE(waitUntil([&] { return !QFile::exists(root + "/a.txt"); }));
  EXPECT_TRUE(QFile::exists(outside + "/a.txt"));
}

// The icon view: a drop onto a folder icon goes into it, onto a file icon into the shown folder.
TEST_F(PaneDrops, IconsTakeDropsOnFoldersAndOnTheShownFolder) {
  const QString outside = privateHome() + "/outside";
  QDir().mkpath(outside);
  writeFile(outside + "/a.txt", "a");
  writeFile(outside + "/b.txt", "b");
  QDir().mkpath(root + "/Folder");
  writeFile(root + "/plain.txt", "p");

  DetailViewController pane;
  pane.resize(700, 400);
  pane.show();
  show(pane, root);
  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  QListView* icons = pane.view()->iconView();
  icons->doItemsLayout();
  const auto iconOf = [&](const QString& name) {
    for (int row = 0; row < static_cast<int>(pane.items().size()); ++row)
      if (pane.items()[row]->name == name) return icons->visualRect(pane.view()->model()->index(row, 0)).center();
    return QPoint();
  };
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  EXPECT_EQ(dropFromOutside(icons, iconOf("Folder"), fileUrls({outside + "/a.txt"})), Qt::CopyAction);
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
  EXPECT_EQ(entries(root + "/Folder"), QStringList({"a.txt"}));
  EXPECT_EQ(dropFromOutside(icons, iconOf("plain.txt"), fileUrls({outside + "/b.txt"})), Qt::CopyAction);
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
  EXPECT_EQ(entries(root), QStringList({"Folder", "b.txt", "plain.txt"}));
}

// A drag between the two panes: what one pane's drag carries, the other pane moves (both are
// Korvale's), with the conflict question for a taken name.
TEST_F(PaneDrops, ADragFromThePaneBesideMovesAndAsksAboutTakenNames) {
  const QString left = root + "/left";
  const QString right = root + "/right";
  QDir().mkpath(left);
  QDir().mkpath(right);
  writeFile(left + "/one.txt", "new");
  writeFile(left + "/two.txt", "2");
  writeFile(right + "/one.txt", "old");

  DetailViewController source;
  DetailViewController target;
  target.setUndoManager(&undo);
  show(source, left);
  show(target, right);
  std::unique_ptr<QMimeData> data(source.dragAndDrop()->dragData(source.items()));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->urls(), fileUrls({left + "/one.txt", left + "/two.txt"}));
  // Another program reads a plain list of file URLs.
  EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));

  QStringList asked;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    asked << alert.informativeText();
    return 0;  // Keep Both
  });
  DropRequest request;
  request.source = DropRequest::Source::elsewhereHere;
  for (const QUrl& url : data->urls()) request.urls.push_back(Url::fromLocalFile(url.toLocalFile()));
  QSignalSpy finished(&target, &DetailViewController::operationFinished);
  ASSERT_TRUE(target.dragAndDrop()->performDrop(request));
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
  EXPECT_TRUE(entries(left).isEmpty());
  EXPECT_EQ(entries(right), QStringList({"one 2.txt", "one.txt", "two.txt"}));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked.front().contains("one.txt"));
  undo.undo();
  EXPECT_TRUE(waitUntil([&] { return entries(left).size() == 2; }));
  EXPECT_EQ(entries(right), QStringList({"one.txt"}));
}

// Dragging the user's well-known folders out asks first; Cancel drags nothing.
TEST_F(PaneDrops, DraggingAWellKnownFolderAwayAsksFirst) {
  resetSpecialFolderURLsForTesting();
  const QString home = privateHome();
  QDir().mkpath(home + "/Documents");
  writeFile(home + "/notes.txt", "n");
  DetailViewController pane;
  show(pane, home);
  FileItemList documents;
  for (const FileItemPtr& item : pane.items())
    if (item->name == "Documents" || item->name == "notes.txt") documents.push_back(item);
  ASSERT_EQ(documents.size(), 2u);

  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return std::optional<int>(1); });  // Cancel
  EXPECT_EQ(pane.dragAndDrop()->dragData(documents), nullptr);
  ASSERT_EQ(Alert::shownForTesting().size(), 1u);
  EXPECT_EQ(Alert::shownForTesting().front().messageText, QStringLiteral("Modify special folder?"));

  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });  // Continue
  std::unique_ptr<QMimeData> data(pane.dragAndDrop()->dragData(documents));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->urls().size(), 2);
  resetSpecialFolderURLsForTesting();
}

namespace {

// A drive whose fetch of a file is done before the pane looks again, as a fast download on its own
// worker can be: the copy the fetch makes is in the cache at once.
class InstantFetchCloud : public CloudServices {
 public:
  QString copies;  // the local folder the copies go to
  InstantFetchCloud() { CloudServices::install(this); }
  ~InstantFetchCloud() override { CloudServices::install(nullptr); }
  StorageProvider* provider(CloudProvider) override { return nullptr; }
  std::optional<Url> cachedFileURL(const FileItem& item) override {
    const QString copy = copies + "/" + item.name;
    return QFileInfo::exists(copy) ? std::optional<Url>(Url::fromLocalFile(copy)) : std::nullopt;
  }
  QString accountID(CloudProvider) override { return QStringLiteral("acct"); }
  bool hasAccessToken(CloudProvider) override { return true; }
  void download(const FileItemPtr&, std::function<void(double)>, std::function<void(DownloadResult)>) override {}
  void prefetch(const FileItemPtr& item) override { writeFile(copies + "/" + item->name, "fetched"); }
};

}  // namespace

// What a drag of a cloud file offers other programs depends on the copy there was when it began,
// never on how fast the fetch it starts is; Korvale's own drops get the item itself either way, and
// nobody is told to download first.
TEST_F(PaneDrops, ACloudFileIsOfferedToOtherProgramsOnlyWithTheCopyThatWasThereWhenTheDragBegan) {
  InstantFetchCloud cloud;
  cloud.copies = privateHome() + "/copies";
  const FileItemPtr file =
      FileItem::make(cloudItemURL(CloudProvider::googleDrive, QStringLiteral("acct"), "id-1"), "a.txt", false,
                     std::nullopt, "Document", std::nullopt, std::nullopt, std::nullopt);
  DetailViewController pane;
  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  std::unique_ptr<QMimeData> first(pane.dragAndDrop()->dragData({file}));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->urls().isEmpty());
  EXPECT_EQ(ViewDragDrop::droppedURLs(first.get()), std::vector<Url>{file->url});
  EXPECT_TRUE(cloud.cachedFileURL(*file).has_value());  // the fetch was started

  std::unique_ptr<QMimeData> carried(pane.dragAndDrop()->dragData({file}));
  ASSERT_NE(carried, nullptr);
  ASSERT_EQ(carried->urls().size(), 1);
  EXPECT_EQ(carried->urls().front().toLocalFile(), cloud.copies + "/a.txt");
  EXPECT_EQ(ViewDragDrop::droppedURLs(carried.get()), std::vector<Url>{file->url});
  EXPECT_TRUE(Alert::shownForTesting().empty());
}

// Bad input in one drop: a web address and a vanished file among good files. The good ones arrive,
// each bad one is named, nothing of the user's is lost.
TEST_F(PaneDrops, BadItemsOfADropAreNamedAndTheRestArrives) {
  const QString outside = privateHome() + "/outside";
  QDir().mkpath(outside);
  writeFile(outside + "/good.txt", "g");
  writeFile(outside + "/also good.txt", "g2");
  DetailViewController pane;
  pane.resize(700, 400);
  pane.show();
  show(pane, root);
  QStringList errors;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    errors << alert.informativeText() + alert.messageText();
    return 0;
  });
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  const QList<QUrl> urls = {
      QUrl::fromLocalFile(outside + "/good.txt"), QUrl(QStringLiteral("https://example.com/etc/hostname")),
      QUrl::fromLocalFile(outside + "/gone.txt"), QUrl::fromLocalFile(outside + "/also good.txt")};
  EXPECT_EQ(dropFromOutside(pane.view()->listView(), background(pane), urls), Qt::CopyAction);
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return errors.size() == 2; }));
  EXPECT_EQ(entries(root), QStringList({"also good.txt", "good.txt"}));
  EXPECT_TRUE(errors.join('\n').contains("https://example.com/etc/hostname"));
  EXPECT_TRUE(errors.join('\n').contains("gone.txt"));
  EXPECT_EQ(entries(outside), QStringList({"also good.txt", "good.txt"}));
}

// Recents and search results list no folder to drop into.
TEST_F(PaneDrops, RecentsTakeNoDrop) {
  writeFile(privateHome() + "/x.txt", "x");
  DetailViewController pane;
  pane.resize(700, 400);
  pane.show();
  pane.loadRecents();
  EXPECT_EQ(dropFromOutside(pane.view()->listView(), background(pane), fileUrls({privateHome() + "/x.txt"})),
            Qt::IgnoreAction);
}
