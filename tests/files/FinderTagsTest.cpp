#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <QFile>
#include <QTemporaryDir>

#include "files/model/FinderTags.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

// Tags need a folder on a disk file system: tmpfs keeps no user attributes on older kernels. The
// temporary folder here is on ext4; a machine whose temporary folder cannot hold them says so.
struct TaggedFile {
  TaggedFile() {
    path = test::writeFile(dir.path() + u"/file.txt"_s, "x");
    url = Url::fromLocalFile(path);
    supported = lsetxattr(QFile::encodeName(path).constData(), "user.probe", "1", 1, 0) == 0;
  }
  void writeRaw(const QByteArray& value) const {
    ASSERT_EQ(
        lsetxattr(QFile::encodeName(path).constData(), "user.xdg.tags", value.constData(), size_t(value.size()), 0), 0);
  }
  QByteArray readRaw() const {
    QByteArray value(65536, Qt::Uninitialized);
    const ssize_t n = lgetxattr(QFile::encodeName(path).constData(), "user.xdg.tags", value.data(), 65536);
    return n < 0 ? QByteArray() : value.left(n);
  }
  QTemporaryDir dir;
  QString path;
  Url url;
  bool supported = false;
};

}  // namespace

TEST(FinderTags, WrittenWhereOtherProgramsReadThemAndChangedIgnoringCase) {
  TaggedFile file;
  if (!file.supported) GTEST_SKIP() << "the temporary folder keeps no user extended attributes";
  EXPECT_TRUE(finderTagNames(file.url).isEmpty());
  EXPECT_FALSE(hasFinderTag(u"Red"_s, file.url));

  EXPECT_TRUE(setFinderTagNames({u"Green"_s}, file.url));
  EXPECT_EQ(file.readRaw(), "Green");
  addFinderTag(u"green"_s, file.url);  // already there
  addFinderTag(u"Blue"_s, file.url);
  EXPECT_EQ(finderTagNames(file.url), (QStringList{u"Green"_s, u"Blue"_s}));
  EXPECT_EQ(file.readRaw(), "Green,Blue");
  EXPECT_TRUE(hasFinderTag(u"BLUE"_s, file.url));

  file.writeRaw("Green,green,Project X");
  removeFinderTag(u"GREEN"_s, file.url);
  EXPECT_EQ(finderTagNames(file.url), QStringList{u"Project X"_s});
  removeFinderTag(u"Project X"_s, file.url);
  EXPECT_TRUE(finderTagNames(file.url).isEmpty());

  // A comma cannot be stored in the list: refused, nothing changes.
  EXPECT_FALSE(setFinderTagNames({u"a,b"_s}, file.url));
  EXPECT_TRUE(finderTagNames(file.url).isEmpty());
  // A file that does not exist has no tags and takes none.
  const Url missing = Url::fromLocalFile(file.dir.path() + u"/missing"_s);
  EXPECT_TRUE(finderTagNames(missing).isEmpty());
  EXPECT_FALSE(setFinderTagNames({u"Red"_s}, missing));
}

TEST(FinderTags, AttributesHoldingGarbageOrAFullSixtyFourKilobytesAreReadSafely) {
  TaggedFile file;
  if (!file.supported) GTEST_SKIP() << "the temporary folder keeps no user extended attributes";
  file.writeRaw(QByteArray(" Red ,,\xff\xfe,\0x", 11));
  const QStringList garbage = finderTagNames(file.url);
  ASSERT_EQ(garbage.size(), 3);
  EXPECT_EQ(garbage[0], u"Red"_s);

  QByteArray big;
  while (big.size() < 65000) big += "Tag,";
  big.chop(1);
  // ext4 keeps at most one block of attributes per file: write as much as the file system takes.
  if (lsetxattr(QFile::encodeName(file.path).constData(), "user.xdg.tags", big.constData(), size_t(big.size()), 0) != 0)
    big.truncate(2999);  // ends in a whole name
  file.writeRaw(big);
  EXPECT_EQ(finderTagNames(file.url).size(), big.count(',') + 1);
}
