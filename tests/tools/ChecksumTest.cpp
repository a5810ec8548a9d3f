#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>

#include "platform/Dispatch.h"
#include "support/TestSupport.h"
#include "tools/ChecksumManager.h"
#include "tools/ChecksumReport.h"
#include "tools/ChecksumRun.h"

using namespace korvale;

namespace {

QString tool(ChecksumAlgorithm algorithm) {
  switch (algorithm) {
    case ChecksumAlgorithm::md5:
      return QStringLiteral("md5sum");
    case ChecksumAlgorithm::sha1:
      return QStringLiteral("sha1sum");
    case ChecksumAlgorithm::sha256:
      return QStringLiteral("sha256sum");
    case ChecksumAlgorithm::sha512:
      return QStringLiteral("sha512sum");
  }
  return {};
}

// The digest as coreutils computes it.
QString reference(ChecksumAlgorithm algorithm, const QString& path) {
  QByteArray out;
  EXPECT_EQ(test::run(tool(algorithm), {path}, &out), 0);
  return QString::fromLatin1(out.left(out.indexOf(' ')));
}

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator gen(static_cast<quint32>(size));
  for (char& c : bytes) c = static_cast<char>(gen.bounded(256));
  return bytes;
}

QString hexOf(const ChecksumOutcome& outcome) {
  if (const auto* error = std::get_if<Error>(&outcome)) {
    ADD_FAILURE() << error->message.toStdString();
    return {};
  }
  return std::get<QString>(outcome);
}

}  // namespace

TEST(ChecksumManager, MatchesCoreutilsForEveryAlgorithmAndBlockBoundary) {
  // Empty, one byte, exactly one read block, one block and a byte, and a few blocks and a bit.
  const qint64 sizes[] = {0, 1, ChecksumManager::blockSize, ChecksumManager::blockSize + 1,
                          3 * ChecksumManager::blockSize + 4321};
  for (qint64 size : sizes) {
    const QString path =
        test::writeFile(test::privateHome() + QStringLiteral("/f") + QString::number(size), randomBytes(size));
    for (ChecksumAlgorithm algorithm : Checksum::allCases) {
      SCOPED_TRACE(Checksum::rawValue(algorithm).toStdString() + " size " + std::to_string(size));
      const QString hex = hexOf(ChecksumManager::computeChecksum(Url::fromLocalFile(path), algorithm));
      EXPECT_EQ(hex, reference(algorithm, path));
      EXPECT_EQ(hex.size(), 2 * Digest::length(Checksum::digestAlgorithm(algorithm)));
    }
  }
}

TEST(ChecksumManager, ReportsProgressAndStopsWhenCancelled) {
  const qint64 size = 2 * ChecksumManager::blockSize + 1;
  const QString path = test::writeFile(test::privateHome() + QStringLiteral("/big.bin"), randomBytes(size));
  std::vector<std::pair<qint64, qint64>> seen;
  hexOf(ChecksumManager::computeChecksum(Url::fromLocalFile(path), ChecksumAlgorithm::sha256,
                                         [&](qint64 done, qint64 total) {
                                           seen.emplace_back(done, total);
                                           return true;
                                         }));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back(), std::make_pair(size, size));

  int calls = 0;
  const ChecksumOutcome cancelled = ChecksumManager::computeChecksum(Url::fromLocalFile(path), ChecksumAlgorithm::md5,
                                                                     [&](qint64, qint64) { return ++calls < 1; });
  ASSERT_TRUE(std::holds_alternative<Error>(cancelled));
  EXPECT_EQ(std::get<Error>(cancelled).code, ChecksumManager::cancelledCode);
  EXPECT_EQ(calls, 1);
}

TEST(ChecksumManager, RefusesWhatIsNotALocalRegularFileAndReportsAFileCutShort) {
  const QString home = test::privateHome();
  struct Case {
    const char* what;
    Url url;
    int code;
  };
  const QString fifo = home + QStringLiteral("/pipe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const Case cases[] = {
      {"missing file", Url::fromLocalFile(home + QStringLiteral("/nothing.txt")), ENOENT},
      {"folder", Url::fromLocalFile(home), ChecksumManager::notRegularFileCode},
      // Without the non-blocking open this would wait for a writer forever.
      {"fifo", Url::fromLocalFile(fifo), ChecksumManager::notRegularFileCode},
      // A server path that also exists locally is never read from the local disk.
      {"server URL", Url::make(QStringLiteral("sftp"), QStringLiteral("host"), home), ChecksumManager::notLocalCode},
      {"cloud URL", Url::make(QStringLiteral("gdrive"), QStringLiteral("Acc"), QStringLiteral("/a|a.txt")),
       ChecksumManager::notLocalCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChecksumOutcome outcome = ChecksumManager::computeChecksum(c.url, ChecksumAlgorithm::sha256);
    ASSERT_TRUE(std::holds_alternative<Error>(outcome));
    EXPECT_EQ(std::get<Error>(outcome).code, c.code);
    EXPECT_FALSE(std::get<Error>(outcome).message.isEmpty());
  }

  // A file whose name is not valid text: the name its text holds finds no file, and the user is
  // told why rather than that the file is gone.
  const QByteArray raw = QFile::encodeName(home) + "/lat\xedn1.txt";
  ::close(::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  const ChecksumOutcome odd =
      ChecksumManager::computeChecksum(Url::fromLocalFile(QFile::decodeName(raw)), ChecksumAlgorithm::md5);
  ASSERT_TRUE(std::holds_alternative<Error>(odd));
  EXPECT_EQ(std::get<Error>(odd).message,
            QStringLiteral("\u201C%1\u201D couldn't be read because its name contains bytes that aren't valid text.")
                .arg(QFile::decodeName("lat\xedn1.txt")));

  // Truncated by someone else after the first block: no digest of a file that never existed.
  const QString path =
      test::writeFile(home + QStringLiteral("/shrinks.bin"), randomBytes(3 * ChecksumManager::blockSize));
  const ChecksumOutcome shrunk =
      ChecksumManager::computeChecksum(Url::fromLocalFile(path), ChecksumAlgorithm::sha1, [&](qint64, qint64) {
        ::truncate(QFile::encodeName(path).constData(), ChecksumManager::blockSize);
        return true;
      });
  ASSERT_TRUE(std::holds_alternative<Error>(shrunk));
  EXPECT_EQ(std::get<Error>(shrunk).code, ChecksumManager::changedWhileReadingCode);

  // Deleted while open: the open file is still read whole.
  const QString gone = test::writeFile(home + QStringLiteral("/gone.bin"), randomBytes(2 * ChecksumManager::blockSize));
  const QString expected = reference(ChecksumAlgorithm::sha256, gone);
  const ChecksumOutcome vanished =
      ChecksumManager::computeChecksum(Url::fromLocalFile(gone), ChecksumAlgorithm::sha256, [&](qint64, qint64) {
        QFile::remove(gone);
        return true;
      });
  EXPECT_EQ(hexOf(vanished), expected);
}

TEST(ChecksumRun, HashesEveryFileInParallelAndReportsEachOnce) {
  std::vector<Url> files;
  for (int i = 0; i < 12; ++i)
    files.push_back(Url::fromLocalFile(
        test::writeFile(test::privateHome() + QStringLiteral("/many/") + QString::number(i) + QStringLiteral(".txt"),
                        QByteArray::number(i))));
  files.push_back(Url::fromLocalFile(test::privateHome() + QStringLiteral("/many/missing")));

  ChecksumRun run(files, ChecksumAlgorithm::md5);
  QSignalSpy started(&run, &ChecksumRun::fileStarted);
  QSignalSpy finishedFiles(&run, &ChecksumRun::fileFinished);
  QSignalSpy finished(&run, &ChecksumRun::finished);
  QSignalSpy reports(run.job().get(), &Job::progressChanged);
  run.start();
  ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
  EXPECT_EQ(started.count(), 13);
  // The run as a job: a report per file, then the files hashed and the one that failed.
  const JobPtr job = run.job();
  ASSERT_TRUE(test::waitUntil([&] { return job->isFinished(); }));
  EXPECT_EQ(reports.count(), 13);
  EXPECT_EQ(job->message(), QStringLiteral("Computing checksums: 13 of 13"));
  EXPECT_DOUBLE_EQ(job->fraction(), 1.0);
  EXPECT_FALSE(job->result().cancelled);
  EXPECT_EQ(job->result().processed.size(), 12u);
  ASSERT_EQ(job->result().errors.size(), 1u);
  EXPECT_EQ(job->result().errors[0].domain, ChecksumManager::errorDomain);
  ASSERT_EQ(finishedFiles.count(), 13);
  std::vector<int> seen(13, 0);
  for (const QList<QVariant>& args : finishedFiles) {
    const int index = args.at(0).toInt();
    ++seen[static_cast<size_t>(index)];
    if (index == 12) {
      EXPECT_FALSE(args.at(1).toBool());
    } else {
      EXPECT_TRUE(args.at(1).toBool());
      EXPECT_EQ(args.at(2).toString(), reference(ChecksumAlgorithm::md5, files[static_cast<size_t>(index)].path()));
    }
  }
  EXPECT_EQ(seen, std::vector<int>(13, 1));
}

TEST(ChecksumRun, ACancelledOrDeletedRunReportsNothingMore) {
  std::vector<Url> files;
  for (int i = 0; i < 40; ++i)
    files.push_back(Url::fromLocalFile(
        test::writeFile(test::privateHome() + QStringLiteral("/c/") + QString::number(i), randomBytes(20000))));
  ChecksumRun run(files, ChecksumAlgorithm::sha512);
  QSignalSpy finishedFiles(&run, &ChecksumRun::fileFinished);
  QSignalSpy finished(&run, &ChecksumRun::finished);
  // Replaced as soon as its first file is in, as the sheet does when the algorithm changes.
  QObject::connect(&run, &ChecksumRun::fileFinished, &run, [&run] { run.cancel(); });
  run.start();
  ASSERT_TRUE(test::waitUntil([&] { return finishedFiles.count() >= 1; }));
  // Every worker done and every post they made delivered.
  ASSERT_TRUE(waitForBackgroundWork(10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(finishedFiles.count(), 1);
  EXPECT_EQ(finished.count(), 0);
  // Its job ends too, cancelled, so a sheet watching it closes.
  EXPECT_TRUE(test::waitUntil([&] { return run.job()->isFinished(); }));
  EXPECT_TRUE(run.job()->result().cancelled);

  // Cancelled through its job, as a progress sheet's Cancel does.
  ChecksumRun watched(files, ChecksumAlgorithm::sha256);
  watched.setMaximumParallelFiles(1);
  QSignalSpy watchedFiles(&watched, &ChecksumRun::fileFinished);
  QObject::connect(&watched, &ChecksumRun::fileFinished, &watched, [&watched] { watched.job()->cancel(); });
  watched.start();
  ASSERT_TRUE(test::waitUntil([&] { return watched.job()->isFinished(); }));
  ASSERT_TRUE(waitForBackgroundWork(10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(watchedFiles.count(), 1);
  EXPECT_TRUE(watched.job()->result().cancelled);

  // Cancelled when its workers have stopped but their results are still on their way.
  ChecksumRun late({files.front()}, ChecksumAlgorithm::md5);
  QSignalSpy lateFiles(&late, &ChecksumRun::fileFinished);
  late.start();
  ASSERT_TRUE(waitForBackgroundWork(10000));
  late.cancel();
  ASSERT_TRUE(test::waitUntil([&] { return late.job()->isFinished(); }));
  EXPECT_EQ(lateFiles.count(), 0);
  EXPECT_TRUE(late.job()->result().cancelled);

  // Deleted while its workers still run: their late posts find nothing to report to.
  auto* doomed = new ChecksumRun(files, ChecksumAlgorithm::sha1);
  const JobPtr doomedJob = doomed->job();
  doomed->start();
  delete doomed;
  ASSERT_TRUE(waitForBackgroundWork(10000));
  ASSERT_TRUE(test::waitUntil([&] { return doomedJob->isFinished(); }));
  EXPECT_TRUE(doomedJob->result().cancelled);
}

TEST(ChecksumReport, CopyAllAndCsvTexts) {
  const ChecksumReport::Rows rows = {{QStringLiteral("a,b.txt"), QStringLiteral("00ff")},
                                     {QStringLiteral("say \"hi\".txt"), QStringLiteral("abcd")},
                                     {QStringLiteral("plain"), QStringLiteral("1234")}};
  EXPECT_EQ(ChecksumReport::copyAllText(rows), QStringLiteral("a,b.txt  00ff\nsay \"hi\".txt  abcd\nplain  1234"));
  EXPECT_EQ(ChecksumReport::csvText(rows, ChecksumAlgorithm::sha1),
            QStringLiteral("Filename,Algorithm,Checksum\n\"a,b.txt\",SHA-1,00ff\n\"say \"\"hi\"\".txt\",SHA-1,abcd\n"
                           "\"plain\",SHA-1,1234\n"));
  EXPECT_EQ(ChecksumReport::csvText({}, ChecksumAlgorithm::md5), QStringLiteral("Filename,Algorithm,Checksum\n"));

  const QString path = test::privateHome() + QStringLiteral("/out/checksums.csv");
  QDir().mkpath(test::privateHome() + QStringLiteral("/out"));
  EXPECT_TRUE(ChecksumReport::writeCsv(path, QStringLiteral("Filename,Algorithm,Checksum\n\"é\",MD5,00\n")).isEmpty());
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QStringLiteral("Filename,Algorithm,Checksum\n\"é\",MD5,00\n").toUtf8());
  // A folder that does not exist: the failure is told, not swallowed.
  EXPECT_FALSE(
      ChecksumReport::writeCsv(test::privateHome() + QStringLiteral("/no/such/x.csv"), QStringLiteral("x")).isEmpty());

  EXPECT_EQ(ChecksumReport::normalizedPastedChecksum(QStringLiteral("  ABCDEF\n")), QStringLiteral("abcdef"));
  EXPECT_EQ(ChecksumReport::normalizedPastedChecksum(QStringLiteral("ab cd")), QStringLiteral("ab cd"));
}

TEST(ChecksumAlgorithm, RawValuesAreExactAndCaseSensitive) {
  QStringList names;
  for (ChecksumAlgorithm algorithm : Checksum::allCases) names << Checksum::rawValue(algorithm);
  EXPECT_EQ(names, (QStringList{QStringLiteral("MD5"), QStringLiteral("SHA-1"), QStringLiteral("SHA-256"),
                                QStringLiteral("SHA-512")}));
  EXPECT_EQ(Checksum::fromRawValue(QStringLiteral("SHA-512")), ChecksumAlgorithm::sha512);
  EXPECT_FALSE(Checksum::fromRawValue(QStringLiteral("sha-512")).has_value());
  EXPECT_FALSE(Checksum::fromRawValue(QStringLiteral("SHA256")).has_value());
}
