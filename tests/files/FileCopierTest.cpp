// The copier's destination must be new: whatever is already there, whatever the source is (or is
// not), a copy onto it fails with EEXIST and leaves it exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FileOperationTestSupport.h"
#include "files/operations/FileCopier.h"

namespace korvale::test {
namespace {

using fileops::makeFolder;
using fileops::readFile;
using fileops::treeOf;

QByteArray native(const QString& path) {
  return QFile::encodeName(path);
}

}  // namespace

TEST(FileCopier, ACopyOntoAnExistingEntryFailsAndLeavesItAsItWas) {
  const QString from = makeFolder(QStringLiteral("copier-from"));
  writeFile(from + QStringLiteral("/file.txt"), "source bytes");
  writeFile(from + QStringLiteral("/folder/inner.txt"), "inner");
  ASSERT_EQ(::symlink("file.txt", native(from + QStringLiteral("/link")).constData()), 0);
  const QString sources[] = {QStringLiteral("file.txt"), QStringLiteral("folder"), QStringLiteral("link"),
                             QStringLiteral("missing")};

  struct Taken {
    const char* what;
    std::function<void(const QString&)> make;
    std::function<void(const QString&)> check;
  };
  const Taken takenBy[] = {
      {"a file", [](const QString& at) { writeFile(at, "the user's"); },
       [](const QString& at) { EXPECT_EQ(readFile(at), "the user's"); }},
      {"a folder with a file in it", [](const QString& at) { writeFile(at + QStringLiteral("/keep.txt"), "kept"); },
       [](const QString& at) {
         EXPECT_EQ(treeOf(at), QStringList{QStringLiteral("keep.txt")});
         EXPECT_EQ(readFile(at + QStringLiteral("/keep.txt")), "kept");
       }},
      {"a link to nowhere", [](const QString& at) { ASSERT_EQ(::symlink("nowhere", native(at).constData()), 0); },
       [](const QString& at) { EXPECT_EQ(QFile::symLinkTarget(at), QFileInfo(at).absolutePath() + "/nowhere"); }},
  };
  int round = 0;
  for (const Taken& taken : takenBy) {
    for (const QString& source : sources) {
      SCOPED_TRACE(std::string(taken.what) + ", copying " + source.toStdString());
      const QString at = makeFolder(QStringLiteral("copier-to-%1").arg(round++)) + QStringLiteral("/target");
      taken.make(at);
      FileCopier copier;
      EXPECT_FALSE(copier.copy(native(from + QLatin1Char('/') + source), native(at)));
      if (source != QStringLiteral("missing")) {
        EXPECT_EQ(copier.failure().code, EEXIST);
      }
      taken.check(at);
    }
  }
}

// Files of the kernel's own file systems say they are empty and still hold data, some of it less
// than a small read, some of it more: the copy holds every byte of each.
TEST(FileCopier, AFileThatSaysItIsEmptyIsCopiedToItsEnd) {
  const QString to = makeFolder(QStringLiteral("copier-unsized"));
  for (const char* source : {"/proc/version", "/proc/filesystems", "/proc/kallsyms"}) {
    SCOPED_TRACE(source);
    struct stat st {};
    ASSERT_EQ(::stat(source, &st), 0);
    ASSERT_EQ(st.st_size, 0);
    FileCopier copier;
    const QString at = to + QLatin1Char('/') + QFileInfo(QString::fromLatin1(source)).fileName();
    ASSERT_TRUE(copier.copy(source, native(at)));
    const QByteArray copied = readFile(at);
    EXPECT_FALSE(copied.isEmpty());
    QFile original(QString::fromLatin1(source));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied, original.readAll());
  }
}

}  // namespace korvale::test
