#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/IconThemeCache.h"

using korvale::IconThemeCache;

namespace {

// Icon themes of our own in a search path, with their caches written by the desktop's own tool.
class IconThemeCacheTest : public ::testing::Test {
 protected:
  QString path() const { return root_.path(); }

  // A theme with the given folders (each "size-or-scalable/context") and files (relative paths).
  void makeTheme(const QString& theme, const QStringList& folders, const QStringList& files,
                 const QString& inherits = {}) {
    const QString dir = path() + QLatin1Char('/') + theme;
    QString index = QStringLiteral("[Icon Theme]\nName=%1\n").arg(theme);
    if (!inherits.isEmpty()) index += QStringLiteral("Inherits=%1\n").arg(inherits);
    index += QStringLiteral("Directories=%1\n").arg(folders.join(QLatin1Char(',')));
    for (const QString& folder : folders) {
      ASSERT_TRUE(QDir().mkpath(dir + QLatin1Char('/') + folder));
      const bool scalable = folder.startsWith(QLatin1String("scalable"));
      index += QStringLiteral("\n[%1]\nSize=16\nType=%2\n").arg(folder, scalable ? "Scalable" : "Fixed");
      if (scalable) index += QStringLiteral("MinSize=8\nMaxSize=512\n");
    }
    write(dir + QStringLiteral("/index.theme"), index.toUtf8());
    for (const QString& file : files)
      write(dir + QLatin1Char('/') + file,
            QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'/>"));
  }

  void writeCache(const QString& theme) {
    QProcess tool;
    tool.start(QStringLiteral("gtk-update-icon-cache"),
               {QStringLiteral("--force"), QStringLiteral("--ignore-theme-index"), QStringLiteral("--quiet"),
                path() + QLatin1Char('/') + theme});
    ASSERT_TRUE(tool.waitForFinished(10000)) << "gtk-update-icon-cache (scripts/install-deps) did not run";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
  }

  QString svgFile(const QString& icon, const QStringList& themes) {
    return IconThemeCache::svgFile(icon, themes, {path()});
  }

 private:
  static void write(const QString& file, const QByteArray& data) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
  }
  QTemporaryDir root_;
};

}  // namespace

// The answer is a file only when it is certain; the loader is asked in every other case.
TEST_F(IconThemeCacheTest, NamesAFileOnlyWhenOneThemeHasItInOneFolderAsSvg) {
  makeTheme("Base", {"scalable/actions", "16x16/actions", "scalable/places"},
            {"scalable/actions/go-up-symbolic.svg", "16x16/actions/go-up-symbolic.symbolic.png",
             "scalable/actions/two-folders.svg", "16x16/actions/two-folders.svg", "scalable/actions/with-png.svg",
             "scalable/actions/with-png.png", "16x16/actions/only-png.png", "scalable/places/in-both.svg"});
  makeTheme("Top", {"scalable/places"}, {"scalable/places/in-both.svg", "scalable/places/top-only.svg"}, "Base");
  makeTheme("hicolor", {"scalable/apps"}, {"scalable/apps/app.svg"});
  for (const char* theme : {"Base", "Top", "hicolor"}) writeCache(theme);

  struct Case {
    const char* icon;
    QStringList themes;
    QString file;          // relative to the search path; empty: not certain
    bool lacking = false;  // certainly in none of the themes
  };
  const Case cases[] = {
      // The symbolic PNGs beside it are not files the loader draws.
      {"go-up-symbolic", {"Base"}, "Base/scalable/actions/go-up-symbolic.svg"},
      {"top-only", {"Top"}, "Top/scalable/places/top-only.svg"},
      // Found through what the theme inherits, and in hicolor, which every theme falls back to.
      {"go-up-symbolic", {"Top"}, "Base/scalable/actions/go-up-symbolic.svg"},
      {"app", {"Top"}, "hicolor/scalable/apps/app.svg"},
      {"top-only", {"hicolor", "Top"}, "Top/scalable/places/top-only.svg"},
      // Two candidates: which one the loader takes depends on its rules.
      {"two-folders", {"Base"}, ""},
      {"with-png", {"Base"}, ""},
      {"in-both", {"Top"}, ""},
      {"only-png", {"Base"}, ""},
      {"missing", {"Top"}, "", true},
      {"top-only", {"Base"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 in %2").arg(c.icon, c.themes.join(',')).toStdString());
    EXPECT_EQ(svgFile(c.icon, c.themes), c.file.isEmpty() ? QString() : path() + QLatin1Char('/') + c.file);
    EXPECT_EQ(IconThemeCache::lacks(c.icon, c.themes, {path()}), c.lacking);
  }
}

// The icon of the current theme, answered from the caches where they are certain, is Qt's own:
// the same file drawn, and no icon exactly where the loader finds none.
TEST_F(IconThemeCacheTest, TheCurrentThemesIconIsTheLoadersWithoutAskingIt) {
  makeTheme("Base", {"scalable/apps", "16x16/apps"},
            {"scalable/apps/app.svg", "16x16/apps/png-only.png", "scalable/apps/folder.svg"});
  makeTheme("hicolor", {"scalable/apps"}, {"scalable/apps/other.svg"});
  for (const char* theme : {"Base", "hicolor"}) writeCache(theme);
  // A bare icon in the search path itself, outside every theme: the loader draws no such file (only
  // those of its fallback paths), and nor does the answer from the caches.
  ASSERT_TRUE(
      QFile::copy(path() + QStringLiteral("/Base/scalable/apps/app.svg"), path() + QStringLiteral("/bare.svg")));
  // One in a fallback path, which the loader draws when no theme has the name.
  ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral("/loose")));
  ASSERT_TRUE(QFile::copy(path() + QStringLiteral("/Base/scalable/apps/app.svg"),
                          path() + QStringLiteral("/loose/fallback-only.svg")));

  const QStringList savedPaths = QIcon::themeSearchPaths();
  const QString savedTheme = QIcon::themeName();
  const QString savedFallback = QIcon::fallbackThemeName();
  const QStringList savedFallbackPaths = QIcon::fallbackSearchPaths();
  QIcon::setThemeSearchPaths({path()});
  QIcon::setFallbackSearchPaths({path() + QStringLiteral("/loose")});
  QIcon::setThemeName(QStringLiteral("Base"));
  QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
  const struct {
    const char* icon;
    bool drawn;
  } cases[] = {{"app", true},
               {"png-only", true},
               {"missing", false},
               {"bare", false},
               {"fallback-only", true},
               // Without an icon of its own, a name with a dash takes the icon of its first part.
               {"folder-missing", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon);
    const QIcon icon = IconThemeCache::iconForCurrentTheme(QString::fromLatin1(c.icon));
    const QIcon loaders = QIcon::fromTheme(QString::fromLatin1(c.icon));
    EXPECT_EQ(icon.isNull(), !c.drawn);
    EXPECT_EQ(loaders.isNull(), !c.drawn);
    if (c.drawn) {
      EXPECT_EQ(icon.pixmap(16, 16).toImage(), loaders.pixmap(16, 16).toImage());
    }
  }
  QIcon::setThemeSearchPaths(savedPaths);
  QIcon::setThemeName(savedTheme);
  QIcon::setFallbackThemeName(savedFallback);
  QIcon::setFallbackSearchPaths(savedFallbackPaths);
}

TEST_F(IconThemeCacheTest, AThemeWithoutAFreshCacheMakesEveryAnswerUncertain) {
  makeTheme("Base", {"scalable/actions"}, {"scalable/actions/go-up-symbolic.svg"});
  makeTheme("hicolor", {"scalable/apps"}, {"scalable/apps/app.svg"});
  writeCache("hicolor");
  // No cache: an icon could be anywhere in the theme.
  EXPECT_EQ(svgFile("go-up-symbolic", {"Base"}), QString());
  EXPECT_FALSE(IconThemeCache::lacks("missing", {"Base"}, {path()}));

  writeCache("Base");
  EXPECT_EQ(svgFile("go-up-symbolic", {"Base"}), path() + QStringLiteral("/Base/scalable/actions/go-up-symbolic.svg"));

  // A cache older than its theme may miss what was added since.
  QFile cache(path() + QStringLiteral("/Base/icon-theme.cache"));
  ASSERT_TRUE(cache.open(QIODevice::ReadWrite));
  ASSERT_TRUE(cache.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  cache.close();
  EXPECT_EQ(svgFile("go-up-symbolic", {"Base"}), QString());

  // A damaged cache is no answer either, never a crash.
  writeCache("Base");
  ASSERT_TRUE(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
  cache.write(QByteArray("\0\1\0\0\0\0\0\x40\0\0\0\x0c", 12));
  cache.close();
  EXPECT_EQ(svgFile("go-up-symbolic", {"Base"}), QString());
}
