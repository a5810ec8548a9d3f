// The progress sheet as a user meets it: over a shown window, following a job that a worker runs,
// cancelled with its button or Escape, gone when the job ends.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextLayout>
#include <thread>

#include "files/operations/Job.h"
#include "support/DrawnContrast.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "ui/JobProgressSheet.h"

namespace korvale {
namespace {

using test::waitUntil;

class JobProgressSheetTest : public ::testing::Test {
 protected:
  JobProgressSheetTest() {
    window.resize(640, 480);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QMainWindow window;
};

TEST_F(JobProgressSheetTest, FollowsTheJobAndClosesAtItsEnd) {
  JobPtr job = Job::create(QStringLiteral("Copying"), 2);
  QPointer<JobProgressSheet> sheet =
      JobProgressSheet::watch(job, QStringLiteral("Copying..."), QStringLiteral("Processing 2 items..."), &window);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("messageText"))->text(), QStringLiteral("Copying..."));
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("informativeText"))->text(),
            QStringLiteral("Processing 2 items..."));
  EXPECT_EQ(sheet->messageLabel()->text(), QStringLiteral("Preparing..."));
  EXPECT_TRUE(sheet->cancelButton()->isEnabled());

  std::thread([job] { job->setProgress(QStringLiteral("Processing 1 of 2: a.txt"), 0.5); }).join();
  ASSERT_TRUE(waitUntil([&] { return sheet->progressBar()->value() == 50; }));
  EXPECT_EQ(sheet->messageLabel()->text(), QStringLiteral("Processing 1 of 2: a.txt"));
  EXPECT_EQ(sheet->progressBar()->maximum(), 100);

  // Not known: a busy bar; the message stays.
  std::thread([job] { job->setFraction(-1); }).join();
  ASSERT_TRUE(waitUntil([&] { return sheet->progressBar()->maximum() == 0; }));
  EXPECT_EQ(sheet->messageLabel()->text(), QStringLiteral("Processing 1 of 2: a.txt"));

  std::thread([job] { job->finish(JobResult{}); }).join();
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return sheet.isNull();
  }));
}

// A screen reader reads the bar as the progress of the work the sheet names, not as a bare number.
TEST_F(JobProgressSheetTest, AScreenReaderReadsTheBarAsTheProgressOfTheWork) {
  JobPtr job = Job::create(QStringLiteral("Trash"), 3);
  QPointer<JobProgressSheet> sheet = JobProgressSheet::watch(job, QStringLiteral("Moving to Trash"),
                                                             QStringLiteral("Preparing to delete 3 items..."), &window);
  ASSERT_TRUE(sheet);
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(sheet->progressBar());
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
  EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Moving to Trash"));
  std::thread([job] { job->finish(JobResult{}); }).join();
}

// A copy of a big file tells its bytes after its name: a message wider than the sheet goes on in a
// second line, and the sheet holds every line, the bytes at the end in view.
TEST_F(JobProgressSheetTest, ALongMessageKeepsItsCountAndBytesInView) {
  const QString dash = QString::fromUtf8(" \u2014 ");
  const QString messages[] = {
      QStringLiteral("Processing 1 of 2: a.txt"),
      QStringLiteral("Processing 1 of 1: disk.img") + dash + QStringLiteral("151 MB of 419 MB"),
      QStringLiteral("Processing 3 of 12: holiday-photos-of-the-whole-family-from-last-summer.tar") + dash +
          QStringLiteral("1.2 GB of 3 GB"),
  };
  JobPtr job = Job::create(QStringLiteral("Copying"), 1);
  QPointer<JobProgressSheet> sheet = JobProgressSheet::watch(job, QStringLiteral("Copying..."), QString(), &window);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  QLabel* line = sheet->messageLabel();
  for (const QString& message : messages) {
    SCOPED_TRACE(message.toStdString());
    std::thread([job, message] { job->setProgress(message, 0.25); }).join();
    ASSERT_TRUE(waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      return line->text() == message;
    }));
    // Laid out as the label lays it out: where its last letter ends up.
    QTextLayout layout(line->text(), line->font());
    QTextOption option;
    option.setWrapMode(line->wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
      if (line->wordWrap()) row.setLineWidth(line->contentsRect().width());
      row.setPosition(QPointF(0, height));
      height += row.height();
    }
    layout.endLayout();
    const int end = int(message.size());
    const QTextLine last = layout.lineForTextPosition(end);
    ASSERT_TRUE(last.isValid());
    EXPECT_LE(last.cursorToX(end), line->contentsRect().width());
    EXPECT_LE(last.y() + last.height(), line->contentsRect().height() + 1);
    // And the label itself within the sheet, above its bar.
    const QRect shown(line->mapTo(sheet, QPoint(0, 0)), line->size());
    EXPECT_TRUE(sheet->rect().contains(shown));
    EXPECT_LE(shown.bottom(), sheet->progressBar()->mapTo(sheet, QPoint(0, 0)).y());
  }
  std::thread([job] { job->finish(JobResult{}); }).join();
}

// The line of what the work does now is dimmer than the titles, and still reads at 4.5:1 as it is
// drawn, light and dark.
TEST_F(JobProgressSheetTest, TheWorksLineReadsInLightAndDark) {
  // The application's palette as it was for the program's later cases, however this one ends.
  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  for (const test::ThemeLook& look : test::lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    JobPtr job = Job::create(QStringLiteral("Copying"), 1);
    QPointer<JobProgressSheet> sheet = JobProgressSheet::watch(job, QStringLiteral("Copying..."), QString(), &window);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const double ratio = test::drawnTextContrast(sheet->messageLabel());
    EXPECT_GE(ratio, 4.5);
    EXPECT_LT(ratio, contrastRatio(look.palette.color(QPalette::WindowText), look.palette.color(QPalette::Window)));
    std::thread([job] { job->finish(JobResult{}); }).join();
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
  }
}

TEST_F(JobProgressSheetTest, CancelAndEscapeStopTheJob) {
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape);
    JobPtr job = Job::create(QStringLiteral("Moving"));
    QSignalSpy cancelled(job.get(), &Job::cancelRequested);
    QPointer<JobProgressSheet> sheet = JobProgressSheet::watch(job, QStringLiteral("Moving..."), {}, &window);
    std::thread([job] { job->setProgress(QStringLiteral("Processing 1 of 9: a"), 0.1); }).join();
    ASSERT_TRUE(waitUntil([&] { return sheet->progressBar()->value() == 10; }));
    if (byEscape)
      QTest::keyClick(sheet, Qt::Key_Escape);
    else
      QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(job->isCancelled());
    EXPECT_EQ(cancelled.count(), 1);
    // Still open until the work has stopped, and it says so.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->messageLabel()->text(), QStringLiteral("Stopping... please wait."));
    EXPECT_EQ(sheet->progressBar()->maximum(), 0);
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    std::thread([job] { job->finish(JobResult{}); }).join();
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_TRUE(job->result().cancelled);
  }
}

TEST_F(JobProgressSheetTest, WorkThatCannotStopOffersNoCancel) {
  JobPtr job = Job::create(QStringLiteral("Compressing"));
  job->setCancellable(false);
  QPointer<JobProgressSheet> sheet = JobProgressSheet::watch(job, QStringLiteral("Compressing..."), {}, &window);
  EXPECT_FALSE(sheet->cancelButton()->isEnabled());
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_FALSE(job->isCancelled());
  job->finish(JobResult{});
  ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
}

TEST_F(JobProgressSheetTest, AJobThatHasEndedGetsNoSheetOnScreen) {
  JobPtr job = Job::create(QStringLiteral("Trash"));
  job->finish(JobResult{});
  ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
  QPointer<JobProgressSheet> sheet = JobProgressSheet::watch(job, QStringLiteral("Moving to Trash"), {}, &window);
  EXPECT_FALSE(sheet && sheet->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(sheet.isNull());
}

}  // namespace
}  // namespace korvale
