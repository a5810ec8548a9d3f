/*
 * Checks that the temporary folder is private and that the paths handed out stay inside it. The
 * tests share one expected location under the test home, and the refusal tests put a link, a
 * foreign-owned folder or a plain file there before the first call. Refusal shows as an empty
 * optional, in some cases with an error text as well. The remaining tests take generated paths
 * apart to check their parent folder, prefix, UUID and tail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/TempFolder.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

namespace TempFolder = korvale::TempFolder;
namespace test = korvale::test;

namespace {
QString expectedFolder() {
  return test::privateHome() + "/.cache/Korvale/tmp";
}

// Uses lstat so that a link is not followed. The struct starts zeroed, so a failed call gives mode
// 0, which matches none of the expected modes.
mode_t modeOf(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits: 040700 becomes
  // 0700, while 041700 would still differ from it.
  return st.st_mode & 07777;
}
}  // namespace

TEST(TempFolder, IsAPrivateFolderInTheCache) {
  const auto path = TempFolder::path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, expectedFolder());
  EXPECT_TRUE(QFileInfo(*path).isDir());
  EXPECT_EQ(modeOf(*path), 0700u);

  // One left open to others is closed again.
  ASSERT_EQ(::chmod(QFile::encodeName(*path).constData(), 0777), 0);
  ASSERT_TRUE(TempFolder::path());
  EXPECT_EQ(modeOf(*path), 0700u);
}

TEST(TempFolder, UniquePathsCarryPrefixUpperCaseUuidAndSuffix) {
  const auto a = TempFolder::uniquePath("korvale_upload_", ".part");
  const auto b = TempFolder::uniquePath("korvale_upload_", ".part");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const QString name = QFileInfo(*a).fileName();
  EXPECT_EQ(QFileInfo(*a).absolutePath(), expectedFolder());
  EXPECT_TRUE(QRegularExpression("^korvale_upload_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.part$")
                  .match(name)
                  .hasMatch())
      << name.toStdString();
  // Only a name is handed out; creating the file is left to the caller.
  EXPECT_FALSE(QFileInfo::exists(*a));
}

TEST(TempFolder, RefusesASymlinkPlantedAtItsPath) {
  // Someone makes Korvale's temporary folder point at a folder of their choosing.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir().mkpath(test::privateHome() + "/.cache/Korvale"));
  // Only the parent was made above, because the link cannot be created where something already
  // exists.
  ASSERT_TRUE(QFile::link(elsewhere.path(), expectedFolder()));
  // A mode other than 0700, so that tightening the target through the link would show in the last
  // check.
  ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);

  QString error;
  EXPECT_EQ(TempFolder::path(&error), std::nullopt);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(TempFolder::uniquePath("Korvale-Archive-"), std::nullopt);
  // The link is left as it was and its target is not touched.
  EXPECT_TRUE(QFileInfo(expectedFolder()).isSymLink());
  EXPECT_EQ(modeOf(elsewhere.path()), 0755u);
}

TEST(TempFolder, RefusesAFolderOwnedBySomeoneElse) {
  ASSERT_TRUE(QDir().mkpath(expectedFolder()));
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  ASSERT_EQ(::chown(QFile::encodeName(expectedFolder()).constData(), 65534, 65534), 0);
  QString error;
  EXPECT_EQ(TempFolder::path(&error), std::nullopt);
  EXPECT_TRUE(error.contains(expectedFolder())) << error.toStdString();
}

TEST(TempFolder, RefusesAFilePlantedAtItsPath) {
  test::writeFile(expectedFolder(), "not a folder");
  EXPECT_EQ(TempFolder::path(), std::nullopt);
}

TEST(TempFolder, NamedPathsNeverLeaveTheFolder) {
  const QString longName = QString(300, QChar(0x00fc));  // two bytes each in UTF-8
  const struct {
    QString name;
    QString expectedTail;  // what follows "_" after the UUID; empty: only checked for length
  } cases[] = {
      {"report.txt", "report.txt"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", "_"},
      {".", "_"},
      {"", "_"},
      {QString("a\nb") + QChar(0) + "c\x7f", "a_b_c_"},
      {longName, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const auto path = TempFolder::uniquePathNamed("KorvaleLiveEdit_", c.name);
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).absolutePath(), expectedFolder());
    const QString name = QFileInfo(*path).fileName();
    EXPECT_TRUE(name.startsWith("KorvaleLiveEdit_"));
    // Counted in bytes, not characters: the long name alone takes 600.
    EXPECT_LE(name.toUtf8().size(), 255);
    if (!c.expectedTail.isEmpty()) {
      // Skips the 16 characters of the prefix, then 36 of the UUID and its underscore.
      EXPECT_EQ(name.mid(16 + 37), c.expectedTail);
    }
    // The path can be made: nothing in it is a separator or too long.
    QFile file(*path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    file.remove();
  }
}
