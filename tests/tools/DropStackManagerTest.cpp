#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "files/archive/ArchiveToolRunner.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/FileOperationManager.h"
#include "platform/widgets/Alert.h"
#include "support/TestSupport.h"
#include "tools/DropStackBatchRenameCoordinator.h"
#include "tools/DropStackManager.h"

using namespace korvale;

namespace {

class DropStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileOperationManager::resetSharedForTesting();
    DropStackManager::resetSharedForTesting();
  }
  void TearDown() override {
    DropStackManager::resetSharedForTesting();
    Alert::setTestResponder({});
  }
  DropStackManager& shelf() { return DropStackManager::shared(); }
  Url file(const QString& relative, const QByteArray& contents = "x") {
    return Url::fromLocalFile(test::writeFile(test::privateHome() + QLatin1Char('/') + relative, contents));
  }

  // zip's own listing of an archive: the stored names.
  QStringList archiveNames(const QString& archive) {
    QByteArray out;
    EXPECT_EQ(test::run(QStringLiteral("zipinfo"), {QStringLiteral("-1"), archive}, &out), 0);
    QStringList names = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
  }

  DropStackManager::CompressOutcome compress(const std::vector<Url>& entries, const QString& archive) {
    std::optional<DropStackManager::CompressOutcome> result;
    DropStackManager::compressTo(entries, archive, [&](const DropStackManager::CompressOutcome& o) { result = o; });
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20000));
    return result.value_or(DropStackManager::CompressOutcome{});
  }
};

}  // namespace

TEST_F(DropStackTest, AddsLocalFilesOnceInOrderAndRemoves) {
  const Url a = file(QStringLiteral("a.txt")), b = file(QStringLiteral("b.txt")), c = file(QStringLiteral("c.txt"));
  int changes = 0;
  QObject::connect(&shelf(), &DropStackManager::itemsChanged, [&] { ++changes; });
  shelf().add({a, b, a});
  EXPECT_EQ(shelf().items(), (std::vector<Url>{a, b}));
  shelf().add({b, c, Url::make(QStringLiteral("sftp"), QStringLiteral("h"), QStringLiteral("/x")),
               Url::make(QStringLiteral("gdrive"), QStringLiteral("A"), QStringLiteral("/i|n"))});
  EXPECT_EQ(shelf().items(), (std::vector<Url>{a, b, c}));
  shelf().add({a});  // nothing new: no change reported
  EXPECT_EQ(changes, 2);
  // A trailing slash makes another URL.
  shelf().add({Url::fromLocalFile(a.path() + QLatin1Char('/'))});
  EXPECT_EQ(shelf().items().size(), 4u);
  shelf().removeAt({3, 0, 99});
  EXPECT_EQ(shelf().items(), (std::vector<Url>{b, c}));
  shelf().removeAll(c);
  EXPECT_EQ(shelf().items(), (std::vector<Url>{b}));
  shelf().clear();
  EXPECT_TRUE(shelf().items().empty());
}

TEST_F(DropStackTest, TotalSizeAndClipboard) {
  const Url big = file(QStringLiteral("My Docs/b.pdf"), QByteArray(1000, 'b'));
  const Url gone = file(QStringLiteral("gone.txt"), QByteArray(50, 'g'));
  const Url folder = Url::fromLocalFile(test::privateHome() + QStringLiteral("/full"));
  test::writeFile(folder.path() + QStringLiteral("/huge.bin"), QByteArray(100000, 'h'));
  shelf().add({big, gone});
  QFile::remove(gone.path());
  EXPECT_EQ(shelf().totalSize(), 1000);
  shelf().add({folder});
  EXPECT_LT(shelf().totalSize(), 1000 + 100000);  // the folder's own entry, not its contents

  shelf().copyPaths();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            big.path() + QLatin1Char('\n') + gone.path() + QLatin1Char('\n') + folder.path());
  shelf().copyFiles();
  const FileClipboard::Contents contents = FileClipboard::read();
  EXPECT_EQ(contents.urls, shelf().items());
  EXPECT_FALSE(contents.cut);
}

TEST_F(DropStackTest, CompressesEverythingAndReplacesAnOldArchiveWhole) {
  const Url a = file(QStringLiteral("src/a.txt"), "alpha");
  const Url b = file(QStringLiteral("src/sub/b.txt"), "beta");
  const QString archive = test::privateHome() + QStringLiteral("/out/Archive.zip");
  QDir().mkpath(test::privateHome() + QStringLiteral("/out"));

  // An older archive at the chosen place: "Replace" gives a new archive, not the old one plus more.
  const Url old = file(QStringLiteral("old/stale.txt"), "stale");
  ASSERT_TRUE(compress({old}, archive).failureMessage.isEmpty());
  const auto outcome = compress({a, Url::fromLocalFile(test::privateHome() + QStringLiteral("/src/sub"))}, archive);
  EXPECT_TRUE(outcome.failureMessage.isEmpty()) << outcome.failureMessage.toStdString();
  const QString home = test::privateHome().mid(1);
  EXPECT_EQ(archiveNames(archive), (QStringList{home + QStringLiteral("/src/a.txt"), home + QStringLiteral("/src/sub/"),
                                                home + QStringLiteral("/src/sub/b.txt")}));
  // No temporary archive left beside it.
  EXPECT_EQ(QDir(test::privateHome() + QStringLiteral("/out"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Archive.zip")});
  (void)b;
}

TEST_F(DropStackTest, CompressionFailuresAreToldAndLeaveTheOldArchive) {
  const Url a = file(QStringLiteral("a.txt"), "alpha");
  const Url gone = file(QStringLiteral("gone.txt"), "g");
  const QString archive = test::privateHome() + QStringLiteral("/keep.zip");
  ASSERT_TRUE(compress({a}, archive).failureMessage.isEmpty());
  QFile::remove(gone.path());

  // A missing entry is named; no archive that pretends to be complete.
  const auto missing = compress({a, gone}, archive);
  EXPECT_TRUE(missing.failureMessage.contains(QStringLiteral("gone.txt"))) << missing.failureMessage.toStdString();
  EXPECT_EQ(archiveNames(archive).size(), 1);

  // zip cannot write there: the failure is reported.
  const auto unwritable = compress({a}, test::privateHome() + QStringLiteral("/no/such/folder/x.zip"));
  EXPECT_FALSE(unwritable.failureMessage.isEmpty());

  // zip that cannot start is a failure too, not a success.
  ArchiveToolRunner::setPathForTesting(ArchiveTool::zip, test::privateHome() + QStringLiteral("/no-zip-here"));
  const auto noTool = compress({a}, test::privateHome() + QStringLiteral("/new.zip"));
  ArchiveToolRunner::setPathForTesting(ArchiveTool::zip, QString());
  EXPECT_EQ(noTool.failureMessage,
            QStringLiteral("Could not create the archive. Check file permissions and try again."));
  EXPECT_FALSE(QFile::exists(test::privateHome() + QStringLiteral("/new.zip")));
}

TEST_F(DropStackTest, TheShelfFollowsItsOwnBatchRename) {
  const Url a = file(QStringLiteral("r/a.txt")), b = file(QStringLiteral("r/b.txt"));
  file(QStringLiteral("r/taken.txt"));
  shelf().add({a, b});
  const FileItemList items = DropStackBatchRenameCoordinator::fileItems(shelf().items());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->name, QStringLiteral("a.txt"));
  EXPECT_EQ(items[0]->kind, QStringLiteral("txt"));
  EXPECT_EQ(items[0]->size, 1);

  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return 0; });
  const std::vector<Alert::Record>& alerts = Alert::shownForTesting();
  DropStackBatchRenameCoordinator coordinator;
  coordinator.performBatchRename({{items[0], QStringLiteral("first.txt")}, {items[1], QStringLiteral("taken.txt")}});
  const Url first = Url::fromLocalFile(test::privateHome() + QStringLiteral("/r/first.txt"));
  const Url taken2 = Url::fromLocalFile(test::privateHome() + QStringLiteral("/r/taken 2.txt"));
  ASSERT_TRUE(test::waitUntil([&] { return shelf().items() == std::vector<Url>{first, taken2}; }));
  EXPECT_TRUE(alerts.empty());
}

// An entry moved by Korvale (a drag into a folder, a cut and paste) follows its item; a copy leaves
// the shelf as it was.
TEST_F(DropStackTest, TheShelfFollowsAnItemMovedElsewhere) {
  const Url first = file(QStringLiteral("stack/first.txt"));
  const Url second = file(QStringLiteral("stack/second.txt"));
  const Url folder = Url::fromLocalFile(test::privateHome() + QStringLiteral("/elsewhere"));
  QDir().mkpath(folder.path());
  shelf().add({first, second});
  struct Step {
    Url moved;
    FileOperationManager::OperationType operation;
    std::vector<Url> shelfAfter;
  };
  const Url firstMoved = Url::fromLocalFile(folder.path() + QStringLiteral("/first.txt"));
  const Url secondCopied = Url::fromLocalFile(folder.path() + QStringLiteral("/second.txt"));
  for (const Step& step : {Step{second, FileOperationManager::OperationType::copy, {first, second}},
                           Step{first, FileOperationManager::OperationType::move, {firstMoved, second}}}) {
    const JobPtr job = FileOperationManager::shared().startOperation({step.moved}, folder, step.operation, nullptr);
    ASSERT_TRUE(job);
    ASSERT_TRUE(test::waitUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(shelf().items(), step.shelfAfter);
  }
  EXPECT_TRUE(QFile::exists(firstMoved.path()));
  EXPECT_TRUE(QFile::exists(secondCopied.path()));
}

TEST_F(DropStackTest, RenameFailuresShowTheFirstFiveNames) {
  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return 0; });
  const std::vector<Alert::Record>& alerts = Alert::shownForTesting();
  DropStackBatchRenameCoordinator::showFailures({});
  EXPECT_TRUE(alerts.empty());
  DropStackBatchRenameCoordinator::showFailures(
      {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
  DropStackBatchRenameCoordinator::showFailures({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                                 QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                                 QStringLiteral("7")});
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].messageText, QStringLiteral("Some files could not be renamed"));
  EXPECT_EQ(alerts[0].informativeText, QStringLiteral("1\n2\n3\n4\n5"));
  EXPECT_EQ(alerts[1].informativeText, QStringLiteral("1\n2\n3\n4\n5\n\u2026and 2 more."));
}
