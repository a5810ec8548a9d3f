// The archive tools live no longer than the run that started them: a cancel stops them and removes
// what the run made, a killed Korvale takes them along, and the next start removes what such a run
// left, which never lies under a final name. A plain ZIP is unpacked beside its destination, never
// in the home's cache.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <atomic>
#include <filesystem>

#include "ArchiveTestSupport.h"
#include "FileOperationTestSupport.h"
#include "platform/TemporaryLeftovers.h"
#include "support/ChildScenario.h"

namespace korvale::test {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A raw deflate stream of `mebibytes` MiB of zeros, preceded by `head` (compressed as it is),
// without compressing gigabytes: after a full flush the compressor starts afresh, so one
// compressed MiB repeats byte for byte.
QByteArray deflatedZeros(const QByteArray& head, qint64 mebibytes, qint64 tailZeros, quint32* crc) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  auto pass = [&z](const QByteArray& input, int flush) {
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    z.avail_in = uInt(input.size());
    do {
      char buffer[65536];
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, int(sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
    return out;
  };
  const QByteArray zeros(kMiB, '\0');
  QByteArray stream = head.isEmpty() ? QByteArray() : pass(head, Z_FULL_FLUSH);
  const QByteArray block = pass(zeros, Z_FULL_FLUSH);
  for (qint64 i = 0; i < mebibytes; ++i) stream += block;
  stream += pass(QByteArray(tailZeros, '\0'), Z_FINISH);
  deflateEnd(&z);
  const uLong zerosCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
  uLong total = crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
  for (qint64 i = 0; i < mebibytes; ++i) total = crc32_combine(total, zerosCrc, z_off_t(kMiB));
  const QByteArray tail(tailZeros, '\0');
  total = crc32_combine(total, crc32(0, reinterpret_cast<const Bytef*>(tail.constData()), uInt(tail.size())),
                        z_off_t(tailZeros));
  *crc = quint32(total);
  return stream;
}

QByteArray le16(quint16 v) {
  QByteArray b(2, '\0');
  qToLittleEndian(v, b.data());
  return b;
}
QByteArray le32(quint32 v) {
  QByteArray b(4, '\0');
  qToLittleEndian(v, b.data());
  return b;
}

// A few MB of ZIP that unzip spends seconds writing out as gigabytes ("zeros.bin").
void writeZipOfZeros(const QString& path, qint64 mebibytes) {
  quint32 crc = 0;
  const QByteArray data = deflatedZeros({}, mebibytes, 0, &crc);
  const QByteArray name = "zeros.bin";
  const quint32 size = quint32(mebibytes * kMiB);
  QByteArray common = le16(20) + le16(0) + le16(8) + le16(0) + le16(0x21) + le32(crc) + le32(quint32(data.size())) +
                      le32(size) + le16(quint16(name.size())) + le16(0);
  const QByteArray local = le32(0x04034b50) + common + name;
  const QByteArray central =
      le32(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) + le32(0) + name;
  const QByteArray end = le32(0x06054b50) + le16(0) + le16(0) + le16(1) + le16(1) + le32(quint32(central.size())) +
                         le32(quint32(local.size() + data.size())) + le16(0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(local + data + central + end);
}

// The same as a tar.gz: one tar member of zeros.
void writeTarGzOfZeros(const QString& path, qint64 mebibytes) {
  QByteArray header(512, '\0');
  auto put = [&header](int at, const QByteArray& field) { header.replace(at, field.size(), field); };
  put(0, "zeros.bin");
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  put(124, QByteArray::number(mebibytes * kMiB, 8).rightJustified(11, '0'));
  put(136, "00000000000");
  put(156, "0");
  put(257, "ustar");
  put(263, "00");
  put(148, "        ");
  int sum = 0;
  for (char c : header) sum += static_cast<unsigned char>(c);
  put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
  quint32 crc = 0;
  const QByteArray data = deflatedZeros(header, mebibytes, 1024, &crc);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + data + le32(crc) +
             le32(quint32(512 + mebibytes * kMiB + 1024)));
}

enum class Route { unzip, tar };

QString archiveName(Route route) {
  return route == Route::unzip ? QStringLiteral("big.zip") : QStringLiteral("big.tar.gz");
}

// Our hidden work items in a folder.
QStringList hiddenItemsOfOurs(const QString& folder) {
  return namesIn(folder).filter(QRegularExpression(QStringLiteral("^\\.korvale")));
}

// What the tool has written below `folder` so far (hidden items included), besides the archive.
qint64 writtenBeside(const QString& folder, const QString& archive) {
  qint64 written = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(QFile::encodeName(folder).toStdString(), error))
    if (entry.path().filename() != QFile::encodeName(archive).toStdString())
      written += qint64(entry.is_regular_file(error) ? entry.file_size(error) : 0);
  return written;
}

// The processes below this test's that run `program`.
QList<ProcessId> toolsNamed(const QString& program) {
  QList<ProcessId> found;
  for (const ProcessId& process : stillRunning(descendantsOf(::getpid()))) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(process.pid));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == program.toUtf8()) found << process;
  }
  return found;
}

}  // namespace

// Run by AKilledExtractionTakesItsToolAlongAndTheNextStartRemovesItsStaging: extracts the archive
// named in the environment into its folder until it is killed.
TEST(ArchiveKillChild, DISABLED_ExtractsUntilKilled) {
  if (!isChildScenario()) GTEST_SKIP();
  const Url archive = url(qEnvironmentVariable("KORVALE_SCENARIO_ARCHIVE"));
  auto manager = std::make_shared<ArchiveManager>();
  const JobPtr job = archive.pathExtension() == QLatin1String("zip")
                         ? manager->extractZip(archive, archive.deletingLastPathComponent(), std::nullopt)
                         : manager->extract(archive, archive.deletingLastPathComponent());
  tellParent(QStringLiteral("extracting"));
  waitUntil([&job] { return job->isFinished(); }, 600000);
  tellParent(QStringLiteral("ended before it was killed"));
}

class ArchiveToolLifetimeTest : public ArchiveTest, public ::testing::WithParamInterface<Route> {};

TEST_P(ArchiveToolLifetimeTest, AKilledExtractionTakesItsToolAlongAndTheNextStartRemovesItsStaging) {
  const QString archive = work + u'/' + archiveName(GetParam());
  // Four GiB of zeros in a few MB: the tool would write for many seconds.
  if (GetParam() == Route::unzip)
    writeZipOfZeros(archive, 4095);
  else
    writeTarGzOfZeros(archive, 4095);
  ChildScenario child(QStringLiteral("ArchiveKillChild.DISABLED_ExtractsUntilKilled"),
                      {{QStringLiteral("KORVALE_SCENARIO_ARCHIVE"), archive}});
  ASSERT_TRUE(child.waitForLine(QStringLiteral("extracting"))) << child.output().toStdString();
  const QString tool = GetParam() == Route::unzip ? QStringLiteral("unzip") : QStringLiteral("tar");
  QList<ProcessId> tools;
  ASSERT_TRUE(waitUntil(
      [&] {
        tools = child.descendants();
        return describe(tools).contains(tool);
      },
      30000))
      << describe(tools).toStdString() << child.output().toStdString();

  // Killed while the tool writes the big entry.
  ASSERT_TRUE(waitUntil([&] { return writtenBeside(work, archiveName(GetParam())) > 50 * kMiB; }, 60000));

  child.killHard();
  const bool toolsEnded = waitUntil([&] { return stillRunning(tools).isEmpty(); }, 3000);
  const QString runningOn = describe(stillRunning(tools));
  killAll(tools);
  EXPECT_TRUE(toolsEnded) << "still running after Korvale was killed: " << runningOn.toStdString();
  // Nothing cut short under its final name: what was written is in the run's hidden staging folder.
  EXPECT_EQ(namesIn(work).filter(QRegularExpression(QStringLiteral("^[^.]"))), QStringList{archiveName(GetParam())});
  EXPECT_EQ(hiddenItemsOfOurs(work).size(), 1) << hiddenItemsOfOurs(work).join(u' ').toStdString();

  ASSERT_TRUE(cleanUpAsTheNextStartWould());
  EXPECT_EQ(hiddenItemsOfOurs(work), QStringList());
  EXPECT_EQ(temporaryLeftovers(), QStringList());
}

TEST_P(ArchiveToolLifetimeTest, ACancelStopsTheToolAndLeavesNothingOfTheRun) {
  const QString archive = work + u'/' + archiveName(GetParam());
  if (GetParam() == Route::unzip)
    writeZipOfZeros(archive, 3 * 1024);
  else
    writeTarGzOfZeros(archive, 3 * 1024);
  const JobPtr job =
      pane->follow(GetParam() == Route::unzip ? manager->extractZip(url(archive), url(work), std::nullopt)
                                              : manager->extract(url(archive), url(work)),
                   url(archive));
  EXPECT_TRUE(job->isCancellable());
  // Cancelled once the tool has written something.
  ASSERT_TRUE(waitUntil([&] { return writtenBeside(work, archiveName(GetParam())) > 50 * kMiB; }, 60000));
  job->cancel();
  waitForEnd();
  EXPECT_TRUE(job->result().cancelled);
  EXPECT_EQ(shownError(), QString());
  EXPECT_EQ(namesIn(work), QStringList{archiveName(GetParam())});
  EXPECT_EQ(temporaryLeftovers(), QStringList());
}

// tar killed while it writes a big member (by the user, or by the system short of memory), Korvale
// running on: the member it was writing is cut short, and tar names none. Nothing of the run stays,
// and the user reads why.
TEST_F(ArchiveTest, ATarKilledHalfWayLeavesNothingAndSaysSo) {
  const QString archive = work + u'/' + archiveName(Route::tar);
  writeTarGzOfZeros(archive, 3 * 1024);
  pane->follow(manager->extract(url(archive), url(work)), url(archive));
  ASSERT_TRUE(waitUntil([&] { return writtenBeside(work, archiveName(Route::tar)) > 50 * kMiB; }, 60000));
  const QList<ProcessId> tar = toolsNamed(QStringLiteral("tar"));
  ASSERT_EQ(tar.size(), 1) << describe(descendantsOf(::getpid())).toStdString();
  killAll(tar);
  waitForEnd();
  EXPECT_EQ(shownError(), "Extraction failed: tar was stopped before it finished.");
  EXPECT_EQ(namesIn(work), QStringList{archiveName(Route::tar)});
  EXPECT_EQ(temporaryLeftovers(), QStringList());
}

// Run by AKilledCompressionLeavesNoCutArchive: compresses the file named in the environment into
// the folder named there, in the format named there, until it is killed.
TEST(ArchiveKillChild, DISABLED_CompressesUntilKilled) {
  if (!isChildScenario()) GTEST_SKIP();
  const QString format = qEnvironmentVariable("KORVALE_SCENARIO_FORMAT");
  const ArchiveManager::Format chosen = format == QLatin1String("zip")   ? ArchiveManager::Format::zip()
                                        : format == QLatin1String("tar") ? ArchiveManager::Format::tar()
                                        : format == QLatin1String("tgz") ? ArchiveManager::Format::tarGz()
                                                                         : ArchiveManager::Format::zipPassword("pw");
  const std::vector<Url> items = {url(qEnvironmentVariable("KORVALE_SCENARIO_SOURCE"))};
  auto manager = std::make_shared<ArchiveManager>();
  const JobPtr job = manager->compress(
      items, ArchiveManager::uniqueArchiveURL(items, url(qEnvironmentVariable("KORVALE_SCENARIO_DESTINATION")), chosen),
      chosen);
  tellParent(QStringLiteral("compressing"));
  waitUntil([&job] { return job->isFinished(); }, 600000);
  tellParent(QStringLiteral("ended before it was killed"));
}

// Korvale killed while it writes an archive (by the tool, or in process for a password ZIP): nothing
// cut short lies under the archive's name, nor a temporary file of the tool's beside it; what was
// written is in the run's hidden folder, which the next start removes.
TEST_F(ArchiveTest, AKilledCompressionLeavesNoCutArchive) {
  const QString big = work + QStringLiteral("/src/big.bin");
  {
    QDir().mkpath(work + QStringLiteral("/src"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(4 * 1024 * kMiB));  // sparse: read as zeros, stored in no time
  }
  // The child's name for the format, which also names the archive's folder.
  for (const QString format : {"zip", "tar", "tgz", "zip-pw"}) {
    SCOPED_TRACE(format.toStdString());
    const QString out = work + QStringLiteral("/out-") + format;
    QDir().mkpath(out);
    ChildScenario child(QStringLiteral("ArchiveKillChild.DISABLED_CompressesUntilKilled"),
                        {{QStringLiteral("KORVALE_SCENARIO_SOURCE"), big},
                         {QStringLiteral("KORVALE_SCENARIO_DESTINATION"), out},
                         {QStringLiteral("KORVALE_SCENARIO_FORMAT"), format}});
    ASSERT_TRUE(child.waitForLine(QStringLiteral("compressing"))) << child.output().toStdString();
    // Killed once the archive is under way: zeros shrink to little, so a little is enough.
    ASSERT_TRUE(waitUntil([&] { return writtenBeside(out, {}) > 64 * 1024; }, 60000)) << child.output().toStdString();
    const QList<ProcessId> tools = child.descendants();
    child.killHard();
    const bool toolsEnded = waitUntil([&] { return stillRunning(tools).isEmpty(); }, 3000);
    const QString runningOn = describe(stillRunning(tools));
    killAll(tools);
    EXPECT_TRUE(toolsEnded) << "still running after Korvale was killed: " << runningOn.toStdString();
    EXPECT_EQ(namesIn(out).filter(QRegularExpression(QStringLiteral("^[^.]"))), QStringList());
    EXPECT_EQ(hiddenItemsOfOurs(out).size(), 1) << namesIn(out).join(u' ').toStdString();

    ASSERT_TRUE(cleanUpAsTheNextStartWould());
    EXPECT_EQ(namesIn(out), QStringList());
    EXPECT_EQ(temporaryLeftovers(), QStringList());
  }
}

// The same for an archive being written: what tar wrote until it was stopped is no archive, and
// nothing is left under the archive's name.
TEST_F(ArchiveTest, ATarKilledWhileItArchivesLeavesNoArchiveAndSaysSo) {
  const QString big = work + QStringLiteral("/src/big.bin");
  {
    QDir().mkpath(work + QStringLiteral("/src"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(4 * 1024 * kMiB));  // sparse
  }
  const QString out = work + QStringLiteral("/out");
  QDir().mkpath(out);
  const auto format = ArchiveManager::Format::tarGz();
  pane->follow(manager->compress({url(big)}, ArchiveManager::uniqueArchiveURL({url(big)}, url(out), format), format));
  ASSERT_TRUE(waitUntil([&] { return writtenBeside(out, {}) > 64 * 1024; }, 60000));
  const QList<ProcessId> tar = toolsNamed(QStringLiteral("tar"));
  ASSERT_EQ(tar.size(), 1) << describe(descendantsOf(::getpid())).toStdString();
  killAll(tar);
  waitForEnd();
  EXPECT_EQ(shownError(), "Archive failed: tar was stopped before it finished.");
  EXPECT_EQ(namesIn(out), QStringList());
  EXPECT_EQ(temporaryLeftovers(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Routes, ArchiveToolLifetimeTest, ::testing::Values(Route::unzip, Route::tar),
                         [](const ::testing::TestParamInfo<Route>& route) {
                           return route.param == Route::unzip ? std::string("Unzip") : std::string("Tar");
                         });

TEST_F(ArchiveTest, ACancelledCompressionStopsTheToolAndLeavesNoArchive) {
  const QString big = work + QStringLiteral("/big.bin");
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(4 * 1024 * kMiB));  // sparse: read as zeros, stored in no time
  }
  // Cancelled once the tool runs: zip's first "adding:" line replaces the phase's message at once.
  std::atomic<int> started = 0;
  ArchiveToolRunner::setStartObserverForTesting([&](const QString&, const QStringList&) { ++started; });
  for (const auto& format : {ArchiveManager::Format::zip(), ArchiveManager::Format::tarGz()}) {
    SCOPED_TRACE(format.pathExtension().toStdString());
    reports->clear();
    started = 0;
    const Url archive = ArchiveManager::uniqueArchiveURL({url(big)}, url(work), format);
    const JobPtr job = pane->follow(manager->compress({url(big)}, archive, format));
    ASSERT_TRUE(waitUntil([&] { return started > 0; }, 60000)) << job->message().toStdString();
    job->cancel();
    waitForEnd();
    EXPECT_TRUE(job->result().cancelled);
    // No archive, and no temporary file of zip's beside it.
    EXPECT_EQ(namesIn(work), QStringList{QStringLiteral("big.bin")});
    EXPECT_EQ(temporaryLeftovers(), QStringList());
  }
}

// A plain ZIP is unpacked beside its destination: a home whose file system is smaller than the
// archive's contents does not matter.
TEST_F(ArchiveTest, APlainZipNeedsNoRoomInTheHome) {
  fileops::TmpfsMount smallCache("small-cache", "1m");
  ASSERT_TRUE(smallCache.mounted()) << "this case needs a small file system of its own and the right to mount one "
                                       "(root): "
                                    << smallCache.error().toStdString();
  qputenv("XDG_CACHE_HOME", QFile::encodeName(smallCache.path()));
  const QString archive = work + QStringLiteral("/data.zip");
  writeZipOfZeros(archive, 8);
  pane->follow(manager->extractZip(url(archive), url(work), std::nullopt), url(archive));
  waitForEnd();
  EXPECT_EQ(shownError(), QString());
  EXPECT_EQ(QFileInfo(work + QStringLiteral("/data/zeros.bin")).size(), 8 * kMiB);
  EXPECT_EQ(hiddenItemsOfOurs(work), QStringList());
  EXPECT_EQ(temporaryLeftovers(), QStringList());
}

}  // namespace korvale::test
