#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include "remote/ScriptedServer.h"
#include "remote/servers/dirsync/RemoteSyncTableModel.h"
#include "remote/servers/dirsync/RemoteSyncView.h"
#include "remote/servers/dirsync/RemoteSyncWindowController.h"
#include "support/AccessibleNames.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "ui/ElidedLabel.h"

using namespace korvale;
using korvale::test::ScriptedServer;
namespace test = korvale::test;

namespace {

class RemoteSyncWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    local = test::privateHome() + "/site";
    test::writeFile(local + "/index.html", "<html>");
    test::writeFile(local + "/style.css", "body{}");
    server = std::make_shared<ScriptedServer>(test::privateHome() + "/server");
    test::writeFile(test::privateHome() + "/server/srv/site/robots.txt", "none");
    server->listings["/srv/site"] = {ScriptedServer::entry("/srv/site", "robots.txt")};
    connection.host = "www.example.invalid";
  }
  RemoteSyncWindowController* open() {
    window = RemoteSyncWindowController::show(RemoteSyncSession::create(connection, server, local, "/srv/site"));
    return window;
  }
  RemoteSyncView& view() { return *window->syncView(); }
  RemoteSyncSession& session() { return *window->session(); }
  bool settled() {
    return test::waitUntil([&] { return !session().isBusy(); }, 10000);
  }
  void clickRow(int row) {
    QTreeView* list = view().entryList();
    const QRect rect = list->visualRect(list->model()->index(row, RemoteSyncTableModel::nameColumn));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }
  QString shownAction(int row) {
    return view().entryList()->model()->index(row, RemoteSyncTableModel::actionColumn).data().toString();
  }

  QString local;
  std::shared_ptr<ScriptedServer> server;
  RemoteConnection connection;
  QPointer<RemoteSyncWindowController> window;
};

}  // namespace

TEST_F(RemoteSyncWindowTest, OpensScanningAndShowsThePlan) {
  open();
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Sync \u2014 \u2068www.example.invalid\u2069"));
  EXPECT_EQ(view().rootsLabel()->text(), QString::fromUtf8("site  \u2194  www.example.invalid:/srv/site"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(view().phaseBadge()->text(), QString::fromUtf8("Preview \u2014 click rows to change action"));
  EXPECT_EQ(view().counterTexts(), (QStringList{"2 up", "1 down"}));
  EXPECT_TRUE(view().syncButton()->isVisible());
  EXPECT_TRUE(view().syncButton()->isEnabled());
  EXPECT_TRUE(view().scanAgainButton()->isVisible());
  EXPECT_FALSE(view().cancelButton()->isVisible());
  EXPECT_FALSE(view().progressBar()->isVisible());
  ASSERT_EQ(view().entryList()->model()->rowCount(), 3);
  EXPECT_EQ(shownAction(0), "Upload");
  // A screen reader meets no unnamed button or picture (the header's and the counters' symbols).
  int met = 0;
  const QStringList unnamed = test::unnamedControls(window, &met);
  EXPECT_GE(met, 4);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();

  // A click cycles Upload, Download, Skip and back; the counters and Sync follow.
  clickRow(0);
  EXPECT_EQ(shownAction(0), "Download");
  clickRow(0);
  EXPECT_EQ(shownAction(0), "Skip");
  EXPECT_EQ(view().counterTexts(), (QStringList{"1 up", "1 down", "1 skip"}));
  clickRow(1);  // Download: one click to Skip
  clickRow(2);  // Upload: two
  clickRow(2);
  EXPECT_EQ(view().counterTexts(), (QStringList{"3 skip"}));
  EXPECT_FALSE(view().syncButton()->isEnabled());
  clickRow(0);
  EXPECT_EQ(shownAction(0), "Upload");
  EXPECT_TRUE(view().syncButton()->isEnabled());

  view().syncButton()->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(view().phaseBadge()->text(), "Completed");
  EXPECT_EQ(shownAction(0), "Done");
  EXPECT_EQ(shownAction(1), "Skip");
  EXPECT_TRUE(view().scanAgainButton()->isVisible());
  EXPECT_FALSE(view().syncButton()->isVisible());
  // After the run a click changes nothing.
  clickRow(1);
  EXPECT_EQ(shownAction(1), "Skip");
  window->close();
}

TEST_F(RemoteSyncWindowTest, OnlyConflictsOfferNoSyncAndAFailedScanOffersScanAgain) {
  test::writeFile(local + "/index.html", "a different length");
  RemoteEntry index = ScriptedServer::entry("/srv/site", "index.html");
  QFile file(local + "/index.html");
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(*index.dateModified, QFileDevice::FileModificationTime));
  file.close();
  QFile::remove(local + "/style.css");
  server->listings["/srv/site"] = {index};
  open();
  ASSERT_TRUE(settled());
  EXPECT_EQ(view().counterTexts(), QStringList{"1 conflict"});
  EXPECT_EQ(shownAction(0), "Conflict");
  EXPECT_FALSE(view().syncButton()->isEnabled());
  clickRow(0);
  EXPECT_EQ(shownAction(0), "Upload");
  EXPECT_TRUE(view().syncButton()->isEnabled());

  server->listings.remove("/srv/site");
  view().scanAgainButton()->click();
  ASSERT_TRUE(settled());
  EXPECT_EQ(view().placeholderLabel()->text(), "Error: Path not found: /srv/site");
  EXPECT_EQ(view().phaseBadge()->text(), "Error: Path not found: /srv/site");
  EXPECT_TRUE(view().scanAgainButton()->isVisible());
  EXPECT_TRUE(view().counterTexts().isEmpty());
  window->close();
}

TEST_F(RemoteSyncWindowTest, CancelAndClosingStopAfterTheEntryInProgress) {
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  server->onUpload = [&](const QString&) {
    ++started;
    while (!release.load()) QThread::msleep(5);
  };
  open();
  ASSERT_TRUE(settled());
  view().syncButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return started.load() == 1; }));
  EXPECT_TRUE(view().progressBar()->isVisible());
  EXPECT_TRUE(view().cancelButton()->isVisible());
  view().cancelButton()->click();
  // Nothing new starts until the entry in progress has ended.
  EXPECT_FALSE(view().scanAgainButton()->isVisible());
  EXPECT_FALSE(session().scan());
  release = true;
  ASSERT_TRUE(settled());
  EXPECT_EQ(view().phaseBadge()->text(), "Completed");
  EXPECT_EQ(shownAction(0), "Done");
  EXPECT_EQ(shownAction(2), "Upload");  // not reached: still pending
  EXPECT_EQ(started.load(), 1);
  EXPECT_TRUE(view().scanAgainButton()->isVisible());

  // Closing the window during a run stops it the same way; the session lives until its work ends.
  release = false;
  started = 0;
  view().scanAgainButton()->click();
  ASSERT_TRUE(settled());
  view().syncButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return started.load() == 1; }));
  std::weak_ptr<RemoteSyncSession> alive = window->session();
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window);
  EXPECT_FALSE(alive.expired());
  release = true;
  ASSERT_TRUE(test::waitUntil([&] { return alive.expired(); }));
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(server->uploads.size(), 2);
}

// At the window's default size the Local and Remote columns show each date and time whole, in the
// short forms of several locales, and Name keeps its room.
TEST_F(RemoteSyncWindowTest, TheLocalAndRemoteColumnsShowTheWholeDateAndTime) {
  const QLocale saved;
  for (const char* locale : {"C", "en_US", "de_DE", "fr_FR"}) {
    SCOPED_TRACE(locale);
    QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
    open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(window->width(), 700);
    QTreeView* list = view().entryList();
    const QFontMetrics metrics(list->font());
    // What the item delegate keeps free on either side of a cell's text.
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    int dates = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row)
      for (const int column : {RemoteSyncTableModel::localColumn, RemoteSyncTableModel::remoteColumn}) {
        const QStringList lines = list->model()->index(row, column).data().toString().split(u'\n');
        if (lines.size() < 2) continue;  // no date on this side
        ++dates;
        EXPECT_LE(metrics.horizontalAdvance(lines.last()) + margins, list->header()->sectionSize(column))
            << lines.last().toStdString();
      }
    EXPECT_GE(dates, 3);
    EXPECT_GE(list->header()->sectionSize(RemoteSyncTableModel::nameColumn), 160);
    window->close();
  }
  QLocale::setDefault(saved);
}
