#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmapCache>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "platform/SymbolPictureCache.h"
#include "platform/Symbols.h"

using korvale::SymbolPictureCache;
using korvale::Symbols;

namespace {

const QColor kTint(30, 120, 200);

QByteArray squareSvg(int side) {
  return QStringLiteral(
             "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
             "<rect x='%1' y='%1' width='%2' height='%2' fill='#000'/></svg>")
      .arg((16 - side) / 2)
      .arg(side)
      .toUtf8();
}

int visiblePixels(const QImage& image) {
  int visible = 0;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) visible += qAlpha(argb.pixel(x, y)) > 128;
  return visible;
}

// The theme set here is the only one the symbols meet while a case runs: "folder" comes from this
// theme's file alone, which the test changes. The theme the process had before comes back after it,
// for the cases that run after this one in the same process.
class SymbolPictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The symbols' own set-up of the themes runs once a process, at their first use: done now, it
    // sets up the theme that comes back after the case, and adds no folder to this case's.
    Symbols::setUpThemeFallback();
    searchPaths_ = QIcon::themeSearchPaths();
    themeName_ = QIcon::themeName();
    fallbackThemeName_ = QIcon::fallbackThemeName();
    ASSERT_TRUE(themes_.isValid());
    file_ = themes_.path() + QStringLiteral("/Pic/scalable/places/folder-symbolic.svg");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file_).path()));
    writeFile(themes_.path() + QStringLiteral("/Pic/index.theme"),
              "[Icon Theme]\nName=Pic\nDirectories=scalable/places\n\n[scalable/places]\nSize=16\nType=Scalable\n"
              "MinSize=8\nMaxSize=512\n");
    writeFile(file_, squareSvg(16));
    QProcess tool;
    tool.start(QStringLiteral("gtk-update-icon-cache"),
               {QStringLiteral("--force"), QStringLiteral("--ignore-theme-index"), QStringLiteral("--quiet"),
                themes_.path() + QStringLiteral("/Pic")});
    ASSERT_TRUE(tool.waitForFinished(10000)) << "gtk-update-icon-cache (scripts/install-deps) did not run";
    ASSERT_EQ(tool.exitCode(), 0);
    // The only folder searched, and the theme its own fallback: no other theme could draw "folder",
    // and the caches name its file for certain.
    QIcon::setThemeSearchPaths({themes_.path()});
    QIcon::setThemeName(QStringLiteral("Pic"));
    QIcon::setFallbackThemeName(QStringLiteral("Pic"));
    QFile::remove(SymbolPictureCache::filePath());
    nextStart();
  }
  void TearDown() override {
    QFile::remove(SymbolPictureCache::filePath());
    // Nothing drawn from this case's theme, which goes with its folder, stays for the next case.
    SymbolPictureCache::forgetForTesting();
    QPixmapCache::clear();
    QIcon::setThemeSearchPaths(searchPaths_);
    QIcon::setThemeName(themeName_);
    QIcon::setFallbackThemeName(fallbackThemeName_);
  }

  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  }
  // What the next start meets: nothing drawn in memory, only the file.
  static void nextStart() {
    SymbolPictureCache::save();
    SymbolPictureCache::forgetForTesting();
    QPixmapCache::clear();
  }
  static QImage folder() { return Symbols::image(QStringLiteral("folder"), 16, kTint).toImage(); }
  static QImage ladybug() { return Symbols::image(QStringLiteral("ladybug.fill"), 16, kTint).toImage(); }

  // The file as written, every picture replaced by one grey: what a start then shows came from it.
  static void paintEveryKeptPictureGrey() {
    QFile file(SymbolPictureCache::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, format = 0, count = 0;
    QString header;
    in >> magic >> format >> header >> count;
    QByteArray rewritten;
    QDataStream out(&rewritten, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << magic << format << header << count;
    for (quint32 i = 0; i < count; ++i) {
      QString key;
      qint32 width = 0, height = 0;
      QByteArray bits;
      in >> key >> width >> height >> bits;
      QImage grey(width, height, QImage::Format_ARGB32_Premultiplied);
      grey.fill(QColor(64, 64, 64));
      out << key << width << height << QByteArray(reinterpret_cast<const char*>(grey.constBits()), grey.sizeInBytes());
    }
    ASSERT_EQ(in.status(), QDataStream::Ok);
    file.close();
    writeFile(SymbolPictureCache::filePath(), rewritten);
  }
  static bool isGrey(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32).pixel(8, 8) == qRgb(64, 64, 64);
  }

  QTemporaryDir themes_;
  QString file_;
  QStringList searchPaths_;
  QString themeName_;
  QString fallbackThemeName_;
};

}  // namespace

// The next start shows the pictures of the last one without drawing them again, for a theme's
// symbol and for one of our own drawings alike.
TEST_F(SymbolPictureCacheTest, TheNextStartShowsWhatTheLastOneDrew) {
  const QImage drawnFolder = folder();
  const QImage drawnLadybug = ladybug();
  EXPECT_EQ(visiblePixels(drawnFolder), 256);
  nextStart();
  EXPECT_EQ(folder(), drawnFolder);
  EXPECT_EQ(ladybug(), drawnLadybug);
  nextStart();
  paintEveryKeptPictureGrey();
  EXPECT_TRUE(isGrey(folder())) << "the folder was drawn again";
  EXPECT_TRUE(isGrey(ladybug())) << "the ladybug was drawn again";
}

// A theme file that changed is drawn anew, whatever the file kept; so is everything when the file
// is not one this build wrote whole.
TEST_F(SymbolPictureCacheTest, AChangedThemeFileOrAFileNotWrittenWholeIsDrawnAnew) {
  const QImage drawnLadybug = ladybug();
  folder();
  nextStart();
  paintEveryKeptPictureGrey();
  // A smaller square: another size of file (and a later time) than the picture was kept under.
  writeFile(file_, squareSvg(8));
  const QImage redrawn = folder();
  EXPECT_FALSE(isGrey(redrawn));
  EXPECT_EQ(visiblePixels(redrawn), 64);
  EXPECT_TRUE(isGrey(ladybug())) << "a picture whose source did not change is kept";

  const QByteArray kept = [] {
    nextStart();
    paintEveryKeptPictureGrey();
    QFile file(SymbolPictureCache::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  ASSERT_FALSE(kept.isEmpty());
  const struct {
    const char* what;
    std::function<QByteArray(QByteArray)> change;
  } cases[] = {
      {"cut short", [](QByteArray bytes) { return bytes.left(bytes.size() - 10); }},
      {"with bytes after its end", [](QByteArray bytes) { return bytes + "more"; }},
      {"of another build",
       [](QByteArray bytes) {
         // The header names Qt's version, as text in UTF-16: another version is another build.
         auto utf16 = [](const QString& text) {
           QByteArray encoded;
           for (const QChar c : text) encoded.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
           return encoded;
         };
         const QString ours = QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
         return bytes.replace(utf16(ours), utf16(QString(ours).replace(u'.', u',')));
       }},
      {"of noise", [](QByteArray bytes) { return QByteArray(bytes.size(), '\x5a'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(SymbolPictureCache::filePath(), c.change(kept));
    SymbolPictureCache::forgetForTesting();
    QPixmapCache::clear();
    EXPECT_EQ(ladybug(), drawnLadybug);
    EXPECT_EQ(visiblePixels(folder()), 64);
  }
}
