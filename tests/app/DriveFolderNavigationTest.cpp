// Up, Back and Forward through the folders of a cloud drive in a real main window, on the fake
// drives of tests/servers (the real drive clients run): a drive's folder is addressed by its id,
// so its parent is asked of the drive, and each step keeps the folder's name in the window's
// title, its tab, the address bar, with the drive's row lit in the sidebar.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "../cloud/FakeCloudServer.h"
#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "app/WindowsTabBarView.h"
#include "app/WindowsTabItemView.h"
#include "browser/DetailViewController.h"
#include "browser/PaneCommands.h"
#include "cloud/StorageRouter.h"
#include "files/seams/CloudServices.h"
#include "navigation/AddressBarView.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/PathButton.h"
#include "navigation/SidebarViewController.h"
#include "platform/widgets/CommandRegistry.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "ui/Commands.h"

namespace korvale {
namespace {

using test::FakeCloudServer;
using test::SignedInAccount;
using test::waitUntil;

class DriveFolderNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.reset();
    server.enableDrives();
    StorageRouter::installAsCloudServices();
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CloudServices::install(nullptr);
    server.disableDrives();
  }

  DetailViewController* pane() const {
    return window->contentViewController()->activeTab()->mainSplitVC()->activeDetailVC();
  }
  static QStringList names(const DetailViewController* p) {
    QStringList shown;
    for (const FileItemPtr& item : p->items()) shown << item->name;
    return shown;
  }
  // What the window says of the folder shown: its name in the pane, the title, the tab and the
  // address bar, and the sidebar's lit row.
  std::string place() const {
    const DetailViewController* p = pane();
    const RootViewController* tab = window->contentViewController()->activeTab();
    const QList<PathButton*> segments = tab->globalHeader()->pathAddressBar()->pathButtons();
    const FileItemPtr lit = tab->mainSplitVC()->sidebarVC()->selectedItem();
    const auto& tabs = window->contentViewController()->tabBar()->tabItemViews();
    return (p->currentFolder() ? p->currentFolder()->name : QStringLiteral("nothing")).toStdString() + " | title " +
           window->windowTitle().toStdString() + " | tab " +
           (tabs.empty() ? std::string("none") : tabs.front()->title().toStdString()) + " | address " +
           (segments.isEmpty() ? std::string("none") : segments.last()->text().toStdString()) + " | sidebar " +
           (lit ? lit->name.toStdString() : std::string("nothing"));
  }
  // Opens the listed folder as a double click does, and waits for its entries.
  void open(const QString& name, const QStringList& inside) {
    DetailViewController* p = pane();
    FileItemPtr folder;
    for (const FileItemPtr& item : p->items())
      if (item->name == name) folder = item;
    ASSERT_TRUE(folder) << name.toStdString();
    p->commands()->openItem(folder);
    ASSERT_TRUE(waitUntil([&] { return names(p) == inside && !p->folderModel()->isLoading(); }, 10000))
        << names(p).join(u',').toStdString();
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  AppDelegate delegate;
  MainWindow* window = nullptr;
};

TEST_F(DriveFolderNavigationTest, UpBackAndForwardKeepADriveFoldersPlaceAndName) {
  struct Drive {
    const char* service;
    CloudProvider provider;
    QString name;
  };
  for (const Drive& drive :
       {Drive{"gdrive", CloudProvider::googleDrive, "Google Drive"},
        Drive{"onedrive", CloudProvider::oneDrive, "OneDrive"}, Drive{"dropbox", CloudProvider::dropbox, "Dropbox"}}) {
    SCOPED_TRACE(drive.service);
    SignedInAccount account(drive.provider);
    server.put(drive.service, "Docs/Sub/notes.txt", "notes");
    server.put(drive.service, "Other/else.txt", "else");
    delegate.openMainWindow();
    window = delegate.windowControllers().last();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The drive's row chosen in the sidebar, then Docs and Sub opened.
    MainSplitViewController* split = window->contentViewController()->activeTab()->mainSplitVC();
    FileItemPtr row;
    for (const FileItemPtr& item : split->sidebarVC()->items())
      if (item->name == drive.name) row = item;
    ASSERT_TRUE(row) << "the sidebar lists no row for the drive";
    split->sidebarDidSelectItem(row);
    ASSERT_TRUE(waitUntil(
        [&] {
          return names(pane()) == QStringList({"Docs", "Other"});
        },
        10000))
        << names(pane()).join(u',').toStdString();
    open("Docs", {"Sub"});
    open("Sub", {"notes.txt"});
    const std::string top = drive.name.toStdString();
    EXPECT_EQ(place(), "Sub | title Sub | tab Sub | address Sub | sidebar " + top);

    QAction* up = delegate.commands().action(Commands::goUp);
    struct Step {
      const char* keys;
      QKeyCombination key;
      QStringList entries;
      std::string place;
      bool canGoUp;
    };
    const std::string docs = "Docs | title Docs | tab Docs | address Docs | sidebar " + top;
    const std::string atTop = top + " | title " + top + " | tab " + top + " | address " + top + " | sidebar " + top;
    const Step steps[] = {
        {"Up to Docs", Qt::ALT | Qt::Key_Up, {"Sub"}, docs, true},
        {"Up to the drive's top", Qt::ALT | Qt::Key_Up, {"Docs", "Other"}, atTop, false},
        {"Up at the top: nothing", Qt::ALT | Qt::Key_Up, {"Docs", "Other"}, atTop, false},
        {"Back to Docs", Qt::ALT | Qt::Key_Left, {"Sub"}, docs, true},
        {"Back to Sub",
         Qt::ALT | Qt::Key_Left,
         {"notes.txt"},
         "Sub | title Sub | tab Sub | address Sub | sidebar " + top,
         true},
        {"Forward to Docs", Qt::ALT | Qt::Key_Right, {"Sub"}, docs, true},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.keys);
      DetailViewController* p = pane();
      p->view()->currentView()->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(p->view()->currentView(), step.key.key(), step.key.keyboardModifiers());
      ASSERT_TRUE(waitUntil([&] { return names(p) == step.entries && !p->folderModel()->isLoading(); }, 10000))
          << names(p).join(u',').toStdString() << " in " << place();
      EXPECT_EQ(place(), step.place);
      EXPECT_EQ(up->isEnabled(), step.canGoUp);
    }
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace korvale
