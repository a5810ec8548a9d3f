#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "SyncTestSupport.h"
#include "cloud/CloudRetry.h"
#include "cloud/FakeCloudServer.h"
#include "cloud/StorageRouter.h"
#include "files/seams/RemoteServices.h"
#include "platform/widgets/PlainToolTips.h"
#include "support/AccessibleNames.h"
#include "support/ControlsInReach.h"
#include "support/DrawnContrast.h"
#include "support/MarkupName.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/FolderSyncRowView.h"
#include "sync/FolderSyncToolbarButton.h"
#include "sync/FolderSyncView.h"
#include "sync/SyncEndpointPicker.h"
#include "sync/SyncEntryListModel.h"
#include "sync/SyncRulesSheet.h"
#include "sync/SyncScheduleRow.h"
#include "ui/ElidedLabel.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// An entry's text as the menu shows it: "&" marks a mnemonic, "&&" shows one "&".
QString shownText(const QAction* action) {
  QString shown;
  const QString text = action->text();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && ++i == text.size()) break;
    shown += text[i];
  }
  return shown;
}

QStringList menuTitles(QMenu* menu) {
  QStringList titles;
  for (QAction* action : menu->actions()) titles << (action->isSeparator() ? u"—"_s : shownText(action));
  return titles;
}

QAction* actionNamed(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (shownText(action) == text) return action;
  return nullptr;
}

class FolderSyncViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(left());
    QDir().mkpath(right());
  }
  QString left(const QString& relative = {}) const { return dir.path() + u"/left/"_s + relative; }
  QString right(const QString& relative = {}) const { return dir.path() + u"/right/"_s + relative; }
  // A panel on an engine of two new folders.
  std::unique_ptr<FolderSyncView> panel(FolderSyncEngine& engine) {
    auto view = std::make_unique<FolderSyncView>(&engine);
    view->resize(800, 720);
    view->show();
    return view;
  }
  FolderSyncProfile twoFolders() const {
    return syncProfile(SyncEndpoint::local(dir.path() + u"/left"_s), SyncEndpoint::local(dir.path() + u"/right"_s));
  }
  QTemporaryDir dir;
};

}  // namespace

// Run by OnAScreenOf800x600ThePanelFitsItWithScanAndSyncInReach.
TEST(FolderSyncPanelChild, DISABLED_OpensThePanelAndTellsHowItFits) {
  if (!isChildScenario()) GTEST_SKIP();
  QMainWindow window;
  auto* button = new FolderSyncToolbarButton(&window);
  window.setCentralWidget(button);
  window.show();
  button->togglePopover();
  tellParentHowItFits(button->popover());
}

// The panel is taller than a small screen: it is fitted to it, and none of its controls, the
// Scan button at its foot among them, lies below the screen's edge.
TEST(FolderSyncPanel, OnAScreenOf800x600ThePanelFitsItWithScanAndSyncInReach) {
  EXPECT_EQ(openOnAScreenOf800x600(u"FolderSyncPanelChild.DISABLED_OpensThePanelAndTellsHowItFits"_s).toStdString(),
            "SCREEN 800x600; SIZE 800x600; OUT OF REACH []");
}

TEST_F(FolderSyncViewTest, ANewPanelStartsOnANewProfileOfTheHomeFolderThatCannotBeScanned) {
  QMainWindow window;
  auto* button = new FolderSyncToolbarButton(&window);
  window.setCentralWidget(button);
  window.show();
  button->togglePopover();
  ASSERT_TRUE(button->isPopoverShown());
  FolderSyncView* view = button->view();
  ASSERT_TRUE(view);
  EXPECT_EQ(button->popover()->size(), QSize(800, 720));
  const FolderSyncProfile& profile = view->engine()->profile();
  EXPECT_EQ(profile.name, u"New Sync"_s);
  EXPECT_EQ(profile.leftEndpoint, SyncEndpoint::local(QDir::homePath()));
  EXPECT_EQ(profile.rightEndpoint, profile.leftEndpoint);
  EXPECT_EQ(profile.mode, SyncMode::synchronize);
  EXPECT_TRUE(profile.rules.excludeHiddenFiles);
  EXPECT_EQ(profile.rules.excludePatterns.size(), 6);
  EXPECT_EQ(view->statusLine(), u"Select two folders and click Scan"_s);
  EXPECT_EQ(view->mainContentText(), u"Choose two folders and click Scan to compare them."_s);
  EXPECT_FALSE(view->scanButton()->isEnabled());  // home against home
  EXPECT_EQ(view->modeExplanation(), u"Two-way sync. The newer file wins. Conflicts require manual review."_s);
  view->profilesButton()->menu()->aboutToShow();
  EXPECT_EQ(menuTitles(view->profilesButton()->menu()),
            (QStringList{u"No saved profiles"_s, u"Save Current Profile…"_s}));
  EXPECT_TRUE(FolderSyncProfileStore::shared().profiles.empty());

  // Two presses: closed; the next opening is a new panel on a new profile.
  const QUuid firstID = profile.id;
  button->togglePopover();
  EXPECT_FALSE(button->isPopoverShown());
  button->togglePopover();
  EXPECT_NE(button->view()->engine()->profile().id, firstID);
}

TEST_F(FolderSyncViewTest, ThePopoverStaysOpenUnderItsSheetsAndClosesOnAClickOutside) {
  QMainWindow window;
  auto* outside = new QPushButton(u"Elsewhere"_s);
  window.setCentralWidget(outside);
  auto* button = new FolderSyncToolbarButton(outside);
  window.resize(400, 300);
  window.show();
  button->togglePopover();
  FolderSyncView* view = button->view();
  ASSERT_TRUE(view);

  view->showRulesSheet();
  ASSERT_TRUE(view->rulesSheet() && view->rulesSheet()->isVisible());
  QTest::mouseClick(view->rulesSheet()->hiddenCheckBox(), Qt::LeftButton);
  QTest::mousePress(outside, Qt::LeftButton);  // while the sheet is up, nothing closes the panel
  QTest::mouseRelease(outside, Qt::LeftButton);
  EXPECT_TRUE(button->isPopoverShown());
  EXPECT_FALSE(view->engine()->profile().rules.excludeHiddenFiles);
  QTest::mouseClick(view->rulesSheet()->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !view->rulesSheet(); }));
  EXPECT_TRUE(button->isPopoverShown());

  // The folder chooser of an endpoint, too.
  bool chooserSeen = false;
  QTimer::singleShot(0, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    chooserSeen = chooser && button->isPopoverShown();
    if (chooser) chooser->reject();
  });
  view->leftPicker()->rebuildMenu();
  actionNamed(view->leftPicker()->menu(), u"Choose Local Folder…"_s)->trigger();
  EXPECT_TRUE(chooserSeen);
  EXPECT_TRUE(button->isPopoverShown());
  EXPECT_EQ(view->engine()->profile().leftEndpoint, SyncEndpoint::local(QDir::homePath()));  // cancelled

  QTest::mousePress(outside, Qt::LeftButton);
  EXPECT_FALSE(button->isPopoverShown());
}

// The panel takes the keyboard as it opens, so that its controls are reached with Tab and Escape
// closes it; the keyboard then goes back to where it was in the window behind.
TEST_F(FolderSyncViewTest, ThePanelTakesTheKeyboardAndEscapeClosesIt) {
  QMainWindow window;
  auto* field = new QLineEdit;
  window.setCentralWidget(field);
  auto* button = new FolderSyncToolbarButton(field);
  window.resize(400, 300);
  window.show();
  window.activateWindow();
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QSignalSpy returnsBehind(field, &QLineEdit::returnPressed);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    button->togglePopover();
    ASSERT_TRUE(button->isPopoverShown());
    waitUntil(
        [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == button->popover(); });
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->window(), button->popover()) << focused->metaObject()->className();
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(button->isPopoverShown());
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
  }
  EXPECT_EQ(returnsBehind.count(), 0);
}

// Two local folders of one name read apart: each side shows its folder's path, the home folder as
// "~", and a screen reader hears the same.
TEST_F(FolderSyncViewTest, EachSideShowsItsFoldersPath) {
  const QString home = QDir::homePath();
  QDir().mkpath(home + u"/Work/Projects"_s);
  QDir().mkpath(home + u"/Backup/Projects"_s);
  struct Case {
    QString left, right;
    QString shownLeft, shownRight;
  };
  const Case cases[] = {
      {home + u"/Work/Projects"_s, home + u"/Backup/Projects/"_s, u"~/Work/Projects"_s, u"~/Backup/Projects"_s},
      {dir.path() + u"/left"_s, home, dir.path() + u"/left"_s, u"~"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownLeft.toStdString());
    FolderSyncEngine engine(syncProfile(SyncEndpoint::local(c.left), SyncEndpoint::local(c.right)));
    auto view = panel(engine);
    EXPECT_EQ(view->leftPicker()->shownName(), c.shownLeft);
    EXPECT_EQ(view->rightPicker()->shownName(), c.shownRight);
    EXPECT_EQ(view->leftPicker()->accessibleName(), u"Left: "_s + c.shownLeft);
    EXPECT_EQ(view->rightPicker()->accessibleName(), u"Right: "_s + c.shownRight);
  }
}

TEST_F(FolderSyncViewTest, TheEndpointMenusOfferServersAndTheDrivesWithATokenOnly) {
  TestRemoteServices servers;
  RemoteServerInfo named;
  named.id = QUuid::createUuid();
  named.displayName = u"R&D Web"_s;
  named.host = u"web.example.com"_s;
  named.remotePath = u"/srv"_s;
  RemoteServerInfo unnamed;
  unnamed.id = QUuid::createUuid();
  unnamed.host = u"files.example.com"_s;
  RemoteServices::install(&servers);
  StorageRouter::installAsCloudServices();
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  SyncEndpointPicker* picker = view->rightPicker();

  picker->rebuildMenu();
  EXPECT_EQ(menuTitles(picker->menu()), QStringList{u"Choose Local Folder…"_s});

  servers.servers = {named, unnamed};
  auto oneDrive = std::make_unique<SignedInAccount>(CloudProvider::oneDrive);
  picker->rebuildMenu();
  EXPECT_EQ(menuTitles(picker->menu()),
            (QStringList{u"Choose Local Folder…"_s, u"—"_s, u"Remote Server"_s, u"OneDrive"_s}));
  QMenu* serverMenu = actionNamed(picker->menu(), u"Remote Server"_s)->menu();
  EXPECT_EQ(menuTitles(serverMenu), (QStringList{u"R&D Web"_s, u"files.example.com"_s}));
  // Each server as each drive: the folder it opens at, or one the user walks to.
  QMenu* unnamedMenu = actionNamed(serverMenu, u"files.example.com"_s)->menu();
  ASSERT_TRUE(unnamedMenu);
  EXPECT_EQ(menuTitles(unnamedMenu), (QStringList{u"Start Folder"_s, u"Browse Folders…"_s}));
  EXPECT_FALSE(actionNamed(unnamedMenu, u"Browse Folders…"_s)->isEnabled());  // a share, not browsed here
  actionNamed(unnamedMenu, u"Start Folder"_s)->trigger();
  EXPECT_EQ(engine.profile().rightEndpoint, SyncEndpoint::remote(unnamed.id, QString()));
  // A connection without a path of its own starts at the login's folder, "~".
  EXPECT_EQ(picker->accessibleName(), u"Right: files.example.com: ~"_s);
  actionNamed(actionNamed(serverMenu, u"R&D Web"_s)->menu(), u"Start Folder"_s)->trigger();
  EXPECT_EQ(picker->accessibleName(), u"Right: R&D Web: /srv"_s);

  SignedInAccount google(CloudProvider::googleDrive);
  picker->rebuildMenu();
  EXPECT_EQ(menuTitles(picker->menu()), (QStringList{u"Choose Local Folder…"_s, u"—"_s, u"Remote Server"_s, u"—"_s,
                                                     u"Google Drive"_s, u"OneDrive"_s}));
  QMenu* drive = actionNamed(picker->menu(), u"Google Drive"_s)->menu();
  EXPECT_EQ(menuTitles(drive), (QStringList{u"Root Folder"_s, u"Browse Folders…"_s}));
  actionNamed(drive, u"Root Folder"_s)->trigger();
  EXPECT_EQ(engine.profile().rightEndpoint, SyncEndpoint::cloud(CloudProvider::googleDrive, google.id, u"root"_s));
  EXPECT_EQ(picker->accessibleName(), u"Right: Google Drive"_s);
  oneDrive.reset();
  RemoteServices::install(nullptr);
}

TEST_F(FolderSyncViewTest, ANewProfileStartsFromThePanesFoldersAndAStoredOneStaysAsStored) {
  QMainWindow window;
  auto* button = new FolderSyncToolbarButton(&window);
  const QString home = QDir::homePath();
  const QUuid server = QUuid::createUuid();
  const SyncEndpoint leftFolder = SyncEndpoint::local(dir.path() + u"/left"_s);
  SyncEndpoint reports = SyncEndpoint::cloud(CloudProvider::googleDrive, u"me@example.com"_s, u"g000001"_s);
  reports.shownPath = u"Reports"_s;
  struct Case {
    const char* name;
    std::optional<SyncEndpoint> left, right;  // what the panes show (nullopt: no folder)
    SyncEndpoint expectedLeft, expectedRight;
    QString leftShown;  // what the left picker shows (empty: not looked at)
    bool scans;         // Scan is offered
  };
  const Case cases[] = {
      {"two folders", leftFolder, SyncEndpoint::local(dir.path() + u"/right"_s), leftFolder,
       SyncEndpoint::local(dir.path() + u"/right"_s), QString(), true},
      {"the left pane on a server", SyncEndpoint::remote(server, u"/srv/site"_s), leftFolder,
       SyncEndpoint::remote(server, u"/srv/site"_s), leftFolder, u"Unknown server: /srv/site"_s, true},
      {"the left pane on a drive", reports, leftFolder, reports, leftFolder, u"Google Drive › Reports"_s, true},
      {"the left pane on a folder no sync takes", SyncEndpoint::none(), leftFolder, SyncEndpoint::none(), leftFolder,
       u"Choose a Folder"_s, false},
      {"a pane without a folder", std::nullopt, leftFolder, SyncEndpoint::local(home), leftFolder, u"~"_s, true},
  };
  window.setCentralWidget(button);
  window.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    button->paneEndpoints = [&c] { return FolderSyncToolbarButton::PaneSides{c.left, c.right}; };
    button->togglePopover();
    ASSERT_TRUE(button->view());
    const FolderSyncProfile& profile = button->view()->engine()->profile();
    EXPECT_EQ(profile.name, u"New Sync"_s);
    EXPECT_EQ(profile.leftEndpoint, c.expectedLeft);
    EXPECT_EQ(profile.leftEndpoint.shownPath, c.expectedLeft.shownPath);
    EXPECT_EQ(profile.rightEndpoint, c.expectedRight);
    if (!c.leftShown.isEmpty()) {
      EXPECT_EQ(button->view()->leftPicker()->shownName(), c.leftShown);
    }
    EXPECT_EQ(button->view()->scanButton()->isEnabled(), c.scans);
    button->togglePopover();
  }
  // A stored profile is what the panel opens on, whatever the panes show.
  FolderSyncProfile stored = twoFolders();
  stored.leftEndpoint = SyncEndpoint::local(home);
  FolderSyncProfileStore::shared().profiles = {stored};
  button->togglePopover();
  ASSERT_TRUE(button->view());
  EXPECT_EQ(button->view()->engine()->profile().id, stored.id);
  EXPECT_EQ(button->view()->engine()->profile().leftEndpoint, SyncEndpoint::local(home));
  FolderSyncProfileStore::shared().profiles.clear();
}

TEST_F(FolderSyncViewTest, ThePreviewCountsItsActionsAndATapCyclesAnEntry) {
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) writeFile(left(QLatin1String(name)), "x");
  for (const char* name : {"same-a.txt", "same-b.txt"}) {
    writeFile(left(QLatin1String(name)), "s");
    writeFile(right(QLatin1String(name)), "s");
    ASSERT_TRUE(setModified(right(QLatin1String(name)), QFileInfo(left(QLatin1String(name))).lastModified()));
  }
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  ASSERT_TRUE(view->scanButton()->isEnabled());
  QTest::mouseClick(view->scanButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::preview));
  EXPECT_EQ(view->statusLine(), u"Preview — click a row to change its action"_s);
  EXPECT_EQ(view->summaryTexts(), (QStringList{u"3 →"_s, u"2 skip"_s, u"5 items total"_s}));
  EXPECT_EQ(view->syncButton()->text(), u"Sync 3 Items"_s);
  EXPECT_TRUE(view->scanAgainButton()->isVisible());
  EXPECT_FALSE(view->scanButton()->isVisible());

  const int skipRow = 3;  // same-a.txt
  ASSERT_EQ(engine.entries()[skipRow].relativePath, u"same-a.txt"_s);
  const QRect rowRect = view->entryList()->visualRect(view->entryList()->model()->index(skipRow, 0));
  QStringList counts;
  for (SyncAction expected : {SyncAction::copyLeftToRight, SyncAction::copyRightToLeft, SyncAction::skip}) {
    QTest::mouseClick(view->entryList()->viewport(), Qt::LeftButton, {}, rowRect.center());
    EXPECT_EQ(engine.entries()[skipRow].action, expected);
    counts << view->syncButton()->text();
  }
  EXPECT_EQ(counts, (QStringList{u"Sync 4 Items"_s, u"Sync 4 Items"_s, u"Sync 3 Items"_s}));
  EXPECT_EQ(FolderSyncView::nextAction(SyncAction::deleteOnLeft), SyncAction::skip);
  EXPECT_EQ(FolderSyncView::nextAction(SyncAction::conflict), SyncAction::copyLeftToRight);

  QTest::mouseClick(view->syncButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::completed));
  EXPECT_EQ(view->statusLine(), u"Sync completed"_s);
  EXPECT_TRUE(view->scanAgainButton()->isDefault());
  // After the run a tap changes nothing.
  QTest::mouseClick(view->entryList()->viewport(), Qt::LeftButton, {}, rowRect.center());
  EXPECT_EQ(engine.entries()[skipRow].action, SyncAction::skip);
  EXPECT_EQ(view->entryList()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
            u"Done, 1.txt, left 1 byte, right —"_s);
}

// The green "Done" of a synced row and the orange note of a mirror read at 4.5:1, light and dark.
TEST_F(FolderSyncViewTest, TheGreenDoneAndTheOrangeNoteRead) {
  writeFile(left(u"1.txt"_s), "x");
  const QPalette before = QApplication::palette();
  for (const test::ThemeLook& look : test::lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    QDir(right()).removeRecursively();  // the file to sync again
    QDir().mkpath(right());
    FolderSyncProfile profile = twoFolders();
    profile.mode = SyncMode::mirrorLeftToRight;
    FolderSyncEngine engine(profile);
    auto view = panel(engine);
    ElidedLabel* note = nullptr;
    for (ElidedLabel* label : view->findChildren<ElidedLabel*>())
      if (label->text() == view->modeExplanation()) note = label;
    ASSERT_TRUE(note);
    EXPECT_GE(test::blendedContrast(note->palette().color(QPalette::WindowText), look.palette.color(QPalette::Window)),
              4.5);

    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::preview));
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::completed));
    const QModelIndex row = view->entryList()->model()->index(0, 0);
    ASSERT_EQ(SyncEntryListModel::statusText(engine.entries()[0]), u"Done"_s);
    // The row as the list draws it, in a font large enough that the glyphs' stems show the text's
    // own colour rather than only its blend with the background at their edges.
    QStyleOptionViewItem option;
    option.initFrom(view->entryList());
    option.palette = look.palette;
    option.font.setPointSize(24);
    option.rect = QRect(0, 0, 700, 60);
    option.state = QStyle::State_Enabled;
    QImage drawn(option.rect.size(), QImage::Format_RGB32);
    drawn.fill(look.palette.color(QPalette::Base));
    {
      QPainter painter(&drawn);
      view->entryList()->itemDelegate()->paint(&painter, option, row);
    }
    // The status cell: its symbol and "Done", both in the tint; the text stands out most.
    const QRect status(0, 0, FolderSyncRowView::kHorizontalPadding + FolderSyncRowView::kActionWidth, 60);
    EXPECT_GE(test::drawnContrast(drawn, status), 4.5);
  }
  QApplication::setPalette(before);
}

// A skipped row steps back and still reads, as the list draws it at its own size, light and dark: its
// action, name, sizes and dates at 4.5:1 (the whole row was drawn at 40 % opacity, 2.2 to 3.2:1),
// while its symbols fade.
TEST_F(FolderSyncViewTest, SkippedRowsAndTheirDatesRead) {
  writeFile(left(u"same.txt"_s), "s");
  writeFile(right(u"same.txt"_s), "s");
  ASSERT_TRUE(setModified(right(u"same.txt"_s), QFileInfo(left(u"same.txt"_s)).lastModified()));
  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  for (const test::ThemeLook& look : test::lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    FolderSyncEngine engine(twoFolders());
    auto view = panel(engine);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(scanToPreview(engine));
    ASSERT_EQ(engine.entries().size(), 1u);
    ASSERT_EQ(engine.entries()[0].action, SyncAction::skip);
    QListView* list = view->entryList();
    list->selectionModel()->clearSelection();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const QImage drawn = test::grabbedInWindow(list->viewport());
    // The cells as the row lays them out (see FolderSyncRowView).
    const QRect inner =
        row.adjusted(FolderSyncRowView::kHorizontalPadding, 2, -FolderSyncRowView::kHorizontalPadding, -2);
    const int side = FolderSyncRowView::sideWidth(list->font());
    const int nameWidth =
        std::max(FolderSyncRowView::kNameMinimumWidth, inner.width() - FolderSyncRowView::kActionWidth - 2 * side);
    const QRect action(inner.left() + 16, inner.top(), FolderSyncRowView::kActionWidth - 16, inner.height());
    const QRect name(inner.left() + FolderSyncRowView::kActionWidth + 22, inner.top(), nameWidth - 22, inner.height());
    const int sides = inner.left() + FolderSyncRowView::kActionWidth + nameWidth;
    const int half = inner.height() / 2;
    const struct {
      const char* what;
      QRect area;
    } cells[] = {
        {"action", action},
        {"name", name},
        {"left size", QRect(sides, inner.top(), side, half)},
        {"left date", QRect(sides, inner.top() + half, side, inner.height() - half)},
        {"right size", QRect(sides + side, inner.top(), side, half)},
        {"right date", QRect(sides + side, inner.top() + half, side, inner.height() - half)},
    };
    for (const auto& cell : cells) EXPECT_GE(test::drawnContrast(drawn, cell.area), 4.5) << cell.what;
  }
}

// Each side's date is shown whole under its own column's title, apart from the other side's, also
// after the font grows and in a locale of long dates ("28 Sep 2000 20:58:58"): in a 12-point font
// the two dates ran into each other.
TEST_F(FolderSyncViewTest, TheTwoSidesDatesStandApartUnderTheirTitlesInALargerFont) {
  writeFile(left(u"same.txt"_s), "s");
  writeFile(right(u"same.txt"_s), "s");
  ASSERT_TRUE(setModified(right(u"same.txt"_s), QFileInfo(left(u"same.txt"_s)).lastModified()));
  const QLocale locale;
  const auto restore = qScopeGuard([&] { QLocale::setDefault(locale); });
  QLocale::setDefault(QLocale::c());
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  ASSERT_TRUE(scanToPreview(engine));
  // The font the user chose, reaching the panel after it was built.
  QFont larger = view->font();
  larger.setPointSize(12);
  view->setFont(larger);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QListView* list = view->entryList();
  list->selectionModel()->clearSelection();
  // The column header's titles, by the "Action" they stand beside.
  const auto title = [&](const QString& text) -> QLabel* {
    for (QLabel* label : view->findChildren<QLabel*>())
      if (label->text() == u"Action"_s)
        for (QLabel* sibling : label->parentWidget()->findChildren<QLabel*>())
          if (sibling->text() == text) return sibling;
    return nullptr;
  };
  QLabel* leftTitle = title(u"Left"_s);
  QLabel* rightTitle = title(u"Right"_s);
  ASSERT_TRUE(leftTitle && rightTitle);
  const int origin = list->viewport()->mapToGlobal(QPoint(0, 0)).x();
  const int leftEnd = leftTitle->mapToGlobal(QPoint(leftTitle->width(), 0)).x() - origin;  // past its last pixel
  const int rightStart = rightTitle->mapToGlobal(QPoint(0, 0)).x() - origin;
  const int rightEnd = rightTitle->mapToGlobal(QPoint(rightTitle->width(), 0)).x() - origin;
  ASSERT_EQ(leftEnd, rightStart);

  // The columns of the row's date line that hold a drawn pixel.
  const QImage drawn = test::grabbedInWindow(list->viewport());
  const QRect row = list->visualRect(list->model()->index(0, 0));
  const QColor base = list->palette().color(QPalette::Base);
  const auto inked = [&](int x) {
    for (int y = row.center().y() + 1; y < row.bottom() - 1; ++y)
      if (contrastRatio(QColor::fromRgb(drawn.pixel(x, y)), base) > 1.5) return true;
    return false;
  };
  const auto inkedBetween = [&](int from, int to) {
    for (int x = std::max(0, from); x < std::min(to, drawn.width()); ++x)
      if (inked(x)) return true;
    return false;
  };
  EXPECT_TRUE(inkedBetween(leftEnd - 4, leftEnd)) << "the left date ends under the end of its title";
  EXPECT_FALSE(inkedBetween(rightStart, rightStart + 6)) << "a gap before the right date";
  EXPECT_TRUE(inkedBetween(rightEnd - 4, rightEnd)) << "the right date ends under the end of its title";
  EXPECT_FALSE(inkedBetween(rightEnd, drawn.width())) << "nothing past the right title";
}

// A screen reader meets no unnamed button or picture in the panel, before a scan (the header's
// and the empty list's symbols) and in a preview (the symbols of the counts).
TEST_F(FolderSyncViewTest, EveryButtonAndPictureHasANameForAScreenReader) {
  writeFile(left(u"1.txt"_s), "x");
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  const auto expectAllNamed = [&](int atLeast) {
    int met = 0;
    const QStringList unnamed = unnamedControls(view.get(), &met);
    EXPECT_GE(met, atLeast);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u", "_s).toStdString();
  };
  {
    SCOPED_TRACE("before a scan");
    expectAllNamed(8);
  }
  QTest::mouseClick(view->scanButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::preview));
  {
    SCOPED_TRACE("preview");
    expectAllNamed(8);
  }
}

TEST_F(FolderSyncViewTest, TheScheduleToggleStoresTheProfileAtOnce) {
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  SyncScheduleRow* schedule = view->scheduleRow();
  EXPECT_EQ(schedule->nextRunText(), u"Run sync automatically on a schedule"_s);
  EXPECT_FALSE(schedule->frequencyPicker()->isVisible());
  QTest::mouseClick(schedule->toggle(), Qt::LeftButton);
  const std::optional<FolderSyncProfile> stored = FolderSyncProfileStore::shared().profile(engine.profile().id);
  ASSERT_TRUE(stored && stored->schedule);
  EXPECT_TRUE(stored->schedule->isEnabled);
  EXPECT_EQ(stored->schedule->frequency, SyncSchedule::Frequency::everyDay);
  EXPECT_NEAR(static_cast<double>(QDateTime::currentDateTimeUtc().secsTo(*stored->schedule->nextRunDate)), 86400, 5);
  EXPECT_TRUE(schedule->frequencyPicker()->isVisible());
  EXPECT_EQ(schedule->frequencyPicker()->currentText(), u"Every Day"_s);
  const QString next = schedule->nextRunText();  // a day ahead, give or take the moments since
  EXPECT_TRUE(next == u"Next: in 1 day"_s || next == u"Next: in 23 hours"_s) << next.toStdString();

  schedule->setFrequencyIndex(0);  // Every Hour
  EXPECT_EQ(FolderSyncProfileStore::shared().profile(engine.profile().id)->schedule->frequency,
            SyncSchedule::Frequency::everyHour);
  const QDateTime nextRun = *engine.profile().schedule->nextRunDate;
  QTest::mouseClick(schedule->toggle(), Qt::LeftButton);  // off: only the flag changes
  EXPECT_FALSE(FolderSyncProfileStore::shared().profile(engine.profile().id)->schedule->isEnabled);
  EXPECT_EQ(engine.profile().schedule->nextRunDate, nextRun);
  // A scheduled run reads the store: the mode and the rules shown reach it at once, the schedule
  // as it was.
  view->modePicker()->setCurrentIndex(0);
  Q_EMIT view->modePicker()->activated(0);
  EXPECT_EQ(engine.profile().mode, SyncMode::mirrorLeftToRight);
  std::optional<FolderSyncProfile> now = FolderSyncProfileStore::shared().profile(engine.profile().id);
  EXPECT_EQ(now->mode, SyncMode::mirrorLeftToRight);
  EXPECT_EQ(now->schedule->nextRunDate, nextRun);
  EXPECT_EQ(view->modeExplanation(), u"Right becomes identical to left. Files only on the right are deleted."_s);
  view->showRulesSheet();
  ASSERT_TRUE(view->rulesSheet());
  const bool hidden = engine.profile().rules.excludeHiddenFiles;
  QTest::mouseClick(view->rulesSheet()->hiddenCheckBox(), Qt::LeftButton);
  EXPECT_EQ(FolderSyncProfileStore::shared().profile(engine.profile().id)->rules.excludeHiddenFiles, !hidden);
  EXPECT_EQ(FolderSyncProfileStore::shared().profile(engine.profile().id)->rules, engine.profile().rules);
}

TEST_F(FolderSyncViewTest, ProfilesAreSavedAsNamedCopiesAndDeleted) {
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  view->showSaveSheet();
  ASSERT_TRUE(view->saveSheet());
  view->saveNameField()->setText(u"  \t "_s);
  EXPECT_FALSE(view->saveSheetSaveButton()->isEnabled());
  QTest::keyClick(view->saveNameField(), Qt::Key_Return);  // no name: Return saves nothing
  EXPECT_TRUE(FolderSyncProfileStore::shared().profiles.empty());
  ASSERT_TRUE(view->saveSheet());
  view->saveNameField()->setText(u"  Photos & Films  "_s);
  QTest::keyClick(view->saveNameField(), Qt::Key_Return);  // Return saves, as Save does
  ASSERT_EQ(FolderSyncProfileStore::shared().profiles.size(), 1u);
  EXPECT_FALSE(view->saveSheet() && view->saveSheet()->isVisible());
  const FolderSyncProfile saved = FolderSyncProfileStore::shared().profiles[0];
  EXPECT_EQ(saved.name, u"  Photos & Films  "_s);
  EXPECT_NE(saved.id, engine.profile().id);
  EXPECT_FALSE(saved.schedule.has_value());
  view->profilesButton()->menu()->aboutToShow();
  EXPECT_EQ(menuTitles(view->profilesButton()->menu()),
            (QStringList{u"  Photos & Films  "_s, u"—"_s, u"Save Current Profile…"_s,
                         u"Delete \"\u2068  Photos & Films  \u2069\""_s}));
  view->deleteSelectedProfile();
  EXPECT_TRUE(FolderSyncProfileStore::shared().profiles.empty());
  EXPECT_FALSE(view->selectedProfile().has_value());
}

TEST_F(FolderSyncViewTest, TheRulesSheetEditsTheProfileAndDropsAShownPreview) {
  writeFile(left(u"a.txt"_s), "a");
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  ASSERT_TRUE(scanToPreview(engine));
  view->showRulesSheet();
  SyncRulesSheet* sheet = view->rulesSheet();
  ASSERT_TRUE(sheet);
  sheet->patternField()->setText(u"   "_s);
  EXPECT_FALSE(sheet->addButton()->isEnabled());
  sheet->patternField()->setText(u"  *.tmp\t"_s);
  QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
  EXPECT_TRUE(sheet->patternField()->text().isEmpty());
  EXPECT_TRUE(engine.profile().rules.excludePatterns.contains(u"*.tmp"_s));
  EXPECT_TRUE(engine.phase().is(SyncPhase::Kind::idle));  // the preview went with the change
  const qsizetype count = engine.profile().rules.excludePatterns.size();
  sheet->patternField()->setText(u"*.tmp"_s);
  sheet->addPattern();
  EXPECT_EQ(engine.profile().rules.excludePatterns.size(), count);
  sheet->patternField()->setText(u"*.TMP"_s);
  sheet->addPattern();
  EXPECT_EQ(engine.profile().rules.excludePatterns.size(), count + 1);
  sheet->removePattern(u"*.tmp"_s);
  EXPECT_FALSE(engine.profile().rules.excludePatterns.contains(u"*.tmp"_s));
  sheet->sizePicker()->setCurrentIndex(2);
  Q_EMIT sheet->sizePicker()->activated(2);
  EXPECT_EQ(engine.profile().rules.maxFileSizeBytes, 524288000);
  sheet->sizePicker()->setCurrentIndex(0);
  Q_EMIT sheet->sizePicker()->activated(0);
  EXPECT_EQ(engine.profile().rules.maxFileSizeBytes, std::nullopt);
}

TEST_F(FolderSyncViewTest, AFailedScanShowsItsMessage) {
  FolderSyncProfile missing = twoFolders();
  missing.leftEndpoint = SyncEndpoint::local(dir.path() + u"/nowhere"_s);
  FolderSyncEngine engine(missing);
  auto view = panel(engine);
  QTest::mouseClick(view->scanButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::failed));
  EXPECT_TRUE(view->statusLine().startsWith(u"Error: Cannot read source: "_s));
  EXPECT_EQ(view->mainContentText(), engine.phase().message);
  EXPECT_TRUE(view->scanButton()->isVisible());
}

// A folder and a pattern named like markup are shown as they are: in the failure that names the
// folder, and in the list of rules.
TEST_F(FolderSyncViewTest, NamesLikeMarkupAreShownAsTheyAre) {
  FolderSyncProfile missing = twoFolders();
  missing.leftEndpoint = SyncEndpoint::local(dir.path() + u"/"_s + kMarkupName);
  FolderSyncEngine engine(missing);
  auto view = panel(engine);
  QTest::mouseClick(view->scanButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::failed));
  ASSERT_TRUE(view->mainContentText().contains(kMarkupName)) << view->mainContentText().toStdString();
  EXPECT_EQ(redPixels(view.get()), 0);

  view->showRulesSheet();
  SyncRulesSheet* sheet = view->rulesSheet();
  ASSERT_TRUE(sheet);
  sheet->patternField()->setText(kMarkupName);
  QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
  ASSERT_TRUE(engine.profile().rules.excludePatterns.contains(kMarkupName));
  QLabel* rule = nullptr;
  for (QLabel* label : sheet->findChildren<QLabel*>())
    if (label->text() == kMarkupName) rule = label;
  ASSERT_TRUE(rule);
  EXPECT_EQ(redPixels(rule), 0);  // the row's own Remove button is red
  sheet->close();

  // A row's tooltip names its file as the file is named.
  PlainToolTips::install(qApp);
  writeFile(left(kMarkupName), "x");
  FolderSyncEngine scanned(twoFolders());
  auto preview = panel(scanned);
  QTest::mouseClick(preview->scanButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForPhase(scanned, SyncPhase::Kind::preview));
  const QModelIndex row = preview->entryList()->model()->index(0, 0);
  ASSERT_EQ(row.data(Qt::ToolTipRole).toString(), kMarkupName);
  QWidget* tip = shownToolTip(preview->entryList(), row);
  ASSERT_TRUE(tip);
  EXPECT_EQ(redPixels(tip), 0);
}

TEST_F(FolderSyncViewTest, TheCloudFolderPickerWalksTheDrivesFolders) {
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  server.enableDrives();
  StorageRouter::installAsCloudServices();
  SignedInAccount account(CloudProvider::googleDrive);
  const QString photos = server.put(u"gdrive"_s, u"Photos"_s, {}, true);
  const QString year = server.put(u"gdrive"_s, u"Photos/2024"_s, {}, true);
  server.put(u"gdrive"_s, u"Photos/2024/img.jpg"_s, "jpg");
  server.put(u"gdrive"_s, u"notes.txt"_s, "n");

  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  view->rightPicker()->rebuildMenu();
  QMenu* drive = actionNamed(view->rightPicker()->menu(), u"Google Drive"_s)->menu();
  actionNamed(drive, u"Browse Folders…"_s)->trigger();
  CloudFolderPickerSheet* sheet = view->cloudPicker();
  ASSERT_TRUE(sheet && sheet->isVisible());
  EXPECT_EQ(sheet->pathText(), u"Root"_s);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
  ASSERT_EQ(sheet->folderList()->count(), 1);  // folders only
  EXPECT_EQ(sheet->folderList()->item(0)->text(), u"Photos"_s);
  EXPECT_FALSE(sheet->backButton()->isVisible());
  sheet->openFolder(0);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
  sheet->openFolder(0);
  EXPECT_EQ(sheet->pathText(), u"Photos › 2024"_s);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
  EXPECT_EQ(sheet->bodyText(), u"No sub-folders"_s);
  EXPECT_TRUE(sheet->backButton()->isVisible());
  EXPECT_EQ(engine.profile().rightEndpoint, SyncEndpoint::local(dir.path() + u"/right"_s));  // nothing chosen yet
  QTest::mouseClick(sheet->selectButton(), Qt::LeftButton);
  EXPECT_EQ(engine.profile().rightEndpoint, SyncEndpoint::cloud(CloudProvider::googleDrive, account.id, year));
  // The button names the folder by the names walked to it, not by its id, also once stored.
  EXPECT_EQ(view->rightPicker()->accessibleName(), u"Right: Google Drive › Photos › 2024"_s);
  EXPECT_EQ(SyncEndpoint::fromJson(engine.profile().rightEndpoint.toJson())->displayName(),
            u"Google Drive › Photos › 2024"_s);
  (void)photos;

  // A listing that still fails after the client's own retries shows why, and Retry lists again.
  server.script(
      once(rule(u"GET"_s, u"/drive/v3/files"_s, 500, QJsonObject{{u"error"_s, u"busy"_s}}), CloudRetry::kMaxTries));
  actionNamed(drive, u"Browse Folders…"_s)->trigger();
  ASSERT_TRUE(waitUntil([&] { return view->cloudPicker() && view->cloudPicker()->errorMessage().has_value(); }));
  QTest::mouseClick(view->cloudPicker()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !view->cloudPicker()->isLoading(); }));
  EXPECT_FALSE(view->cloudPicker()->errorMessage().has_value());
  EXPECT_EQ(view->cloudPicker()->folderList()->count(), 1);
  QTest::mouseClick(view->cloudPicker()->cancelButton(), Qt::LeftButton);

  // A drive no client serves.
  CloudPickerConfig mock;
  mock.provider = CloudProvider::mockCloud;
  mock.accountID = u"user"_s;
  CloudFolderPickerSheet unavailable(mock);
  EXPECT_EQ(unavailable.errorMessage(), u"Cloud provider not available. Please log in first."_s);
}

// A folder that leads out of the user's own files (a Drive shortcut to a colleague's folder, a
// folder another person shares on OneDrive) shows in the drive's folder picker with why, but is
// neither entered nor chosen: a mirror into it would delete its owner's files.
TEST_F(FolderSyncViewTest, TheCloudFolderPickerNeverEntersAnotherPersonsFolder) {
  FakeCloudServer& server = FakeCloudServer::shared();
  struct Case {
    CloudProvider provider;
    QString menu;
    QString link;  // the row of the link, as the picker shows it
  };
  const Case cases[] = {
      {CloudProvider::googleDrive, u"Google Drive"_s, u"Linked \u2014 a Drive shortcut: not synced"_s},
      {CloudProvider::oneDrive, u"OneDrive"_s, u"Team \u2014 a shared folder: not synced"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu.toStdString());
    server.reset();
    server.enableDrives();
    StorageRouter::installAsCloudServices();
    SignedInAccount account(c.provider);
    if (c.provider == CloudProvider::googleDrive) {
      server.put(u"gdrive"_s, u"Mine/notes.txt"_s, "mine");
      server.put(u"gdrive"_s, u"Colleague/Folder/report.txt"_s, "theirs");
      server.put(QJsonObject{
          {u"service"_s, u"gdrive"_s}, {u"path"_s, u"Linked/"_s}, {u"shortcut_to"_s, u"Colleague/Folder/"_s}});
    } else {
      server.put(u"onedrive"_s, u"Mine/notes.txt"_s, "mine");
      server.put(QJsonObject{{u"service"_s, u"onedrive"_s},
                             {u"path"_s, u"Team/plan.txt"_s},
                             {u"content_base64"_s, QString::fromLatin1(QByteArray("theirs").toBase64())},
                             {u"shared"_s, true}});
    }
    FolderSyncEngine engine(twoFolders());
    auto view = panel(engine);
    view->rightPicker()->rebuildMenu();
    actionNamed(actionNamed(view->rightPicker()->menu(), c.menu)->menu(), u"Browse Folders…"_s)->trigger();
    CloudFolderPickerSheet* sheet = view->cloudPicker();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
    QListWidgetItem* mine = nullptr;
    QListWidgetItem* link = nullptr;
    for (int row = 0; row < sheet->folderList()->count(); ++row) {
      QListWidgetItem* item = sheet->folderList()->item(row);
      if (item->text() == u"Mine"_s) mine = item;
      if (item->text() == c.link) link = item;
    }
    ASSERT_TRUE(mine);
    ASSERT_TRUE(link) << "no row reads " << c.link.toStdString();
    EXPECT_TRUE(mine->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(link->flags() & Qt::ItemIsEnabled);
    // A click on it, as on any folder, does not go in.
    QListWidget* list = sheet->folderList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(link).center());
    sheet->openFolder(list->row(link));
    EXPECT_FALSE(sheet->isLoading());
    EXPECT_EQ(sheet->pathText(), u"Root"_s);
    // The user's own folder still opens.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(mine).center());
    EXPECT_EQ(sheet->pathText(), u"Mine"_s);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
  }
  server.disableDrives();
}

// The drive answers a listing after the user closed the picker that asked for it: nothing is
// shown, and nothing of the closed picker is touched.
TEST_F(FolderSyncViewTest, APickerClosedWhileItListsIsLeftInPeace) {
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  server.enableDrives();
  StorageRouter::installAsCloudServices();
  SignedInAccount account(CloudProvider::googleDrive);
  server.put(u"gdrive"_s, u"Photos/img.jpg"_s, "jpg");
  server.script(QJsonArray{QJsonObject{{u"method"_s, u"GET"_s},
                                       {u"path"_s, u"/drive/v3/files"_s},
                                       {u"pace_only"_s, true},
                                       {u"answer_delay"_s, 0.5},
                                       {u"status"_s, 200}}});
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  view->rightPicker()->rebuildMenu();
  actionNamed(actionNamed(view->rightPicker()->menu(), u"Google Drive"_s)->menu(), u"Browse Folders…"_s)->trigger();
  QPointer<CloudFolderPickerSheet> sheet = view->cloudPicker();
  ASSERT_TRUE(sheet && sheet->isLoading());
  QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
  // The answer arrives (half a second after the request), and is dropped.
  ASSERT_TRUE(waitUntil([&] { return !server.requestsTo(u"/drive/v3/files"_s).isEmpty(); }, 5000));
  QTest::qWait(1000);
  EXPECT_TRUE(view->isVisible());
  server.disableDrives();
}

// The preview says why a row stays as it is (a Drive shortcut is not synced) and how many of the
// drive's own documents the plan left out, to the eye, to a screen reader and in the row's tip.
TEST_F(FolderSyncViewTest, ThePreviewTellsWhatIsNotSyncedAndWhy) {
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  server.enableDrives();
  StorageRouter::installAsCloudServices();
  SignedInAccount account(CloudProvider::googleDrive);
  const QString folder = server.put(u"gdrive"_s, u"Sync"_s, {}, true);
  server.put(QJsonObject{
      {u"service"_s, u"gdrive"_s}, {u"path"_s, u"Sync/report.txt"_s}, {u"shortcut_to"_s, u"Colleague/report.txt"_s}});
  server.put(QJsonObject{{u"service"_s, u"gdrive"_s},
                         {u"path"_s, u"Sync/Budget"_s},
                         {u"workspace"_s, u"spreadsheet"_s},
                         {u"content"_s, u"xlsx"_s}});
  writeFile(left(u"report.txt"_s), "mine");
  FolderSyncEngine engine(
      syncProfile(SyncEndpoint::local(left()), SyncEndpoint::cloud(CloudProvider::googleDrive, account.id, folder)));
  auto view = panel(engine);
  EXPECT_EQ(view->planNoteText(), QString());
  ASSERT_TRUE(scanToPreview(engine));
  EXPECT_EQ(view->planNoteText(),
            u"1 drive document without file content is not synced: such a document lives only on its drive, "
            u"which opens it."_s);
  const QModelIndex row = view->entryList()->model()->index(0, 0);
  EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(),
            u"Skip, report.txt, a Drive shortcut: not synced, left 4 bytes, right 0 bytes"_s);
  EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), u"report.txt \u2014 a Drive shortcut: not synced"_s);
  // A change of the profile drops the plan, and its note with it.
  view->modePicker()->setCurrentIndex(0);
  Q_EMIT view->modePicker()->activated(0);
  EXPECT_EQ(view->planNoteText(), QString());
  server.disableDrives();
}

// A run is over when its rows failed, but it did not succeed: the header says how many failed.
TEST_F(FolderSyncViewTest, AfterARunWithFailedRowsTheHeaderSaysHowManyFailed) {
  writeFile(left(u"ok.txt"_s), "x");
  // Names that are not UTF-8 cannot be synced: their rows fail when the run reaches them.
  for (const char* name : {"/left/bad\xff-1", "/left/bad\xff-2"}) {
    const int fd = ::open((QFile::encodeName(dir.path()) + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  FolderSyncEngine engine(twoFolders());
  auto view = panel(engine);
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(view->statusLine(), u"Sync completed \u2014 2 items failed"_s);
  EXPECT_EQ(readFile(right(u"ok.txt"_s)), "x");
}
