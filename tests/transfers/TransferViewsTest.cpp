// The views of the queue, offscreen: the status bar's and the list's texts for each state of the
// queue, and the overlay drawn to an image and probed.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "../cloud/FakeCloudServer.h"
#include "platform/widgets/Workspace.h"
#include "support/DrawnContrast.h"
#include "support/TestSupport.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferRowView.h"
#include "transfers/TransferStatusBarView.h"
#include "transfers/TransferViewController.h"
#include "ui/Colors.h"
#include "ui/TransferOverlayView.h"

using namespace korvale;
using namespace korvale::test;

namespace {

TransferTask task(TransferType type, TransferStatus status, const QString& name, qint64 done, qint64 total) {
  TransferTask t;
  t.id = QUuid::createUuid();
  t.type = type;
  t.status = status;
  t.fileName = name;
  t.localURL = Url::fromLocalFile("/nowhere/" + name);
  t.providerRawValue = "gdrive";
  t.accountID = "A";
  t.remoteID = "root";
  t.bytesTransferred = done;
  t.totalSize = total;
  return t;
}

// The progress bars a screen reader meets under `root`: each one's name and how far it stands.
struct HeardProgress {
  QString name;
  double fraction = 0;
};
std::vector<HeardProgress> heardProgress(QWidget* root) {
  std::vector<HeardProgress> heard;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || node->state().invisible) return;
    if (node->role() == QAccessible::ProgressBar) {
      QAccessibleValueInterface* value = node->valueInterface();
      const double max = value ? value->maximumValue().toDouble() : 0;
      heard.push_back({node->text(QAccessible::Name), max > 0 ? value->currentValue().toDouble() / max : -1});
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(root));
  return heard;
}

// How much of a progress bar is drawn filled: the share of its middle line in a saturated colour
// (the fills are the accent and system colours, the track a grey).
double drawnFill(QWidget* window, QWidget* bar) {
  const QImage image = window->grab().toImage();
  const QRect area(bar->mapTo(window, QPoint(0, 0)), bar->size());
  int filled = 0;
  for (int x = area.left(); x <= area.right(); ++x) {
    const QColor c = image.pixelColor(x, area.center().y());
    filled += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
  }
  return double(filled) / area.width();
}

void settle() {
  waitUntil([] { return false; }, 30);  // the bar redraws on the next turn of the event loop
}

class TransferViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TransferManager::resetSharedForTesting();
    TransferManager::shared().setClockForTesting([this] { return now; });
  }
  void TearDown() override { TransferManager::shared().replaceTasksForTesting({}); }
  qint64 now = 0;
};

}  // namespace

TEST_F(TransferViewsTest, TheBarSumsUpTheQueue) {
  using T = TransferType;
  using S = TransferStatus;
  struct Case {
    const char* name;
    std::vector<TransferTask> tasks;
    QString text, percent, symbol;
    bool progressShown, clearEnabled;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "No recent transfers", "", "arrow.up.arrow.down.circle", false, false},
      {"one pending upload",
       {task(T::upload, S::pending, "a.bin", 0, 0)},
       "a.bin",
       "0%",
       "arrow.up.circle.fill",
       true,
       false},
      {"a copy",
       {task(T::cloudCopy, S::transferring, "c.bin", 1, 4)},
       "c.bin",
       "25%",
       "arrow.triangle.2.circlepath.circle.fill",
       true,
       false},
      {"two uploads and a download",
       {task(T::upload, S::transferring, "a", 1, 1), task(T::upload, S::paused, "b", 1, 2),
        task(T::download, S::pending, "c", 0, 0)},
       "3 Transfers Active",
       "50%",
       "arrow.up.arrow.down.circle.fill",
       true,
       false},
      // After a restart every unfinished transfer is paused until the user resumes it.
      {"two paused",
       {task(T::upload, S::paused, "a", 1, 2), task(T::download, S::paused, "b", 1, 2)},
       "2 Transfers Paused",
       "50%",
       "arrow.up.arrow.down.circle.fill",
       true,
       false},
      {"one paused",
       {task(T::download, S::paused, "a.bin", 1, 4), task(T::upload, S::completed, "b", 1, 1)},
       "a.bin  \u00B7  Paused",
       "25%",
       "arrow.down.circle.fill",
       true,
       false},
      {"two copies",
       {task(T::cloudCopy, S::pending, "a", 0, 0), task(T::cloudCopy, S::pending, "b", 0, 0)},
       "2 Transfers Active",
       "0%",
       "arrow.down.circle.fill",
       true,
       false},
      {"finished and one active",
       {task(T::upload, S::completed, "a", 1, 1), task(T::upload, S::pending, "b", 0, 0)},
       "b",
       "0%",
       "arrow.up.circle.fill",
       true,
       false},
      {"one failed, three done",
       {task(T::upload, S::failed, "a", 0, 1), task(T::upload, S::completed, "b", 1, 1),
        task(T::upload, S::completed, "c", 1, 1), task(T::download, S::completed, "d", 1, 1)},
       "1 transfer failed",
       "",
       "xmark.circle.fill",
       false,
       true},
      {"two failed",
       {task(T::upload, S::failed, "a", 0, 1), task(T::upload, S::failed, "b", 0, 1)},
       "2 transfers failed",
       "",
       "xmark.circle.fill",
       false,
       true},
      {"one done",
       {task(T::upload, S::completed, "a", 1, 1)},
       "Transfer complete",
       "",
       "checkmark.circle.fill",
       false,
       true},
      {"three done",
       {task(T::upload, S::completed, "a", 1, 1), task(T::upload, S::completed, "b", 1, 1),
        task(T::upload, S::completed, "c", 1, 1)},
       "3 transfers complete",
       "",
       "checkmark.circle.fill",
       false,
       true},
  };
  TransferStatusBarView bar;
  bar.resize(900, 36);
  bar.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferManager::shared().replaceTasksForTesting(c.tasks);
    settle();
    EXPECT_EQ(bar.statusText(), c.text);
    EXPECT_EQ(bar.percentText(), c.percent);
    EXPECT_EQ(bar.symbolName(), c.symbol);
    EXPECT_EQ(bar.isProgressShown(), c.progressShown);
    EXPECT_EQ(bar.isClearButtonEnabled(), c.clearEnabled);
    EXPECT_EQ(bar.height(), 36);  // the bar never hides itself
  }
  // The clear button clears: only the empty summary is left.
  bar.clearButton()->click();
  settle();
  EXPECT_EQ(bar.statusText(), "No recent transfers");
}

TEST_F(TransferViewsTest, TheBarFollowsProgressAndSpeed) {
  TransferTask running = task(TransferType::upload, TransferStatus::transferring, "movie.mp4", 1200000, 4800000);
  TransferManager::shared().replaceTasksForTesting({running});
  TransferStatusBarView bar;
  bar.resize(640, TransferStatusBarView::kHeight);
  bar.show();
  settle();
  EXPECT_EQ(bar.statusText(), "movie.mp4");
  EXPECT_DOUBLE_EQ(bar.fraction(), 0.25);
  // A screen reader hears the bar's progress as one progress bar.
  const std::vector<HeardProgress> heard = heardProgress(&bar);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].name, "Transfer progress");
  EXPECT_NEAR(heard[0].fraction, 0.25, 0.001);
  auto* drawn = bar.findChild<QProgressBar*>();
  ASSERT_NE(drawn, nullptr);
  EXPECT_NEAR(drawnFill(&bar, drawn), 0.25, 0.03);
  // A speed of exactly 100 bytes a second shows nothing; 101 shows.
  struct Step {
    qint64 atMs, bytes;
    QString speed;
  } steps[] = {{0, 0, ""}, {1000, 100, ""}, {2000, 201, TransferStatusBarView::speedTextOf(0.35 * 101 + 0.65 * 100)}};
  for (const Step& step : steps) {
    now = step.atMs;
    TransferManager::shared().sampleSpeedForTesting(running.id, step.bytes);
    Notifications::postTransferProgressUpdated();
    settle();
    EXPECT_EQ(bar.speedText(), step.speed);
  }
  EXPECT_EQ(bar.statusText(), QString::fromUtf8("movie.mp4  \u00B7  1.2 MB / 4.8 MB"));
  // The next change of the list puts back the bare name.
  Notifications::postTransferTasksChanged();
  settle();
  EXPECT_EQ(bar.statusText(), "movie.mp4");

  EXPECT_EQ(TransferStatusBarView::percentTextOf(0.999), "99%");
  EXPECT_EQ(TransferStatusBarView::percentTextOf(1), "100%");
  EXPECT_EQ(TransferStatusBarView::speedTextOf(101), "101 bytes/s");
}

TEST_F(TransferViewsTest, EachRowSaysWhereItsTransferStands) {
  using T = TransferType;
  using S = TransferStatus;
  TransferTask copyDown = task(T::cloudCopy, S::transferring, "c.bin", 500000, 2000000);
  copyDown.cloudCopyPhase = "downloading";
  TransferTask failedNoReason = task(T::download, S::failed, "f.bin", 0, 10);
  TransferTask failedEmpty = task(T::upload, S::failed, "e.bin", 0, 10);
  failedEmpty.errorDescription = "";
  TransferTask failedReason = task(T::upload, S::failed, "r.bin", 0, 10);
  failedReason.errorDescription = "The file changed while it was being uploaded.";
  struct Case {
    const char* name;
    TransferTask task;
    QString status;
    QString pause;  // the pause button's name, or "" when hidden
    bool cancel, folder;
    double fraction;
  };
  const std::vector<Case> cases = {
      {"pending", task(T::upload, S::pending, "p.bin", 0, 0), QString::fromUtf8("Waiting to start\u2026"), "Pause",
       true, false, 0},
      {"running copy", copyDown, "Downloading  500 KB / 2 MB  (25%)", "Pause", true, false, 0.25},
      {"copy without phase", task(T::cloudCopy, S::transferring, "c.bin", 0, 0), "0 bytes / 0 bytes  (0%)", "Pause",
       true, false, 0},
      {"paused", task(T::upload, S::paused, "u.bin", 150, 100), "Paused  150 bytes / 100 bytes  (150%)", "Resume", true,
       false, 1},
      {"completed upload", task(T::upload, S::completed, "u.bin", 0, 0),
       QString::fromUtf8("Completed  \u00B7  0 bytes"), "", false, true, 1},
      {"completed copy", task(T::cloudCopy, S::completed, "c.bin", 5, 5),
       QString::fromUtf8("Completed  \u00B7  5 bytes"), "", false, false, 1},
      {"failed, no reason", failedNoReason, QString::fromUtf8("Failed  \u00B7  Unknown error"), "Retry", true, false,
       0},
      {"failed, empty reason", failedEmpty, QString::fromUtf8("Failed  \u00B7  "), "Retry", true, false, 0},
      {"failed with reason", failedReason,
       QString::fromUtf8("Failed  \u00B7  The file changed while it was being uploaded."), "Retry", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferRowView row(c.task);
    row.resize(400, 80);
    row.show();
    EXPECT_EQ(row.statusText(), c.status);
    EXPECT_EQ(row.pauseButton()->isVisibleTo(&row) ? row.pauseButton()->accessibleName() : QString(), c.pause);
    EXPECT_EQ(row.cancelButton()->isVisibleTo(&row), c.cancel);
    EXPECT_EQ(row.folderButton()->isVisibleTo(&row), c.folder);
    EXPECT_DOUBLE_EQ(row.fraction(), c.fraction);
    // A screen reader hears one progress bar at that value, drawn as far.
    const std::vector<HeardProgress> heard = heardProgress(&row);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, "Progress");
    EXPECT_NEAR(heard[0].fraction, c.fraction, 0.001);
    auto* drawn = row.findChild<QProgressBar*>();
    ASSERT_NE(drawn, nullptr);
    EXPECT_NEAR(drawnFill(&row, drawn), c.fraction, 0.03);
  }
}

TEST_F(TransferViewsTest, TheListShowsTheNewestFirstAndItsHeaderFollowsTheQueue) {
  TransferViewController list;
  EXPECT_EQ(list.emptyText(), "No transfers yet.");
  EXPECT_EQ(list.pauseAllButton()->text(), "Pause All");
  EXPECT_FALSE(list.pauseAllButton()->isEnabled());

  TransferTask older = task(TransferType::upload, TransferStatus::completed, "older.bin", 1, 1);
  TransferTask paused = task(TransferType::upload, TransferStatus::paused, "paused.bin", 1, 2);
  TransferManager::shared().replaceTasksForTesting({older, paused});
  ASSERT_EQ(list.rows().size(), 2u);
  EXPECT_EQ(list.rows()[0]->taskID(), paused.id);  // the newest on top
  EXPECT_EQ(list.pauseAllButton()->text(), "Resume All");
  EXPECT_TRUE(list.pauseAllButton()->isEnabled());

  TransferManager::shared().replaceTasksForTesting({older});
  EXPECT_EQ(list.pauseAllButton()->text(), "Pause All");
  EXPECT_FALSE(list.pauseAllButton()->isEnabled());

  // "Pause All" pauses a pending task although nothing runs for it yet.
  TransferTask pending = task(TransferType::upload, TransferStatus::pending, "p.bin", 0, 0);
  TransferManager::shared().replaceTasksForTesting({pending});
  list.pauseAllButton()->click();
  EXPECT_EQ(TransferManager::shared().task(pending.id)->status, TransferStatus::paused);
  EXPECT_EQ(list.pauseAllButton()->text(), "Resume All");
  list.clearButton()->click();
  EXPECT_EQ(list.rows().size(), 1u);  // a paused task is not finished
}

// A failure with a long reason (a server's whole answer, a long path) wraps and is shortened in its
// row, whose Retry and Cancel stay inside the Transfer Manager at its own width; the reason stays
// whole for the tooltip and a screen reader.
TEST_F(TransferViewsTest, ALongFailureKeepsRetryAndCancelInSight) {
  TransferTask failed = task(TransferType::upload, TransferStatus::failed, "report.pdf", 0, 10);
  const QString reason = QStringLiteral("The server answered 550: ") +
                         QStringLiteral("a-rather-long-folder-name/").repeated(12) +
                         QStringLiteral(" cannot be created, because the disk quota of the account is used up.");
  failed.errorDescription = reason;
  TransferManager::shared().replaceTasksForTesting({failed});
  QWidget popup;
  auto* layout = new QVBoxLayout(&popup);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new TransferViewController(&popup);
  layout->addWidget(list);
  popup.resize(440, 520);
  popup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  ASSERT_EQ(list->rows().size(), 1u);
  TransferRowView* row = list->rows()[0];
  EXPECT_EQ(popup.width(), 440);
  EXPECT_EQ(row->pauseButton()->accessibleName(), "Retry");
  for (QToolButton* button : {row->pauseButton(), row->cancelButton()}) {
    SCOPED_TRACE(button->accessibleName().toStdString());
    const QRect at(button->mapTo(&popup, QPoint(0, 0)), button->size());
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(popup.rect().contains(at)) << at.x() << "+" << at.width() << " in " << popup.width();
  }
  EXPECT_EQ(row->statusText(), QString::fromUtf8("Failed  \u00B7  ") + reason);
}

// Each button of a row, pressed with the mouse inside the shown list, acts on the row's own task,
// although the change it asks for replaces every row of the list before the press has ended. The
// list is shown as the status bar shows it, in a popup.
TEST_F(TransferViewsTest, EachRowButtonActsOnItsOwnTaskInTheShownList) {
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  Workspace::clearRecordedUrlsForTesting();
  SignedInAccount dropbox(CloudProvider::dropbox);
  QJsonObject slow = rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "id:d-slow"}});
  slow["read_rate"] = 256 * 1024;  // the test acts while the upload runs
  server.script(QJsonArray{slow});
  auto& queue = TransferManager::shared();
  const Url folder = cloudItemURL(CloudProvider::dropbox, dropbox.id, "root");
  // Not there yet: its upload fails, and Retry sends it once it is.
  const QString later = privateHome() + "/later.bin";
  ASSERT_TRUE(queue.enqueue(Url::fromLocalFile(later), TransferType::upload, folder, "root", CloudProvider::dropbox,
                            dropbox.id, 5));
  const QUuid failing = queue.tasks().back().id;
  const QString big = writeFile(privateHome() + "/slow.bin", QByteArray(8 * 1024 * 1024, 's'));
  ASSERT_TRUE(queue.enqueue(Url::fromLocalFile(big), TransferType::upload, folder, "root", CloudProvider::dropbox,
                            dropbox.id, 8 * 1024 * 1024));
  const QUuid running = queue.tasks().back().id;
  const auto statusOf = [&](const QUuid& id) {
    return queue.task(id) ? queue.task(id)->status : TransferStatus::pending;
  };
  ASSERT_TRUE(waitUntil([&] { return statusOf(failing) == TransferStatus::failed; }, 20000));
  ASSERT_TRUE(waitUntil([&] { return queue.task(running) && queue.task(running)->bytesTransferred > 0; }, 20000));

  QWidget popup(nullptr, Qt::Popup);
  auto* layout = new QVBoxLayout(&popup);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new TransferViewController(&popup);
  layout->addWidget(list);
  popup.resize(440, 520);
  popup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  // The button of the task's row that a screen reader hears by that name, once the row shows it.
  const auto button = [&](const QUuid& id, const QString& name) {
    QToolButton* found = nullptr;
    waitUntil([&] {
      for (TransferRowView* row : list->rows())
        for (QToolButton* b : {row->pauseButton(), row->cancelButton(), row->folderButton()})
          if (row->taskID() == id && b->isVisible() && b->accessibleName() == name) found = b;
      return found != nullptr;
    });
    return found;
  };
  const auto click = [&](const QUuid& id, const QString& name) {
    QToolButton* b = button(id, name);
    if (b) QTest::mouseClick(b, Qt::LeftButton);
    return b != nullptr;
  };
  // Space on the focused button; the keyboard stays with the task's new row.
  const auto key = [&](const QUuid& id, const QString& name) {
    QToolButton* b = button(id, name);
    if (!b) return false;
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
    return true;
  };
  const auto focused = [&] {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->accessibleName() : QString();
  };

  ASSERT_TRUE(click(running, "Pause"));
  EXPECT_EQ(statusOf(running), TransferStatus::paused);
  ASSERT_TRUE(key(running, "Resume"));
  EXPECT_EQ(statusOf(running), TransferStatus::transferring);  // started again, not left waiting
  ASSERT_TRUE(waitUntil([&] { return focused() == "Pause"; })) << focused().toStdString();
  ASSERT_TRUE(click(running, "Cancel"));
  EXPECT_FALSE(queue.task(running));
  ASSERT_EQ(list->rows().size(), 1u);

  server.reset();
  server.script(QJsonArray{rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "id:d-later"}})});
  writeFile(later, "hello");
  ASSERT_TRUE(key(failing, "Retry"));
  EXPECT_NE(statusOf(failing), TransferStatus::failed);
  ASSERT_TRUE(waitUntil([&] { return statusOf(failing) == TransferStatus::completed; }, 20000))
      << (queue.task(failing) ? queue.task(failing)->errorDescription.value_or("").toStdString() : "gone");
  // Its row now shows only the folder button, which the keyboard has moved to.
  ASSERT_TRUE(waitUntil([&] { return focused() == "Show in File Manager"; })) << focused().toStdString();
  ASSERT_TRUE(click(failing, "Show in File Manager"));
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{QUrl::fromLocalFile(later)});
  EXPECT_EQ(list->rows().size(), 1u);
}

// The empty list's "No transfers yet." is a dim text that still reads at 4.5:1, light and dark.
TEST_F(TransferViewsTest, TheEmptyListsTextReadsInLightAndDark) {
  const std::vector<test::ThemeLook> cases = test::lightAndDarkLooks();
  for (const test::ThemeLook& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    host.setPalette(c.palette);
    host.setAutoFillBackground(true);
    auto* list = new TransferViewController(&host);
    list->resize(440, 300);
    host.resize(440, 300);
    host.show();
    QLabel* empty = nullptr;
    for (QLabel* label : list->findChildren<QLabel*>())
      if (label->text() == list->emptyText()) empty = label;
    ASSERT_NE(empty, nullptr);
    const QImage drawn = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double contrast = drawnContrast(drawn, QRect(empty->mapTo(&host, QPoint(0, 0)), empty->size()));
    EXPECT_GE(contrast, 4.5 - 0.02);  // 8-bit blending may miss the aim by a hair
    EXPECT_LT(contrast, contrastRatio(c.palette.color(QPalette::WindowText), c.palette.color(QPalette::Window)) - 1.0);
  }
}

// The overlay drawn on white: what lies where.
TEST(TransferOverlayViewTest, DrawsEachStateWhereItBelongs) {
  const auto render = [](std::optional<TransferStatus> status, double progress, QSize size = {40, 40},
                         QColor background = Qt::white) {
    TransferOverlayView overlay;
    QPalette palette = overlay.palette();
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    overlay.setPalette(palette);
    overlay.setStatus(status);
    overlay.setProgress(progress);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    overlay.draw(painter, size);
    return image;
  };
  const auto isWhite = [](const QImage& image, int x, int y) { return image.pixelColor(x, y) == QColor(Qt::white); };
  const auto isBluish = [](const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.blue() > c.red() + 40 && c.blue() > c.green() + 40;
  };

  // Nothing at all without a status, whatever the progress.
  const QImage none = render(std::nullopt, 0.5);
  for (int y = 0; y < 40; y += 3)
    for (int x = 0; x < 40; x += 3) ASSERT_TRUE(isWhite(none, x, y));

  // The arc runs clockwise from the top: a quarter reaches the right, not the left.
  const QImage quarter = render(TransferStatus::transferring, 0.25);
  EXPECT_TRUE(isBluish(quarter, 31, 9));  // between top and right (radius 16 about (20, 20))
  EXPECT_FALSE(isBluish(quarter, 9, 9));  // between top and left
  EXPECT_FALSE(isBluish(quarter, 20, 36));
  const QImage full = render(TransferStatus::transferring, 1.0);
  EXPECT_TRUE(isBluish(full, 9, 9));
  EXPECT_TRUE(isBluish(full, 20, 36));
  // The shade darkens the middle.
  EXPECT_LT(quarter.pixelColor(20, 20).lightness(), 200);

  // The failed dot sits in the bottom-right corner of the overlay: in a 40 x 20 overlay, x 26 to 40
  // and the lowest 14 rows.
  const QImage failed = render(TransferStatus::failed, 0, {40, 20});
  const QColor dot = failed.pixelColor(33, 13);
  EXPECT_GT(dot.red(), 200);
  EXPECT_LT(dot.green(), 100);
  EXPECT_TRUE(isWhite(failed, 3, 3));
  EXPECT_TRUE(isWhite(failed, 37, 1));  // above the dot

  // Paused, on black: two white bars either side of the middle (3 x 8 for radius 10), a gap between.
  const QImage paused = render(TransferStatus::paused, 0, {25, 25}, Qt::black);
  EXPECT_TRUE(isWhite(paused, 10, 12));
  EXPECT_TRUE(isWhite(paused, 14, 12));
  EXPECT_EQ(paused.pixelColor(12, 12), QColor(Qt::black));
  EXPECT_EQ(paused.pixelColor(10, 6), QColor(Qt::black));  // above the bars
}
