#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include "remote/ScriptedServer.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "remote/servers/transfers/RemoteTransferRow.h"
#include "remote/servers/transfers/RemoteTransferStatusView.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "ui/ElidedLabel.h"

using namespace korvale;
using korvale::test::ScriptedServer;
namespace test = korvale::test;

namespace {

using Status = RemoteTransferEntry::Status;

RemoteTransferEntry entryWith(Status status, double progress, const QString& message = {}) {
  RemoteTransferEntry e;
  e.fileName = "report.pdf";
  e.status = status;
  e.progress = progress;
  e.failureMessage = message;
  return e;
}

RemoteTransferEntry uploadTo(const std::shared_ptr<ScriptedServer>& server, const QString& local) {
  RemoteTransferEntry e;
  e.direction = RemoteTransferEntry::Direction::localToRemote;
  e.fileName = "up.txt";
  e.destProvider = server;
  e.sourceLocalPath = local;
  e.destRemotePath = "/srv/up.txt";
  e.replaceExisting = true;
  return e;
}

}  // namespace

TEST(RemoteTransferStatus, EachStatusInWords) {
  const struct {
    RemoteTransferEntry entry;
    QString text;
    bool bar;
  } cases[] = {
      {entryWith(Status::pending, 0), QString::fromUtf8("Waiting\u2026"), false},
      {entryWith(Status::downloading, 0), "Downloading 0%", true},
      {entryWith(Status::downloading, 0.999), "Downloading 99%", true},
      {entryWith(Status::uploading, 0.75), "Uploading 75%", true},
      {entryWith(Status::uploading, 1.0), "Uploading 100%", true},
      {entryWith(Status::completed, 1.0), "Complete", false},
      {entryWith(Status::failed, 0.3, "Transfer failed: gone"), "Failed: Transfer failed: gone", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(RemoteTransferRow::statusText(c.entry), c.text);
    RemoteTransferRow row(c.entry);
    row.show();
    EXPECT_EQ(row.statusLabel()->text(), c.text);
    EXPECT_EQ(row.nameLabel()->text(), "report.pdf");
    EXPECT_EQ(row.progressBar()->isVisible(), c.bar);
  }
}

TEST(RemoteTransferStatus, ClearShowsOnceAnEntryCompletedAndRemovesEveryFinishedOne) {
  RemoteTransferQueue queue;
  RemoteTransferStatusView view(queue);
  view.show();
  EXPECT_TRUE(view.placeholderLabel()->isVisible());
  EXPECT_EQ(view.placeholderLabel()->text(), "No transfers");
  EXPECT_FALSE(view.clearButton()->isVisible());

  // An entry without a destination fails at once, and the next one starts from within that
  // failure while the view copies the list at every change; a failure alone offers no Clear.
  auto server = std::make_shared<ScriptedServer>(test::privateHome());
  const QString local = test::writeFile(test::privateHome() + "/up.txt", "up");
  server->failUploads = true;
  RemoteTransferEntry broken;
  broken.fileName = "broken.txt";
  queue.enqueue(broken);
  queue.enqueue(uploadTo(server, local));
  ASSERT_TRUE(test::waitUntil([&] { return queue.entries().value(1).isFinished(); }));
  EXPECT_EQ(queue.entries()[1].failureMessage, "Transfer failed: refused /srv/up.txt");
  queue.clearFinished();
  broken.id = QUuid::createUuid();
  queue.enqueue(broken);
  ASSERT_TRUE(test::waitUntil([&] { return queue.entries().value(0).status == Status::failed; }));
  EXPECT_EQ(queue.entries()[0].failureMessage, "Not connected to server.");
  EXPECT_FALSE(view.placeholderLabel()->isVisible());
  ASSERT_EQ(view.transferList()->count(), 1);
  EXPECT_EQ(view.row(0)->statusLabel()->text(), "Failed: Not connected to server.");
  EXPECT_FALSE(view.clearButton()->isVisible());

  server->failUploads = false;
  queue.enqueue(uploadTo(server, local));
  ASSERT_TRUE(test::waitUntil([&] { return queue.entries().value(1).status == Status::completed; }));
  EXPECT_EQ(view.row(1)->statusLabel()->text(), "Complete");
  EXPECT_TRUE(view.clearButton()->isVisible());

  view.clearButton()->click();
  EXPECT_TRUE(queue.entries().isEmpty());
  EXPECT_TRUE(view.placeholderLabel()->isVisible());
  EXPECT_FALSE(view.clearButton()->isVisible());
}

// A long name and a long reason stay inside the window at any width: the name is shortened, the
// reason wraps onto as many lines as it needs, and the list never scrolls sideways.
TEST(RemoteTransferStatus, ALongNameAndReasonFitTheWindowsWidth) {
  RemoteTransferQueue queue;
  RemoteTransferStatusView view(queue);
  view.resize(360, 260);
  view.show();
  auto server = std::make_shared<ScriptedServer>(test::privateHome());
  server->failUploads = true;
  RemoteTransferEntry e = uploadTo(server, test::writeFile(test::privateHome() + "/up.txt", "up"));
  e.fileName = QString(120, u'n') + ".txt";
  e.destRemotePath = "/srv/" + QStringList(QList<QString>(30, "folder")).join(u' ') + "/up.txt";
  queue.enqueue(e);
  ASSERT_TRUE(test::waitUntil([&] { return queue.entries().value(0).status == Status::failed; }));

  // A screen reader, which reads the list's items, hears the name and the reason.
  EXPECT_EQ(view.transferList()->item(0)->data(Qt::AccessibleTextRole).toString(),
            e.fileName + ", Failed: Transfer failed: refused " + e.destRemotePath);

  for (int width : {360, 640, 360}) {
    SCOPED_TRACE(width);
    view.resize(width, 260);
    QListWidget* list = view.transferList();
    ASSERT_TRUE(test::waitUntil([&] { return view.row(0)->width() == list->viewport()->width(); }));
    RemoteTransferRow* row = view.row(0);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(row->nameLabel()->text(), e.fileName);
    EXPECT_TRUE(row->nameLabel()->shownText().contains(QChar(0x2026)));
    QLabel* reason = row->statusLabel();
    EXPECT_GE(reason->height(), reason->heightForWidth(reason->width()));
    EXPECT_LE(reason->geometry().bottom(), row->height());
  }
}

// An empty queue in a window of any height: the header stays at the top with "No transfers" just
// under its divider; the room left over is below them, not shared out around the header.
TEST(RemoteTransferStatus, AnEmptyQueueShowsTheHeaderAtTheTopAndNoTransfersUnderIt) {
  RemoteTransferQueue queue;
  RemoteTransferStatusView view(queue);
  QLabel* title = nullptr;
  for (QLabel* label : view.findChildren<QLabel*>())
    if (label->text() == "Remote Transfers") title = label;
  ASSERT_NE(title, nullptr);
  for (int height : {260, 380, 900}) {
    SCOPED_TRACE(height);
    view.resize(480, height);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.height() == height; }));
    ASSERT_TRUE(view.placeholderLabel()->isVisible());
    EXPECT_LE(title->geometry().top(), 16);
    EXPECT_LE(title->height(), title->sizeHint().height() + 4);
    EXPECT_LE(view.placeholderLabel()->geometry().top(), 80);
    // Its text stands at the top of its room.
    EXPECT_TRUE(view.placeholderLabel()->alignment() & Qt::AlignTop);
  }
}
