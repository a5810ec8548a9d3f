#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>

#include "files/model/QuickAccessStore.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/FileOperationManager.h"
#include "files/seams/CloudServices.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/RemoteServices.h"
#include "navigation/ForwardingOutlineView.h"
#include "navigation/SidebarActionHandler.h"
#include "navigation/SidebarCommands.h"
#include "navigation/SidebarDropHandler.h"
#include "navigation/SidebarModel.h"
#include "navigation/SidebarViewController.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeMonitor.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "support/TestSupport.h"
#include "ui/Commands.h"
#include "ui/ItemInfoWindow.h"

using namespace korvale;

namespace {

// The sidebar's owner: records the selections reported.
struct RecordingDelegate {
  std::vector<FileItemPtr> reports;
  void watch(SidebarViewController& sidebar) {
    QObject::connect(&sidebar, &SidebarViewController::sidebarDidSelectItem,
                     [this](const FileItemPtr& item) { reports.push_back(item); });
  }
};

// The window's commands as the sidebar holds them while it has the focus: its context menu is made
// of them, and Cut, Copy, Paste, Properties and its own commands run on it.
struct WindowCommands {
  explicit WindowCommands(SidebarViewController& owner) : sidebar(owner) {
    Commands::addAll(registry);
    owner.setCommands(&registry);
    owner.actionHandler()->takeCommands();
  }
  // Runs the command as its menu entry or key does: only when it may run now.
  bool run(CommandId command) { return registry.trigger(command); }
  // The context menu as it opens: validated for the selection and the clicked row.
  void prepareMenu() { Q_EMIT sidebar.contextMenu()->aboutToShow(); }
  SidebarViewController& sidebar;
  CommandRegistry registry;
};

// Saved servers as the remote subsystem would report them.
class FakeRemoteServices : public RemoteServices {
 public:
  QList<RemoteServerInfo> servers;
  QList<QUuid> disconnected;
  QList<RemoteServerInfo> connections() override { return servers; }
  RemoteFileProviderPtr provider(const QUuid&) override { return nullptr; }
  void connect(const QUuid&, ConnectCompletion) override {}
  void disconnect(const QUuid& id) override { disconnected << id; }
  QList<RemoteBookmarkInfo> bookmarks(const QUuid&) override { return {}; }
  void addBookmark(const QUuid&, const QString&, const QString&) override {}
  QString openTerminal(const QUuid&, const QString&) override { return {}; }
  ConnectionState state(const QUuid& id) override {
    for (const RemoteServerInfo& server : servers)
      if (server.id == id) return server.state;
    return ConnectionState::disconnected();
  }
  void mount(const QUuid&) override {}
  void unmount(const QUuid&, UnmountCompletion) override {}
  QString mountedFolder(const QUuid&) override { return {}; }
  void enqueueTransfer(RemoteTransferEntry) override {}
  void startLiveEditing(const QUuid&, const QString&, const RemoteFileProviderPtr&, StatusCallback, QWidget*) override {
  }
  bool isLiveEditing(const QUuid&, const QString&) override { return false; }
  void showPermissionsSheet(QWidget*, const QString&, const std::optional<QString>&,
                            std::function<void(const QString&)>) override {}
  void showDirectorySync(const QUuid&, const QString&, const QString&) override {}
};

// Signed-in accounts: OneDrive unless a test says otherwise.
class FakeCloudServices : public CloudServices {
 public:
  StorageProvider* provider(CloudProvider) override { return nullptr; }
  std::optional<Url> cachedFileURL(const FileItem&) override { return std::nullopt; }
  QString accountID(CloudProvider) override { return QStringLiteral("Acct42"); }
  bool hasAccessToken(CloudProvider provider) override { return connected.contains(provider); }
  QList<CloudProvider> connected{CloudProvider::oneDrive};
  void download(const FileItemPtr&, std::function<void(double)>, std::function<void(DownloadResult)>) override {}
  void prefetch(const FileItemPtr&) override {}
};

// Installs seams for one test and takes them out again.
struct InstalledRemote {
  FakeRemoteServices services;
  InstalledRemote() { RemoteServices::install(&services); }
  ~InstalledRemote() { RemoteServices::install(nullptr); }
};
struct InstalledCloud {
  FakeCloudServices services;
  InstalledCloud() { CloudServices::install(&services); }
  ~InstalledCloud() { CloudServices::install(nullptr); }
};

// Answers every alert with a fixed button, recording what was shown.
struct AlertAnswers {
  explicit AlertAnswers(int button, bool applyToAll = false) {
    Alert::clearShownForTesting();
    Alert::setTestResponder([button, applyToAll](Alert& alert) -> std::optional<int> {
      if (applyToAll && alert.hasCheckBox()) alert.setChecked(true);
      return button;
    });
  }
  ~AlertAnswers() { Alert::setTestResponder({}); }
};

// An ejector that answers for one mount point and either fails or really unmounts.
class FakeEjector : public VolumeEjector {
 public:
  QString ejectable;
  bool fails = false;
  QStringList ejected;
  bool isEjectable(const QString& path) override { return path == ejectable; }
  void eject(const QString& path, std::function<void(const QString&)> completion) override {
    ejected << path;
    if (fails) {
      completion(QStringLiteral("target is busy"));
      return;
    }
    completion(test::run(QStringLiteral("umount"), {path}) == 0 ? QString() : QStringLiteral("umount failed"));
  }
};

QString label(const FileItemPtr& item) {
  if (SidebarModel::kindOf(*item) == SidebarModel::RowKind::connection) return item->name;
  return item->sidebarName.value_or(item->name);
}

bool isHostVolume(const FileItemPtr& item) {
  return item->url.isLocalFile() && !item->sidebarName && VolumeMonitor::shared().isVolume(item->url.path());
}

// The labels of the root rows, leaving out volumes the machine running the test happens to have.
QStringList labels(const SidebarViewController& sidebar, const QStringList& keepVolumes = {}) {
  QStringList list;
  for (const FileItemPtr& item : sidebar.items())
    if (!isHostVolume(item) || keepVolumes.contains(item->url.path())) list << label(item);
  return list;
}

int rowOf(const SidebarViewController& sidebar, const QString& name) {
  const FileItemList& items = sidebar.items();
  for (size_t row = 0; row < items.size(); ++row)
    if (label(items[row]) == name) return static_cast<int>(row);
  return -1;
}

QModelIndex indexOf(const SidebarViewController& sidebar, const QString& name) {
  return sidebar.outlineView()->model()->index(rowOf(sidebar, name), 0);
}

void clickRow(SidebarViewController& sidebar, int row, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers modifiers = {}) {
  QTreeView* view = sidebar.outlineView();
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), button, modifiers, rect.center());
}

void selectRows(SidebarViewController& sidebar, const QStringList& names) {
  QItemSelectionModel* selection = sidebar.outlineView()->selectionModel();
  selection->clearSelection();
  for (const QString& name : names)
    selection->select(indexOf(sidebar, name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void pinOnly(const QStringList& paths) {
  UserDefaults::standard().setBool(QStringLiteral("QuickAccessInitialized"), true);
  QuickAccessStore::shared().setPaths(paths);
}

QString home(const QString& name = {}) {
  return name.isEmpty() ? QDir::homePath() : QDir::homePath() + QLatin1Char('/') + name;
}

QString mkdir(const QString& path) {
  QDir().mkpath(path);
  return path;
}

QByteArray contentsOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A tmpfs mounted for the test (as root), unmounted at the end when still mounted.
struct TmpfsMount {
  QString path;
  bool mounted = false;
  explicit TmpfsMount(const QString& where) : path(mkdir(where)) {
    mounted = test::run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=1m"), QStringLiteral("tmpfs"), path}) == 0;
  }
  ~TmpfsMount() {
    if (mounted) test::run(QStringLiteral("umount"), {QStringLiteral("-l"), path});
    VolumeMonitor::shared().refresh();
  }
};

// A read-only tmpfs over an existing folder for the test's length; the test unmounts it itself
// where it wants to see the folder writable again (the lazy unmount at the end then finds none).
struct ReadOnlyTmpfs {
  QString path;
  bool mounted = false;
  explicit ReadOnlyTmpfs(const QString& over) : path(over) {
    mounted = test::run("mount", {"-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", path}) == 0;
  }
  ~ReadOnlyTmpfs() {
    if (mounted) test::run("umount", {"-l", path});
  }
};

}  // namespace

TEST(SidebarViewController, ListsSectionsInOrderWithPinnedFoldersThatExist) {
  mkdir(home("Documents"));
  mkdir(home("Music"));
  const QString projects = mkdir(home("work/Projects"));
  const QString hidden = mkdir(home(".secret"));
  pinOnly({home("Documents"), home("Gone"), projects, hidden, home("Music")});
  SidebarViewController sidebar;
  const QString homeName = QDir(home()).dirName();
  const QString dash = QString(QChar(0x2014));
  EXPECT_EQ(labels(sidebar), (QStringList{"SpacerTop", "Recents", "SpacerBottom", "QUICK ACCESS", "Documents",
                                          "Projects", "Music", dash, homeName, "File System", "Trash"}));
  EXPECT_EQ(sidebar.outlineView()->model()->rowCount(), static_cast<int>(sidebar.items().size()));
  // The missing and the hidden folder stay pinned.
  EXPECT_EQ(sidebar.quickAccessPaths().size(), 5);

  // Heights, selectability and disclosure by row kind.
  struct Case {
    const char* name;
    int height;
    bool selectable;
    bool opens;
  };
  const Case cases[] = {{"SpacerTop", 10, false, false},    {"SpacerBottom", 8, false, false},
                        {"QUICK ACCESS", 24, false, false}, {"Recents", 30, true, false},
                        {"Projects", 30, true, true},       {"Trash", 30, true, true}};
  QAbstractItemModel* model = sidebar.outlineView()->model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QModelIndex index = indexOf(sidebar, c.name);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.data(SidebarModel::HeightRole).toInt(), c.height);
    EXPECT_EQ(bool(model->flags(index) & Qt::ItemIsSelectable), c.selectable);
    EXPECT_EQ(model->hasChildren(index), c.opens);
  }
  const QModelIndex divider = model->index(rowOf(sidebar, dash), 0);
  EXPECT_FALSE(model->flags(divider) & Qt::ItemIsSelectable);

  // Shown hidden files bring the hidden pinned folder, which still does not open.
  Settings::setValue(Settings::showHiddenFiles, true);
  Notifications::postToggleHiddenFiles();
  ASSERT_GE(rowOf(sidebar, ".secret"), 0);
  EXPECT_FALSE(model->hasChildren(indexOf(sidebar, ".secret")));
  Settings::setValue(Settings::showHiddenFiles, false);
}

TEST(SidebarViewController, AScreenReaderReadsThePlacesAndPassesTheLayoutRowsBy) {
  mkdir(home("Documents"));
  pinOnly({home("Documents")});
  SidebarViewController sidebar;
  sidebar.resize(240, 600);
  sidebar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(sidebar.outlineView());
  ASSERT_NE(tree, nullptr);
  QStringList names;
  for (int child = 0; child < tree->childCount(); ++child)
    if (QAccessibleInterface* cell = tree->child(child); cell && cell->role() != QAccessible::ColumnHeader)
      names << cell->text(QAccessible::Name);
  const QString dash = QString(QChar(0x2014));
  // The rows that only make room or draw a line have no name at all.
  for (const QString& layout : {QStringLiteral("SpacerTop"), QStringLiteral("SpacerBottom"), dash}) {
    EXPECT_FALSE(names.contains(layout)) << layout.toStdString();
    EXPECT_TRUE(indexOf(sidebar, layout).data(Qt::AccessibleTextRole).toString().isEmpty()) << layout.toStdString();
  }
  for (const QString& place : {QStringLiteral("Recents"), QStringLiteral("QUICK ACCESS"), QStringLiteral("Documents"),
                               QStringLiteral("Trash")})
    EXPECT_TRUE(names.contains(place)) << place.toStdString() << " in " << names.join(", ").toStdString();
}

// The Trash the sidebar shows is made private where it is missing, as the Trash's rules and other
// file managers make it: others may not look into what the user threw away.
TEST(SidebarViewController, TheTrashItMakesIsOpenToItsOwnerOnly) {
  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
  ASSERT_FALSE(QFileInfo::exists(trash));
  SidebarViewController sidebar;
  for (const QString& folder : {trash, trash + "/files", trash + "/info"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
  }
}

TEST(SidebarViewController, PinUnpinAndReorderReachEveryWindowAtOnce) {
  const QString a = mkdir(home("A"));
  const QString b = mkdir(home("B"));
  const QString c = mkdir(home("C"));
  pinOnly({a, b});
  SidebarViewController first;
  SidebarViewController second;
  WindowCommands secondCommands(second);
  auto quickAccess = [](const SidebarViewController& sidebar) {
    QStringList shown;
    const QStringList all = labels(sidebar);
    for (qsizetype i = all.indexOf("QUICK ACCESS") + 1; i < all.size() && all[i] != QString(QChar(0x2014)); ++i)
      shown << all[i];
    return shown;
  };

  first.pinToQuickAccess(c);
  EXPECT_EQ(quickAccess(second), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(UserDefaults::standard().rawValue("QuickAccessPaths").toVariant().toStringList(), (QStringList{a, b, c}));
  // The pin badge follows the list.
  EXPECT_TRUE(indexOf(second, "C").data(SidebarModel::PinnedRole).toBool());
  EXPECT_FALSE(indexOf(second, "Trash").data(SidebarModel::PinnedRole).toBool());

  // Reordering by drag, with the worked examples over rows A, B, C.
  struct Drop {
    const char* dragged;
    const char* onto;  // a row name, or null for "between rows before childIndex"
    int childOffset;   // from the first Quick Access row
    bool accepted;
    QStringList after;
  };
  const Drop drops[] = {
      {"A", nullptr, 2, true, {"B", "A", "C"}},   // before C
      {"C", nullptr, 0, true, {"C", "B", "A"}},   // before the first row
      {"A", nullptr, 3, true, {"C", "B", "A"}},   // after the last, before the divider: already there
      {"A", "C", 0, true, {"A", "C", "B"}},       // onto a row: before it
      {"A", nullptr, 5, false, {"A", "C", "B"}},  // below the divider
      {"A", "Trash", 0, false, {"A", "C", "B"}},  // onto a folder that is not in Quick Access
  };
  for (const Drop& drop : drops) {
    SCOPED_TRACE(std::string(drop.dragged) + " " + (drop.onto ? drop.onto : "") + " " +
                 std::to_string(drop.childOffset));
    const int firstRow = rowOf(first, quickAccess(first).first());
    QMimeData* data = first.dropHandler()->outlineWriteItems({indexOf(first, drop.dragged)});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{SidebarDropHandler::reorderType()});
    OutlineDropTarget target;
    if (drop.onto) {
      target.item = indexOf(first, drop.onto);
    } else {
      target.childIndex = firstRow + drop.childOffset;
    }
    const bool accepted =
        first.dropHandler()->outlineValidateDrop(data, target) && first.dropHandler()->outlineAcceptDrop(data, target);
    delete data;
    EXPECT_EQ(accepted, drop.accepted);
    EXPECT_EQ(quickAccess(first), drop.after);
    EXPECT_EQ(quickAccess(second), drop.after);
  }

  // Unpin from the other window's menu: every window loses the row, the folder stays on disk.
  selectRows(second, {"C"});
  secondCommands.prepareMenu();
  ASSERT_TRUE(second.menuAction(Commands::unpinFromQuickAccess)->isEnabled());
  second.menuAction(Commands::unpinFromQuickAccess)->trigger();
  EXPECT_EQ(quickAccess(first), (QStringList{"A", "B"}));
  EXPECT_TRUE(QFileInfo(c).isDir());

  // Unpin with nothing selected says so.
  AlertAnswers answers(0);
  second.outlineView()->selectionModel()->clearSelection();
  second.commands()->unpinFromQuickAccess();
  ASSERT_TRUE(Alert::lastShownForTesting());
  EXPECT_EQ(Alert::lastShownForTesting()->informativeText, QStringLiteral("Only pinned folders can be unpinned."));
}

TEST(SidebarViewController, ReportsUserChoicesReclicksButNotRightClicksOrProgrammaticSelection) {
  pinOnly({});
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  RecordingDelegate delegate;
  delegate.watch(sidebar);
  sidebar.resize(250, 500);
  sidebar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));

  const int root = rowOf(sidebar, "File System");
  const int trash = rowOf(sidebar, "Trash");
  clickRow(sidebar, root);
  clickRow(sidebar, root);  // the selected row again
  clickRow(sidebar, trash);
  clickRow(sidebar, rowOf(sidebar, "QUICK ACCESS"));  // a header selects nothing
  ASSERT_EQ(delegate.reports.size(), 3u);
  EXPECT_EQ(delegate.reports[0]->url.path(), QStringLiteral("/"));
  EXPECT_EQ(delegate.reports[1]->url.path(), QStringLiteral("/"));
  EXPECT_EQ(delegate.reports[2]->sidebarName, QStringLiteral("Trash"));
  EXPECT_EQ(sidebar.selectedItem()->sidebarName, QStringLiteral("Trash"));

  // A right-click opens the menu and leaves the selection (and the pane) where they were.
  clickRow(sidebar, root, Qt::RightButton);
  EXPECT_EQ(delegate.reports.size(), 3u);
  EXPECT_EQ(sidebar.selectedItem()->sidebarName, QStringLiteral("Trash"));
  sidebar.contextMenu()->hide();

  // Following a pane (selectItem) moves the selection silently; an unknown place clears it, so no
  // stale row stays lit.
  sidebar.selectItem(Url::fromLocalFile(QDir::homePath()));
  EXPECT_EQ(sidebar.selectedItem()->url.path(), QDir::homePath());
  sidebar.selectItem(Url::fromLocalFile(home("Documents/Projects")));
  EXPECT_EQ(sidebar.selectedItem(), nullptr);
  // "/" is the file system's row, never a divider.
  sidebar.selectItem(Url::fromLocalFile("/"));
  EXPECT_EQ(sidebar.selectedItem()->sidebarName, QStringLiteral("File System"));
  EXPECT_EQ(delegate.reports.size(), 3u);
}

// The panes choose the home row before the window is first shown. Scrolled to in a view that had no
// real height yet, the row went to the top and the sidebar opened scrolled down, with Recents and
// the first pinned folders out of sight although the home row had room below them.
TEST(SidebarViewController, ARowChosenBeforeTheSidebarIsShownIsScrolledToOnlyAsFarAsNeeded) {
  QStringList pinned;
  for (const char* name : {"Documents", "Music", "Pictures", "Desktop"}) pinned << mkdir(home(name));
  pinOnly(pinned);
  SidebarViewController sidebar;
  sidebar.selectItem(Url::fromLocalFile(home()));
  QTreeView* view = sidebar.outlineView();
  const QModelIndex homeRow = view->model()->index(rowOf(sidebar, QDir(home()).dirName()), 0);
  // Room for every row down to the home folder, not for the rows after it.
  int needed = 0;
  for (int row = 0; row <= homeRow.row(); ++row)
    needed += view->model()->index(row, 0).data(SidebarModel::HeightRole).toInt();
  sidebar.resize(250, needed + 20);
  sidebar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  QCoreApplication::processEvents();
  ASSERT_GE(view->viewport()->height(), needed);
  ASSERT_GT(view->verticalScrollBar()->maximum(), 0);  // the rows after it need scrolling
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(homeRow)));
  EXPECT_EQ(sidebar.selectedItem()->url.path(), home());
}

TEST(SidebarViewController, ArrowKeysStepOverHeadingsAndTheDividerAndNeverEmptyThePane) {
  mkdir(home("Documents"));
  pinOnly({home("Documents")});
  SidebarViewController sidebar;
  RecordingDelegate delegate;
  delegate.watch(sidebar);
  sidebar.resize(250, 500);
  sidebar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  clickRow(sidebar, rowOf(sidebar, "Documents"));
  QWidget* keys = sidebar.outlineView();
  keys->setFocus();

  // Each key, and the row it must land on: never a heading, a spacer or the divider, where the
  // selection would go and the pane would be emptied.
  const QString homeName = QDir(home()).dirName();
  const std::pair<Qt::Key, const char*> steps[] = {
      {Qt::Key_Down, nullptr},                             // over the divider to the home folder
      {Qt::Key_Up, "Documents"}, {Qt::Key_Up, "Recents"},  // over the heading and the spacer
      {Qt::Key_Up, "Recents"},                             // nothing above it takes a selection
      {Qt::Key_End, "Trash"},    {Qt::Key_Home, "Recents"},
  };
  for (const auto& [key, expected] : steps) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << static_cast<int>(key));
    QTest::keyClick(keys, key);
    const FileItemPtr selected = sidebar.selectedItem();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(label(selected), expected ? QString::fromUtf8(expected) : homeName);
  }
  for (const FileItemPtr& report : delegate.reports) EXPECT_NE(report, nullptr);
}

TEST(SidebarViewController, TakesItsOwnCommandsWhileFocusedAndLeavesSelectAllToTheActivePane) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* sidebar = new SidebarViewController(&window);
  auto* elsewhere = new QLineEdit(&window);
  layout->addWidget(sidebar);
  layout->addWidget(elsewhere);
  CommandRegistry registry;
  Commands::addAll(registry);
  // The active pane's commands, as its handler gives them.
  QStringList paneRan;
  for (const CommandId command :
       {Commands::cut, Commands::copy, Commands::paste, Commands::selectAll, Commands::showProperties,
        Commands::reloadFolder, Commands::createNewFolder, Commands::createNewTextFile, Commands::renameItem})
    registry.setHandler(command, [&paneRan, command] { paneRan << command.name(); });
  sidebar->setCommands(&registry);
  window.addActions(registry.actions());
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  sidebar->outlineView()->setFocus();
  ASSERT_TRUE(test::waitUntil([&] { return sidebar->actionHandler()->hasCommands(); }));
  for (const CommandId command : {Commands::cut, Commands::copy, Commands::paste, Commands::showProperties,
                                  Commands::unpinFromQuickAccess, Commands::ejectSelectedDrive})
    EXPECT_TRUE(registry.isOverridden(command)) << command.data();
  // The pane's own commands are not the sidebar's, and neither is Select All: its key selects the
  // active pane's entries and leaves the sidebar's rows alone.
  for (const CommandId command : {Commands::reloadFolder, Commands::createNewFolder, Commands::createNewTextFile,
                                  Commands::renameItem, Commands::selectAll})
    EXPECT_FALSE(registry.isOverridden(command)) << command.data();
  QTest::keyClick(sidebar->outlineView(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(paneRan, QStringList{"selectAll:"});
  EXPECT_TRUE(sidebar->selectedItems().empty());

  // The focus leaves: the pane has its commands back.
  elsewhere->setFocus();
  ASSERT_TRUE(test::waitUntil([&] { return !sidebar->actionHandler()->hasCommands(); }));
  EXPECT_FALSE(registry.isOverridden(Commands::copy));
  registry.trigger(Commands::copy);
  EXPECT_EQ(paneRan, (QStringList{"selectAll:", "copy:"}));
}

// A popup (Quick Connect's, a menu) or the menu bar takes the focus from the sidebar without ending
// its turn: the menu bar's Copy still copies the sidebar's row. Where the focus lands next says whose
// turn it is. After a menu opened and closed from the keyboard, or a connection opened from Quick
// Connect, the pane has the focus, and its Cut, Copy and Paste must be its own again: they stayed
// the sidebar's, disabled over a selected file, until the sidebar was entered and left again.
TEST(SidebarViewController, AfterAPopupOrTheMenuBarTheCommandsGoWhereTheFocusLands) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* menuBar = new QMenuBar(&window);
  menuBar->addMenu(QStringLiteral("Edit"));
  layout->setMenuBar(menuBar);
  auto* sidebar = new SidebarViewController(&window);
  auto* pane = new QLineEdit(&window);
  layout->addWidget(sidebar);
  layout->addWidget(pane);
  CommandRegistry registry;
  Commands::addAll(registry);
  sidebar->setCommands(&registry);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  struct Case {
    const char* name;
    bool byMenuBar;
    bool backToSidebar;
  };
  for (const Case& c :
       {Case{"a popup, then the sidebar", false, true}, Case{"a popup, then the pane", false, false},
        Case{"the menu bar, then the sidebar", true, true}, Case{"the menu bar, then the pane", true, false}}) {
    SCOPED_TRACE(c.name);
    sidebar->outlineView()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return sidebar->actionHandler()->hasCommands(); }));
    QWidget popup(&window, Qt::Popup);
    auto* field = new QLineEdit(&popup);
    QWidget* away = menuBar;
    if (c.byMenuBar) {
      menuBar->setFocus(Qt::MenuBarFocusReason);
    } else {
      popup.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
      field->setFocus(Qt::PopupFocusReason);
      away = field;
    }
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == away; }));
    EXPECT_TRUE(sidebar->actionHandler()->hasCommands()) << "the sidebar's turn goes on";
    EXPECT_TRUE(registry.isOverridden(Commands::copy));
    // What was done there (a connection opened, a click in the pane) hands the window's focus on.
    (c.backToSidebar ? static_cast<QWidget*>(sidebar->outlineView()) : pane)->setFocus(Qt::MouseFocusReason);
    popup.close();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() != away; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->actionHandler()->hasCommands(), c.backToSidebar);
    EXPECT_EQ(registry.isOverridden(Commands::copy), c.backToSidebar);
  }
}

// The keyboard in the sidebar shows: its chosen row wears a ring while the sidebar has the focus,
// and loses it when the keyboard goes elsewhere.
TEST(SidebarViewController, AFocusedSidebarLooksFocused) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* sidebar = new SidebarViewController(&window);
  auto* elsewhere = new QLineEdit(&window);
  layout->addWidget(sidebar);
  layout->addWidget(elsewhere);
  window.resize(260, 600);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  sidebar->selectItem(Url::fromLocalFile(QDir::homePath()));
  QTreeView* rows = sidebar->outlineView();
  const QRect row = rows->visualRect(rows->currentIndex());
  ASSERT_TRUE(row.isValid());
  const auto look = [&] { return rows->viewport()->grab(row).toImage(); };

  elsewhere->setFocus();
  ASSERT_TRUE(test::waitUntil([&] { return elsewhere->hasFocus(); }));
  const QImage unfocused = look();
  rows->setFocus();
  ASSERT_TRUE(test::waitUntil([&] { return rows->hasFocus(); }));
  const QImage focused = look();
  EXPECT_NE(focused, unfocused);
  elsewhere->setFocus();
  ASSERT_TRUE(test::waitUntil([&] { return elsewhere->hasFocus(); }));
  EXPECT_EQ(look(), unfocused);
}

TEST(SidebarViewController, OpensFolderRowsLazilyOnceAndListsThemAgainWhenTold) {
  const QString projects = mkdir(home("Projects"));
  mkdir(projects + "/alpha");
  mkdir(projects + "/beta");
  test::writeFile(projects + "/notes.txt", "x");
  pinOnly({projects});
  SidebarViewController sidebar;
  sidebar.resize(250, 500);
  sidebar.show();
  QAbstractItemModel* model = sidebar.outlineView()->model();
  const QModelIndex row = indexOf(sidebar, "Projects");
  EXPECT_EQ(model->rowCount(row), 0);
  sidebar.outlineView()->expand(row);
  ASSERT_TRUE(test::waitUntil([&] { return model->rowCount(row) == 2; }));
  EXPECT_EQ(row.model()->index(0, 0, row).data().toString(), QStringLiteral("alpha"));
  EXPECT_FALSE(model->canFetchMore(row));  // listed once

  // A folder made inside it by Korvale shows up after the news.
  mkdir(projects + "/gamma");
  Notifications::postFileSystemDidUpdate(Url::fromLocalFile(projects));
  ASSERT_TRUE(test::waitUntil([&] { return model->rowCount(row) == 3; }));
  // Subfolder rows are plain folders; the pin shows on a subfolder whose path is pinned too.
  QuickAccessStore::shared().pin(projects + "/beta");
  const QModelIndex projectsRow = indexOf(sidebar, "Projects");
  sidebar.outlineView()->expand(projectsRow);
  ASSERT_TRUE(test::waitUntil([&] { return model->rowCount(projectsRow) == 3; }));
  EXPECT_TRUE(model->index(1, 0, projectsRow).data(SidebarModel::PinnedRole).toBool());
}

TEST(SidebarViewController, CloudTopRowsListOncePerOpeningAndCannotBeMovedOrCopied) {
  InstalledCloud cloud;
  pinOnly({mkdir(home("Keep"))});
  SidebarViewController sidebar;
  sidebar.resize(250, 500);
  sidebar.show();
  const int row = rowOf(sidebar, "OneDrive");
  ASSERT_GE(row, 0);
  const FileItemPtr item = sidebar.items()[row];
  EXPECT_EQ(item->url.scheme(), QStringLiteral("onedrive"));
  EXPECT_EQ(item->url.host(), QStringLiteral("Acct42"));
  EXPECT_EQ(item->url.path(), QStringLiteral("/root|OneDrive"));

  auto* model = static_cast<SidebarModel*>(sidebar.outlineView()->model());
  const QModelIndex index = model->index(row, 0);
  QSignalSpy loads(model, &SidebarModel::childrenLoaded);
  sidebar.outlineView()->expand(index);
  ASSERT_TRUE(loads.wait(3000) || loads.count() == 1);
  QTest::qWait(50);
  EXPECT_EQ(loads.count(), 1);
  EXPECT_FALSE(model->canFetchMore(index));  // not asked again while open
  sidebar.outlineView()->collapse(index);
  EXPECT_TRUE(model->canFetchMore(index));  // the next opening asks once more

  // Cut, Copy and a drag of the top row are refused, alone or with a movable row.
  for (const QStringList& rows : {QStringList{"OneDrive"}, QStringList{"OneDrive", "Keep"}}) {
    SCOPED_TRACE(rows.join(',').toStdString());
    selectRows(sidebar, rows);
    EXPECT_FALSE(sidebar.commands()->validateCommand(Commands::cut, nullptr));
    EXPECT_FALSE(sidebar.commands()->validateCommand(Commands::copy, nullptr));
    QModelIndexList indexes;
    for (const QString& name : rows) indexes << indexOf(sidebar, name);
    EXPECT_EQ(sidebar.dropHandler()->outlineWriteItems(indexes), nullptr);
  }
}

// Google keeps shared drives apart from the user's own files: a connected Google account has a
// row for them right under its own, which stays put like the drive's top; other drives have none.
TEST(SidebarViewController, AGoogleAccountHasARowForItsSharedDrives) {
  InstalledCloud cloud;
  pinOnly({mkdir(home("Keep"))});
  struct Case {
    const char* name;
    QList<CloudProvider> connected;
    QStringList rows;
  } cases[] = {
      {"Google Drive and OneDrive",
       {CloudProvider::googleDrive, CloudProvider::oneDrive},
       {"Google Drive", "Shared Drives", "OneDrive"}},
      {"OneDrive alone", {CloudProvider::oneDrive}, {"OneDrive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud.services.connected = c.connected;
    SidebarViewController sidebar;
    sidebar.resize(250, 500);
    sidebar.show();
    QStringList cloudRows;
    for (const FileItemPtr& item : sidebar.items())
      if (isCloudLocation(item->url)) cloudRows << item->name;
    EXPECT_EQ(cloudRows, c.rows);
    const int row = rowOf(sidebar, "Shared Drives");
    if (!c.rows.contains("Shared Drives")) {
      EXPECT_LT(row, 0);
      continue;
    }
    ASSERT_GE(row, 0);
    const FileItemPtr item = sidebar.items()[row];
    EXPECT_EQ(item->url.scheme(), QStringLiteral("gdrive"));
    EXPECT_EQ(item->url.host(), QStringLiteral("Acct42"));
    EXPECT_EQ(StorageType::fromUrl(item->url).remoteID, QLatin1String(kGoogleSharedDrivesID));
    EXPECT_TRUE(item->isDirectory);
    selectRows(sidebar, {"Shared Drives"});
    EXPECT_FALSE(sidebar.commands()->validateCommand(Commands::cut, nullptr));
    EXPECT_FALSE(sidebar.commands()->validateCommand(Commands::copy, nullptr));
    EXPECT_EQ(sidebar.dropHandler()->outlineWriteItems({indexOf(sidebar, "Shared Drives")}), nullptr);
  }
}

// A pane showing a server lights its saved connection's row, quietly (the server is not opened
// again); a server without a row (reached by Quick Connect) leaves no row lit.
TEST(SidebarViewController, AServerShownLightsItsConnectionsRowOrNone) {
  InstalledRemote remote;
  const QUuid saved = QUuid::createUuid();
  remote.services.servers = {{saved, "Web", "sftp", "web.example", 22, "/", true, ConnectionState::connected(), {}}};
  pinOnly({});
  SidebarViewController sidebar;
  QSignalSpy chosen(&sidebar, &SidebarViewController::remoteConnectionSelected);
  QSignalSpy opened(&sidebar, &SidebarViewController::sidebarDidSelectItem);
  sidebar.selectItem(Url::fromLocalFile(QDir::homePath()));
  ASSERT_TRUE(sidebar.selectedItem());
  sidebar.selectConnection(saved);
  ASSERT_TRUE(sidebar.selectedItem());
  EXPECT_EQ(sidebar.selectedItem()->name, QStringLiteral("Web"));
  sidebar.selectConnection(QUuid::createUuid());
  EXPECT_EQ(sidebar.selectedItem(), nullptr);
  EXPECT_TRUE(chosen.isEmpty());
  EXPECT_TRUE(opened.isEmpty());
}

TEST(SidebarViewController, ShowsSavedConnectionsWithStatusDotsAndConnectOrDisconnect) {
  InstalledRemote remote;
  const QUuid up = QUuid::createUuid();
  const QUuid trying = QUuid::createUuid();
  const QUuid down = QUuid::createUuid();
  remote.services.servers = {
      {up, "Web", "sftp", "web.example", 22, "/", true, ConnectionState::connected(), {}},
      {trying, "", "ftp", "files.example", 21, "/", true, ConnectionState::reconnecting(2), {}},
      {down, "NAS", "smb", "nas.local", 445, "/", false, ConnectionState::failed("refused"), {}},
  };
  pinOnly({});
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  QSignalSpy chosen(&sidebar, &SidebarViewController::remoteConnectionSelected);
  const QStringList all = labels(sidebar);
  const QString dash = QString(QChar(0x2014));
  EXPECT_EQ(all.mid(all.indexOf("Trash") + 1), (QStringList{dash, "NETWORK", "Web", "files.example", "NAS"}));
  const FileItemPtr web = sidebar.items()[rowOf(sidebar, "Web")];
  EXPECT_EQ(web->sidebarName, QStringLiteral("korvale-remote://") + up.toString(QUuid::WithoutBraces).toUpper());

  struct Case {
    const char* name;
    QUuid id;
    QColor dot;         // invalid: grey
    const char* state;  // what a screen reader hears of the dot
    bool connectShown;
  };
  const Case cases[] = {{"Web", up, QColor(52, 199, 89), "Connected", false},
                        {"files.example", trying, QColor(255, 204, 0), "Reconnecting (attempt 2)", false},
                        {"NAS", down, QColor(), "Failed: refused", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QColor dot = qvariant_cast<QColor>(indexOf(sidebar, c.name).data(SidebarModel::StatusColorRole));
    ASSERT_TRUE(dot.isValid());
    if (c.dot.isValid())
      EXPECT_EQ(dot.rgb(), c.dot.rgb());
    else
      EXPECT_LT(dot.alphaF(), 0.5);
    EXPECT_EQ(indexOf(sidebar, c.name).data(Qt::AccessibleDescriptionRole).toString().toStdString(), c.state);
    selectRows(sidebar, {c.name});
    commands.prepareMenu();
    EXPECT_EQ(sidebar.menuAction(Commands::connectRemoteFromSidebar)->isVisible(), c.connectShown);
    EXPECT_EQ(sidebar.menuAction(Commands::disconnectRemoteFromSidebar)->isVisible(), !c.connectShown);
    // Choosing the row opens the connection, not a folder.
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(chosen.takeLast().at(0).value<QUuid>(), c.id);
  }
  selectRows(sidebar, {"Web"});
  commands.prepareMenu();
  sidebar.menuAction(Commands::disconnectRemoteFromSidebar)->trigger();
  EXPECT_EQ(remote.services.disconnected, QList<QUuid>{up});

  // A right-click on another server's row: Connect acts on that row, not on the selected one.
  sidebar.resize(250, 600);
  sidebar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  clickRow(sidebar, rowOf(sidebar, "NAS"), Qt::RightButton);
  EXPECT_EQ(sidebar.selectedItem()->name, QStringLiteral("Web"));
  commands.prepareMenu();
  ASSERT_TRUE(sidebar.menuAction(Commands::connectRemoteFromSidebar)->isVisible());
  chosen.clear();
  sidebar.menuAction(Commands::connectRemoteFromSidebar)->trigger();
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.first().at(0).value<QUuid>(), down);
  sidebar.contextMenu()->hide();

  // A new state, once announced, recolours the dots.
  remote.services.servers[0].state = ConnectionState::disconnected();
  Notifications::postRemoteConnectionStateDidChange(up, ConnectionState::disconnected());
  EXPECT_TRUE(test::waitUntil([&] {
    return qvariant_cast<QColor>(indexOf(sidebar, "Web").data(SidebarModel::StatusColorRole)).alphaF() < 0.5;
  }));
  EXPECT_EQ(indexOf(sidebar, "Web").data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Disconnected"));
  // The screen reader's view of the row: its name and, as its description, the state.
  sidebar.show();
  QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(sidebar.outlineView());
  ASSERT_TRUE(tree);
  bool heard = false;
  for (int i = 0; i < tree->childCount(); ++i) {
    QAccessibleInterface* cell = tree->child(i);
    if (cell && cell->text(QAccessible::Name) == QStringLiteral("Web")) {
      heard = true;
      EXPECT_EQ(cell->text(QAccessible::Description), QStringLiteral("Disconnected"));
    }
  }
  EXPECT_TRUE(heard);
  // Files are never dropped onto a server row.
  const QString file = test::writeFile(home("up.txt"), "x");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file)});
  OutlineDropTarget target;
  target.item = indexOf(sidebar, "Web");
  EXPECT_FALSE(sidebar.dropHandler()->outlineValidateDrop(&data, target));
}

// What the context menu offers, by row, clipboard and selection.
TEST(SidebarViewController, ValidatesTheContextMenuByRowClipboardAndSelection) {
  const QString pinned = mkdir(home("Pinned"));
  const QString other = mkdir(home("Other"));
  pinOnly({pinned, other});
  const QString file = test::writeFile(home("clip.txt"), "x");
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  struct Case {
    QStringList rows;
    bool clipboardHasFiles;
    // expected enabled: cut, copy, paste, unpin, properties
    bool cut, paste, unpin, properties;
  };
  const Case cases[] = {
      {{"Pinned"}, true, true, true, true, true},
      {{"Pinned"}, false, true, false, true, true},
      {{"Recents"}, true, false, false, false, false},
      {{"Trash"}, true, false, false, false, true},
      {{QDir(home()).dirName()}, true, false, true, false, true},
      {{"File System"}, true, false, true, false, true},
      {{"Pinned", "Other"}, true, true, false, false, false},
      {{"Pinned", "Recents"}, true, false, false, false, false},
      {{}, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.rows.join(',') + (c.clipboardHasFiles ? " +clip" : " -clip")).toStdString());
    if (c.clipboardHasFiles)
      FileClipboard::write({Url::fromLocalFile(file)}, false);
    else
      QGuiApplication::clipboard()->clear();
    selectRows(sidebar, c.rows);
    commands.prepareMenu();
    EXPECT_EQ(sidebar.menuAction(Commands::cut)->isEnabled(), c.cut);
    EXPECT_EQ(sidebar.menuAction(Commands::copy)->isEnabled(), c.cut);
    EXPECT_EQ(sidebar.menuAction(Commands::paste)->isEnabled(), c.paste);
    EXPECT_EQ(sidebar.menuAction(Commands::unpinFromQuickAccess)->isEnabled(), c.unpin);
    EXPECT_TRUE(sidebar.menuAction(Commands::unpinFromQuickAccess)->isVisible());
    EXPECT_EQ(sidebar.menuAction(Commands::showProperties)->isEnabled(), c.properties);
    // Not a server, not an ejectable volume.
    for (const CommandId hidden :
         {Commands::connectRemoteFromSidebar, Commands::disconnectRemoteFromSidebar, Commands::ejectSelectedDrive})
      EXPECT_FALSE(sidebar.menuAction(hidden)->isVisible()) << hidden.data();
  }
  // Copy puts the selected place on the clipboard as a file URL; cut marks it.
  selectRows(sidebar, {"Pinned"});
  commands.run(Commands::cut);
  FileClipboard::Contents contents = FileClipboard::read();
  ASSERT_EQ(contents.urls.size(), 1u);
  EXPECT_EQ(contents.urls[0].path(), pinned);
  EXPECT_TRUE(contents.cut);
  commands.run(Commands::copy);
  EXPECT_FALSE(FileClipboard::read().cut);
  // Recents among the rows: nothing is written.
  QGuiApplication::clipboard()->clear();
  selectRows(sidebar, {"Pinned", "Recents"});
  commands.run(Commands::copy);
  EXPECT_TRUE(FileClipboard::read().urls.empty());
}

// The menu opened by a right-click acts on the row under the pointer: a right-click selects nothing
// (that would open the place in the pane), and the selected row elsewhere is not what the user
// pointed at. Right-clicking one of several selected rows acts on all of them.
TEST(SidebarViewController, TheContextMenuActsOnTheRightClickedRowNotTheSelectedOne) {
  const QString letters = mkdir(home("Letters"));
  const QString projects = mkdir(home("Projects"));
  const QString songs = mkdir(home("Songs"));
  const QString file = test::writeFile(home("note.txt"), "n");
  struct Case {
    const char* name;
    QStringList selected;
    const char* clicked;
    CommandId command;
    // What the command did, read after it ran.
    std::function<QString()> result;
    QString expected;
  };
  const auto pinned = [] { return QuickAccessStore::shared().paths().join(','); };
  const auto clipboard = [] {
    QStringList paths;
    for (const Url& url : FileClipboard::read().urls) paths << QDir(QDir::homePath()).relativeFilePath(url.path());
    return paths.join(',');
  };
  const Case cases[] = {
      {"unpin", {"Letters"}, "Projects", Commands::unpinFromQuickAccess, pinned, letters + ',' + songs},
      {"copy", {"Letters"}, "Projects", Commands::copy, clipboard, "Projects"},
      {"cut", {"Letters"}, "Songs", Commands::cut, clipboard, "Songs"},
      {"copy, one of the selected rows", {"Letters", "Songs"}, "Songs", Commands::copy, clipboard, "Letters,Songs"},
      {"paste",
       {"Letters"},
       "Projects",
       Commands::paste,
       [&] {
         test::waitUntil([&] { return QFile::exists(projects + "/note.txt"); });
         return QString("%1 %2").arg(QFile::exists(projects + "/note.txt")).arg(QFile::exists(letters + "/note.txt"));
       },
       "1 0"},
  };
  // A question would mean the command acted on something else: it is answered Cancel and counted.
  AlertAnswers answers(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pinOnly({letters, projects, songs});
    Alert::clearShownForTesting();
    FileClipboard::write({Url::fromLocalFile(file)}, false);
    SidebarViewController sidebar;
    WindowCommands commands(sidebar);
    RecordingDelegate delegate;
    delegate.watch(sidebar);
    sidebar.resize(250, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    selectRows(sidebar, c.selected);
    delegate.reports.clear();

    // A right-click as the window system delivers it: the press, then the menu's own event.
    clickRow(sidebar, rowOf(sidebar, c.clicked), Qt::RightButton);
    QTreeView* view = sidebar.outlineView();
    const QPoint at = view->visualRect(indexOf(sidebar, c.clicked)).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &menuEvent);
    ASSERT_TRUE(sidebar.contextMenu()->isVisible());
    // The selection stays; nothing opens.
    EXPECT_EQ(sidebar.selectedItems().size(), static_cast<size_t>(c.selected.size()));
    EXPECT_TRUE(delegate.reports.empty());
    QAction* entry = sidebar.menuAction(c.command);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    // As a chosen entry runs: the menu closes, then the command runs.
    sidebar.contextMenu()->hide();
    entry->trigger();
    EXPECT_EQ(c.result(), c.expected);
    EXPECT_FALSE(Alert::lastShownForTesting().has_value());
    QTest::qWait(0);
    // Once the menu has done its work, the keys act on the selection again.
    EXPECT_EQ(sidebar.menuItems().size(), static_cast<size_t>(c.selected.size()));
    QDir(projects).remove("note.txt");
  }
}

TEST(SidebarViewController, PasteAnswersEachConflictAsTheUserChose) {
  const QString target = mkdir(home("Target"));
  pinOnly({target});
  struct Case {
    const char* name;
    int button;
    QByteArray expected;  // of Target/a.txt
    bool keptBoth;
  };
  const Case cases[] = {{"Keep Both", 0, "old", true}, {"Skip", 1, "old", false}, {"Replace", 2, "new", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(target).removeRecursively();
    mkdir(target);
    test::writeFile(target + "/a.txt", "old");
    const QString source = test::writeFile(home("src/a.txt"), "new");
    SidebarViewController sidebar;
    WindowCommands commands(sidebar);
    AlertAnswers answers(c.button);
    FileClipboard::write({Url::fromLocalFile(source)}, false);
    selectRows(sidebar, {"Target"});
    commands.run(Commands::paste);
    ASSERT_TRUE(test::waitUntil([&] { return !Alert::shownForTesting().empty(); }));
    const Alert::Record question = Alert::shownForTesting().front();
    EXPECT_EQ(question.messageText, QStringLiteral("File already exists"));
    EXPECT_EQ(question.informativeText, QStringLiteral("An item named \"a.txt\" already exists in this location. "
                                                       "Do you want to replace it?"));
    EXPECT_EQ(question.buttons, (QStringList{"Keep Both", "Skip", "Replace"}));
    EXPECT_EQ(question.checkBoxTitle, QStringLiteral("Apply to all"));
    ASSERT_TRUE(test::waitUntil([&] { return QDir(target).count() == (c.keptBoth ? 4u : 3u); }));
    EXPECT_TRUE(test::waitUntil([&] { return contentsOf(target + "/a.txt") == c.expected; }));
    EXPECT_EQ(contentsOf(source), QByteArray("new"));  // a copy leaves the source
  }

  // Cut, then paste: moved, and the used-up cut leaves the clipboard.
  const QString moved = test::writeFile(home("src/b.txt"), "b");
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  FileClipboard::write({Url::fromLocalFile(moved)}, true);
  selectRows(sidebar, {"Target"});
  commands.run(Commands::paste);
  ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(target + "/b.txt"); }));
  EXPECT_FALSE(QFileInfo::exists(moved));
  EXPECT_TRUE(test::waitUntil([] { return FileClipboard::read().urls.empty(); }));
}

TEST(SidebarViewController, DropsMoveFilesIntoFolderRowsOnly) {
  const QString folder = mkdir(home("Inbox"));
  pinOnly({folder});
  SidebarViewController sidebar;
  const QString file = test::writeFile(home("drop/report.txt"), "r");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file)});

  struct Case {
    const char* onto;  // null: between rows
    bool accepted;
  };
  const Case refused[] = {{"Trash", false}, {"Recents", false}, {"QUICK ACCESS", false}, {nullptr, false}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.onto ? c.onto : "between");
    OutlineDropTarget target;
    if (c.onto)
      target.item = indexOf(sidebar, c.onto);
    else
      target.childIndex = rowOf(sidebar, "Inbox");
    EXPECT_FALSE(sidebar.dropHandler()->outlineValidateDrop(&data, target));
  }
  OutlineDropTarget target;
  target.item = indexOf(sidebar, "Inbox");
  ASSERT_TRUE(sidebar.dropHandler()->outlineValidateDrop(&data, target));
  ASSERT_TRUE(sidebar.dropHandler()->outlineAcceptDrop(&data, target));
  ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(folder + "/report.txt"); }));
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(SidebarViewController, AVolumeMountedInTheTestComesAndGoes) {
  pinOnly({});
  SidebarViewController sidebar;
  TmpfsMount mount(home("Stick 10"));
  if (!mount.mounted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  ASSERT_TRUE(test::waitUntil([&] { return rowOf(sidebar, "Stick 10") >= 0; }));
  TmpfsMount second(home("Stick 9"));
  ASSERT_TRUE(test::waitUntil([&] { return rowOf(sidebar, "Stick 9") >= 0; }));
  // Natural order, between the file system and the Trash.
  EXPECT_EQ(rowOf(sidebar, "Stick 9") + 1, rowOf(sidebar, "Stick 10"));
  EXPECT_LT(rowOf(sidebar, "File System"), rowOf(sidebar, "Stick 9"));
  EXPECT_LT(rowOf(sidebar, "Stick 10"), rowOf(sidebar, "Trash"));
  // A volume is not moved or copied as a whole.
  selectRows(sidebar, {"Stick 9"});
  EXPECT_FALSE(sidebar.commands()->validateCommand(Commands::copy, nullptr));

  // Removed while its folder list is being made: the row goes, nothing waits for it.
  test::run("mkdir", {mount.path + "/inside"});
  auto* model = static_cast<SidebarModel*>(sidebar.outlineView()->model());
  model->fetchMore(indexOf(sidebar, "Stick 10"));
  // Detached at once, as a stick pulled out is: a plain umount fails as busy while the list's
  // reader still has the folder open, which is the moment this case is about.
  ASSERT_EQ(test::run("umount", {"-l", mount.path}), 0);
  mount.mounted = false;
  ASSERT_TRUE(test::waitUntil([&] { return rowOf(sidebar, "Stick 10") < 0; }));
  EXPECT_TRUE(test::waitUntil([&] { return model->loadingItems().isEmpty(); }));
  EXPECT_GE(rowOf(sidebar, "Stick 9"), 0);
}

TEST(SidebarViewController, OddMountPointNamesNeverBreakTheList) {
  pinOnly({});
  SidebarViewController sidebar;
  TmpfsMount newline(home("two\nlines"));
  if (!newline.mounted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  ASSERT_TRUE(test::waitUntil([&] { return rowOf(sidebar, "two\nlines") >= 0; }));
  // A name that is not UTF-8 cannot be named back: it is left out, and the rest still shows.
  const std::string bad = (QFile::encodeName(QDir::homePath()) + "/bad\xff").toStdString();
  ASSERT_EQ(::mkdir(bad.c_str(), 0700), 0);
  struct Unmount {
    std::string path;
    ~Unmount() { (void)std::system(("umount -l '" + path + "' 2>/dev/null").c_str()); }
  } unmount{bad};
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=1m tmpfs '" + bad + "'").c_str()), 0);
  VolumeMonitor::shared().refresh();
  QTest::qWait(50);
  EXPECT_GE(rowOf(sidebar, "two\nlines"), 0);
  EXPECT_EQ(rowOf(sidebar, "Trash"), static_cast<int>(sidebar.items().size()) - 1);
}

// Paste into a row's folder follows its file system going read-only and back, however often the
// commands were checked before: the mount table's changes reach the menu without a new row.
// While the sidebar holds the window's commands, their state (the toolbar's, the keys') follows
// each thing they read at once: the rows chosen, the clipboard, the mount table; no menu has to
// open and no pane has to change for it.
TEST(SidebarViewController, TheWindowsCommandsFollowTheRowsClipboardAndMountsAtOnce) {
  QTemporaryDir outside;  // outside the places whose mounts are listed as volumes: no row comes or goes
  const QString shelf = mkdir(outside.path() + "/Shelf");
  pinOnly({shelf});
  const QString file = test::writeFile(home("clip.txt"), "x");
  QGuiApplication::clipboard()->clear();
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  const auto states = [&] {
    QStringList on;
    for (const CommandId command : {Commands::cut, Commands::paste, Commands::unpinFromQuickAccess,
                                    Commands::showProperties, Commands::emptyTrash})
      if (commands.registry.action(command)->isEnabled()) on << command.name();
    return on.join(u' ').toStdString();
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string enabled;
  };
  const Step steps[] = {
      {"a pinned folder chosen", [&] { selectRows(sidebar, {"Shelf"}); }, "cut: unpinFromQuickAccess: showProperties:"},
      {"files copied", [&] { FileClipboard::write({Url::fromLocalFile(file)}, false); },
       "cut: paste: unpinFromQuickAccess: showProperties:"},
      {"Recents chosen", [&] { selectRows(sidebar, {"Recents"}); }, ""},
      {"the Trash chosen", [&] { selectRows(sidebar, {"Trash"}); }, "showProperties: emptyTrash:"},
      {"the pinned folder again", [&] { selectRows(sidebar, {"Shelf"}); },
       "cut: paste: unpinFromQuickAccess: showProperties:"},
      {"the clipboard emptied", [&] { QGuiApplication::clipboard()->clear(); },
       "cut: unpinFromQuickAccess: showProperties:"},
      {"files copied again", [&] { FileClipboard::write({Url::fromLocalFile(file)}, false); },
       "cut: paste: unpinFromQuickAccess: showProperties:"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(states(), step.enabled);
  }
  // A context menu on another row: the commands act on that row while it is up, and on the chosen
  // rows again once it has closed.
  sidebar.resize(250, 600);
  sidebar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  clickRow(sidebar, rowOf(sidebar, "Recents"), Qt::RightButton);
  commands.prepareMenu();
  EXPECT_EQ(states(), "");
  Q_EMIT sidebar.contextMenu()->aboutToHide();
  QTest::qWait(0);  // the turn of the event loop in which the sidebar forgets the menu's row
  EXPECT_EQ(states(), "cut: paste: unpinFromQuickAccess: showProperties:");
  // The folder's file system turning read-only and back: the mount table's watch tells.
  QAction* paste = commands.registry.action(Commands::paste);
  const ReadOnlyTmpfs readOnly(shelf);
  if (!readOnly.mounted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_TRUE(test::waitUntil([&] { return !paste->isEnabled(); }));
  ASSERT_EQ(test::run("umount", {shelf}), 0);
  EXPECT_TRUE(test::waitUntil([&] { return paste->isEnabled(); }));
}

TEST(SidebarViewController, PasteFollowsTheRowsFileSystemGoingReadOnlyAndBack) {
  QTemporaryDir outside;  // outside the places whose mounts are listed as volumes: no row comes or goes
  const QString shelf = mkdir(outside.path() + "/Shelf");
  pinOnly({shelf});
  FileClipboard::write({Url::fromLocalFile(test::writeFile(home("clip.txt"), "x"))}, false);
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  selectRows(sidebar, {"Shelf"});
  const auto pasteEnabled = [&] {
    commands.prepareMenu();
    return sidebar.menuAction(Commands::paste)->isEnabled();
  };
  ASSERT_TRUE(pasteEnabled());
  ASSERT_TRUE(pasteEnabled());
  const ReadOnlyTmpfs readOnly(shelf);
  if (!readOnly.mounted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_TRUE(test::waitUntil([&] { return !pasteEnabled(); }));
  ASSERT_EQ(test::run("mount", {"-o", "remount,rw", shelf}), 0);
  EXPECT_TRUE(test::waitUntil(pasteEnabled));
  ASSERT_EQ(test::run("mount", {"-o", "remount,ro", shelf}), 0);
  EXPECT_TRUE(test::waitUntil([&] { return !pasteEnabled(); }));
  ASSERT_EQ(test::run("umount", {shelf}), 0);
  EXPECT_TRUE(test::waitUntil(pasteEnabled));
  EXPECT_EQ(rowOf(sidebar, "Shelf"), sidebar.outlineView()->selectionModel()->selectedRows().value(0).row());
}

TEST(SidebarViewController, EjectReportsAFailureAndMovesThePaneOnlyAfterSuccess) {
  pinOnly({});
  struct EjectorGuard {
    ~EjectorGuard() { VolumeMonitor::shared().setEjector(nullptr); }
  } guard;
  auto ejector = std::make_unique<FakeEjector>();
  FakeEjector* fake = ejector.get();
  VolumeMonitor::shared().setEjector(std::move(ejector));
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  RecordingDelegate delegate;
  delegate.watch(sidebar);
  TmpfsMount mount(home("Card"));
  if (!mount.mounted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  fake->ejectable = mount.path;
  ASSERT_TRUE(test::waitUntil([&] { return rowOf(sidebar, "Card") >= 0; }));
  selectRows(sidebar, {"Card"});
  delegate.reports.clear();
  commands.prepareMenu();
  QAction* eject = sidebar.menuAction(Commands::ejectSelectedDrive);
  EXPECT_TRUE(eject->isVisible());
  EXPECT_EQ(eject->text(), QStringLiteral("Eject \u201C") + "Card" + QStringLiteral("\u201D"));

  {
    AlertAnswers answers(0);
    fake->fails = true;
    commands.run(Commands::ejectSelectedDrive);
    ASSERT_TRUE(Alert::lastShownForTesting());
    EXPECT_EQ(Alert::lastShownForTesting()->informativeText,
              QStringLiteral("Could not eject \u201C") + "Card" +
                  QStringLiteral("\u201D.\nIt might be in use by another application."));
    EXPECT_TRUE(delegate.reports.empty());  // the pane stays on the volume
    EXPECT_EQ(sidebar.selectedItem()->url.path(), mount.path);
  }
  fake->fails = false;
  commands.run(Commands::ejectSelectedDrive);
  mount.mounted = false;
  EXPECT_LT(rowOf(sidebar, "Card"), 0);
  ASSERT_EQ(delegate.reports.size(), 1u);
  EXPECT_EQ(delegate.reports[0]->sidebarName, QStringLiteral("Recents"));
  EXPECT_EQ(sidebar.selectedItem()->sidebarName, QStringLiteral("Recents"));

  // The home folder is not ejectable: the item stays hidden.
  selectRows(sidebar, {QDir(home()).dirName()});
  commands.prepareMenu();
  EXPECT_FALSE(eject->isVisible());
}

namespace {

// Dragging or cutting well-known folders asks first; declining leaves everything as it was.
TEST(SidebarViewController, DraggingOrCuttingSpecialFoldersAsksFirst) {
  resetSpecialFolderURLsForTesting();
  const QString documents = mkdir(home("Documents"));
  const QString music = mkdir(home("Music"));
  pinOnly({documents, music});
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  const QModelIndexList rows = {indexOf(sidebar, "Documents"), indexOf(sidebar, "Music")};
  selectRows(sidebar, {"Documents", "Music"});
  QGuiApplication::clipboard()->clear();
  {
    AlertAnswers cancel(1);
    EXPECT_EQ(sidebar.dropHandler()->outlineWriteItems(rows), nullptr);
    commands.run(Commands::cut);
    EXPECT_TRUE(FileClipboard::read().urls.empty());
    ASSERT_EQ(Alert::shownForTesting().size(), 2u);
    EXPECT_EQ(Alert::shownForTesting().front().messageText, QStringLiteral("Modify special folders?"));
  }
  AlertAnswers proceed(0);
  std::unique_ptr<QMimeData> data(sidebar.dropHandler()->outlineWriteItems(rows));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(documents), QUrl::fromLocalFile(music)}));
  EXPECT_EQ(Alert::shownForTesting().size(), 1u);
  resetSpecialFolderURLsForTesting();
}

}  // namespace

// Properties opens Korvale's own information window of the row's folder: no other file manager
// is asked, so it works on a desktop without one.
TEST(SidebarViewController, PropertiesOpensTheInformationWindowOfTheRow) {
  const QString folder = mkdir(home("With \"quotes\" and spaces"));
  pinOnly({folder});
  SidebarViewController sidebar;
  WindowCommands commands(sidebar);
  Workspace::clearRecordedUrlsForTesting();
  Alert::clearShownForTesting();

  selectRows(sidebar, {"With \"quotes\" and spaces"});
  commands.run(Commands::showProperties);
  QList<ItemInfoWindow*> windows = sidebar.findChildren<ItemInfoWindow*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows.front()->path(), folder);
  EXPECT_EQ(windows.front()->valueOf("Kind"), "Folder");
  EXPECT_EQ(Workspace::recordedFileManagerCallsForTesting(), QStringList());
  EXPECT_FALSE(Alert::lastShownForTesting().has_value());
  qDeleteAll(windows);

  // Recents has no properties: nothing opens.
  selectRows(sidebar, {"Recents"});
  commands.run(Commands::showProperties);
  EXPECT_TRUE(sidebar.findChildren<ItemInfoWindow*>().isEmpty());
}

TEST(SidebarViewController, DisclosureTrianglesKeepTheRowsMarginFromTheEdge) {
  const QString projects = mkdir(home("Projects"));
  mkdir(projects + "/alpha");
  pinOnly({projects});
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QPalette original = QApplication::palette();
    if (dark) {
      QPalette palette = original;
      palette.setColor(QPalette::Window, QColor(40, 40, 40));
      palette.setColor(QPalette::Base, QColor(30, 30, 30));
      palette.setColor(QPalette::Text, Qt::white);
      palette.setColor(QPalette::WindowText, Qt::white);
      QApplication::setPalette(palette);
    }
    SidebarViewController sidebar;
    sidebar.resize(250, 500);
    sidebar.show();
    QTreeView* view = sidebar.outlineView();
    const QModelIndex row = indexOf(sidebar, "Projects");
    view->selectionModel()->clearSelection();
    const QRect cell = view->visualRect(row);
    // The row's branch area, from the view's left edge to where the row's own drawing starts.
    const QImage image = view->viewport()->grab(QRect(0, cell.top(), cell.left(), cell.height())).toImage();
    const QColor background = image.pixelColor(0, 0);
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.lightness() - background.lightness()) < 40) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    ASSERT_GE(right, 0) << "no triangle drawn";
    // As far from the edge as the rows' own content is from its cell, and clear of the icon.
    EXPECT_GE(left, ForwardingOutlineView::disclosureInset - 1);
    EXPECT_LT(right, cell.left());
    // Clicking it opens the folder in place.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint((left + right) / 2, cell.center().y()));
    EXPECT_TRUE(view->isExpanded(row));
    QApplication::setPalette(original);
  }
}
