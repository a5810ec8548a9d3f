#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include "platform/IconThemeCache.h"
#include "platform/Symbols.h"
#include "support/TestPrinters.h"

using korvale::Symbols;

namespace {

// The symbols the interface names.
const char* const kUsedSymbols[] = {"folder.fill",
                                    "folder",
                                    "doc",
                                    "cloud",
                                    "trash",
                                    "trash.fill",
                                    "house.fill",
                                    "desktopcomputer",
                                    "doc.text.fill",
                                    "arrow.down.circle.fill",
                                    "film.fill",
                                    "music.note",
                                    "photo.fill",
                                    "icloud.fill",
                                    "externaldrive.fill",
                                    "plus",
                                    "xmark",
                                    "eye.fill",
                                    "eye.slash",
                                    "ladybug.fill",
                                    "scissors",
                                    "doc.on.doc",
                                    "doc.on.clipboard",
                                    "character.cursor.ibeam",
                                    "arrow.up.arrow.down",
                                    "text.justify",
                                    "sidebar.right",
                                    "square.split.2x1",
                                    "arrow.up.arrow.down.circle.fill",
                                    "bolt.horizontal",
                                    "arrow.triangle.2.circlepath",
                                    "camera.fill",
                                    "tray.and.arrow.down.fill",
                                    "arrow.triangle.branch",
                                    "doc.plaintext",
                                    "text.alignleft",
                                    "calendar",
                                    "doc.text",
                                    "tray.full",
                                    "list.bullet",
                                    "square.grid.2x2",
                                    "square.grid.3x2",
                                    "chevron.down",
                                    "doc.on.doc.fill",
                                    "cloud.fill",
                                    "exclamationmark.triangle.fill",
                                    "xmark.circle.fill",
                                    "g.circle.fill",
                                    "network"};

// Symbols no theme icon stands for: always our own drawing.
const QStringList kDrawn{"ladybug.fill", "chart.pie.fill", "equal.circle.fill",  "g.circle.fill",
                         "tag.fill",     "drop.fill",      "questionmark.circle"};

struct Coverage {
  int visible = 0;
  int offColour = 0;
};

Coverage coverage(const QPixmap& pixmap, const QColor& tint) {
  Coverage c;
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor px = image.pixelColor(x, y);
      if (px.alpha() < 40) continue;
      ++c.visible;
      // Pixels are premultiplied on the way in; compare the colour, not the coverage.
      if (std::abs(px.red() - tint.red()) > 8 || std::abs(px.green() - tint.green()) > 8 ||
          std::abs(px.blue() - tint.blue()) > 8)
        ++c.offColour;
    }
  }
  return c;
}

}  // namespace

TEST(Symbols, EveryUsedSymbolDrawsInTheTintAtItsSize) {
  const QColor folderColour(245, 166, 35);
  for (const char* name : kUsedSymbols) {
    ASSERT_TRUE(Symbols::exists(name)) << name;
    for (qreal dpr : {1.0, 2.0}) {
      const QPixmap image = Symbols::image(name, 15, folderColour, dpr);
      ASSERT_FALSE(image.isNull()) << name;
      EXPECT_EQ(image.size(), QSize(qRound(15 * dpr), qRound(15 * dpr))) << name;
      EXPECT_EQ(image.devicePixelRatio(), dpr) << name;
      const Coverage c = coverage(image, folderColour);
      EXPECT_GT(c.visible, 10) << name << " draws (almost) nothing";
      EXPECT_EQ(c.offColour, 0) << name << " has pixels in another colour";
    }
    EXPECT_FALSE(Symbols::icon(name).isNull()) << name;
  }
}

TEST(Symbols, KnownSymbolsComeFromTheIconThemeUnlessWeDrawThem) {
  // Adwaita is installed with Korvale; a name here that the theme lacks is a typo in the table or
  // a missing SVG icon engine.
  QStringList unresolved;
  for (const QString& name : Symbols::names())
    if (!kDrawn.contains(name) && Symbols::themeIconName(name).isEmpty()) unresolved << name;
  EXPECT_EQ(unresolved, QStringList{});
  for (const QString& name : kDrawn) {
    EXPECT_TRUE(Symbols::exists(name)) << name.toStdString();
    EXPECT_EQ(Symbols::themeIconName(name), QString()) << name.toStdString();
  }
  EXPECT_TRUE(Symbols::themeIconName("trash").startsWith("user-trash"));
}

// The hint button's symbol at the size it is shown: a ring with a question mark in it. The theme's
// question icon was a filled diamond that, at 11 px, read as the box of a missing glyph.
TEST(Symbols, TheHintSymbolIsAQuestionMarkInARingNotAFilledBlock) {
  for (int side : {11, 22}) {
    SCOPED_TRACE(side);
    const QImage image = Symbols::image("questionmark.circle", side, Qt::black).toImage();
    auto inked = [&](int x, int y) { return image.pixelColor(x, y).alpha() >= 96; };
    const int mid = side / 2;
    // The ring: ink at the left and right of the middle row.
    bool left = false, right = false;
    for (int x = 0; x < side / 4 + 1; ++x) {
      left = left || inked(x, mid);
      right = right || inked(side - 1 - x, mid);
    }
    EXPECT_TRUE(left && right) << "no ring";
    // Inside the ring most pixels are clear: only the mark is drawn there.
    int inside = 0, ink = 0;
    for (int y = side / 4 + 1; y < side - side / 4 - 1; ++y)
      for (int x = side / 4 + 1; x < side - side / 4 - 1; ++x) {
        ++inside;
        if (inked(x, y)) ++ink;
      }
    EXPECT_GT(ink, 0) << "an empty ring";
    EXPECT_LT(ink * 2, inside) << "a filled block";
  }
}

// The filled check circle is a disc, not the bare check mark inside it: most of its square is ink,
// where the mark alone covers a small part (a snapshot's status shows it before its own "✓").
TEST(Symbols, TheFilledCheckCircleIsADisc) {
  const QColor green(52, 199, 89);
  const auto share = [&](const char* name) {
    const QPixmap image = Symbols::image(name, 32, green);
    return double(coverage(image, green).visible) / (image.width() * image.height());
  };
  EXPECT_GT(share("checkmark.circle.fill"), 0.4);
  EXPECT_LT(share("checkmark"), 0.3);
}

// A screen reader hears every known symbol by what it shows: none is an unnamed picture, and the
// few that could be told apart only by their drawing have words of their own.
TEST(Symbols, EveryKnownSymbolHasWordsForAScreenReader) {
  for (const QString& name : Symbols::names())
    EXPECT_FALSE(Symbols::spokenName(name).trimmed().isEmpty()) << name.toStdString();
  EXPECT_EQ(Symbols::spokenName("folder.fill"), "Folder");
  EXPECT_EQ(Symbols::spokenName("exclamationmark.triangle.fill"), "Warning");
  EXPECT_NE(Symbols::spokenName("pin.fill"), Symbols::spokenName("pin.slash.fill"));
  EXPECT_NE(Symbols::spokenName("lock.doc.fill"), Symbols::spokenName("lock.shield"));
  EXPECT_TRUE(Symbols::spokenName("no.such.symbol").isEmpty());
}

TEST(Symbols, UnknownNamesHaveNothing) {
  for (const char* name : {"", "folder.fil", "no.such.symbol", "Folder.fill"}) {
    EXPECT_FALSE(Symbols::exists(name)) << name;
    EXPECT_TRUE(Symbols::icon(name).isNull()) << name;
    EXPECT_TRUE(Symbols::image(name, 15, Qt::red).isNull()) << name;
    EXPECT_TRUE(Symbols::tintedIcon(name, Qt::red).isNull()) << name;
  }
}

TEST(Symbols, ATintedIconKeepsItsColourAtEverySize) {
  const QColor green(52, 199, 89);
  for (const char* name : {"arrow.down.circle.fill", "g.circle.fill"}) {
    const QIcon icon = Symbols::tintedIcon(name, green);
    for (int size : {11, 16, 32}) {
      const QPixmap pixmap = icon.pixmap(QSize(size, size));
      EXPECT_EQ(pixmap.size(), QSize(size, size)) << name;
      const Coverage c = coverage(pixmap, green);
      EXPECT_GT(c.visible, 5) << name << " at " << size;
      EXPECT_EQ(c.offColour, 0) << name << " at " << size;
    }
  }
}

// An icon without a colour of its own is drawn in the palette's text colour at the time it is
// drawn: the theme's symbolic icons are dark grey, which would vanish on a dark palette.
TEST(Symbols, AnUntintedIconTakesThePalettesTextColourWhenItIsDrawn) {
  const QPalette saved = QGuiApplication::palette();
  const QIcon icon = Symbols::icon("trash");  // made once, drawn under two palettes
  struct Case {
    const char* name;
    QColor window, text, highlightedText;
  };
  const Case cases[] = {
      {"light", QColor(239, 239, 239), QColor(20, 20, 20), Qt::white},
      {"dark", QColor(53, 53, 53), QColor(250, 250, 250), QColor(255, 230, 0)},
  };
  for (const Case& c : cases) {
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    QGuiApplication::setPalette(palette);
    for (const char* name : {"trash", "ladybug.fill"}) {
      const QIcon fresh = Symbols::icon(name);
      const Coverage normal = coverage(fresh.pixmap(QSize(16, 16)), c.text);
      EXPECT_GT(normal.visible, 5) << c.name << " " << name;
      EXPECT_EQ(normal.offColour, 0) << c.name << " " << name;
      const Coverage selected = coverage(fresh.pixmap(QSize(16, 16), QIcon::Selected), c.highlightedText);
      EXPECT_EQ(selected.offColour, 0) << c.name << " " << name << " selected";
    }
    const Coverage kept = coverage(icon.pixmap(QSize(20, 20)), c.text);
    EXPECT_GT(kept.visible, 5) << c.name;
    EXPECT_EQ(kept.offColour, 0) << c.name << ": an icon made earlier must follow the new palette";
  }
  QGuiApplication::setPalette(saved);
}

// A themed symbol is read from the file the icon theme's caches name: it must draw exactly what the
// theme's own icon draws, at odd and even sizes.
TEST(Symbols, ASymbolReadFromItsThemeFileDrawsWhatTheThemesIconDraws) {
  const QColor tint(200, 40, 90);
  int readFromFile = 0;
  for (const QString& name : Symbols::names()) {
    const QString themed = Symbols::themeIconName(name);
    if (themed.isEmpty()) continue;
    if (!korvale::IconThemeCache::svgFileForCurrentTheme(themed).isEmpty()) ++readFromFile;
    for (const int size : {13, 16, 22}) {
      QPixmap expected(size, size);
      expected.fill(Qt::transparent);
      {
        QPainter p(&expected);
        p.drawPixmap(QRect(0, 0, size, size), QIcon::fromTheme(themed).pixmap(QSize(size, size)));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(expected.rect(), tint);
      }
      const QImage drawn = Symbols::image(name, size, tint).toImage().convertToFormat(QImage::Format_ARGB32);
      EXPECT_EQ(drawn, expected.toImage().convertToFormat(QImage::Format_ARGB32))
          << name.toStdString() << " at " << size;
    }
  }
  // Most of the installed theme's symbols are named for certain (else the comparison above proves little).
  EXPECT_GT(readFromFile, 40);
}

// A desktop can name icon themes that are not installed (a KDE session's "breeze", as theme and as
// fallback, on a system without it). The symbols must still come from the installed themes, not all
// fall back to our plain disc; an installed theme stays the desktop's choice.
TEST(Symbols, ThemesTheDesktopNamesButLacksCountAsNone) {
  const QString theme = QIcon::themeName();
  const QString fallback = QIcon::fallbackThemeName();
  struct Case {
    const char* theme;
    const char* fallback;
    const char* themeAfter;
  } const cases[] = {
      {"korvale-no-such-theme", "korvale-no-such-fallback", "hicolor"},
      {"korvale-no-such-theme", "Adwaita", "hicolor"},
      {"Adwaita", "korvale-no-such-fallback", "Adwaita"},
  };
  for (const Case& c : cases) {
    QIcon::setThemeName(QString::fromLatin1(c.theme));
    QIcon::setFallbackThemeName(QString::fromLatin1(c.fallback));
    EXPECT_TRUE(Symbols::themeIconName("trash").startsWith("user-trash")) << c.theme << " " << c.fallback;
    EXPECT_TRUE(Symbols::themeIconName("arrow.left").startsWith("go-previous")) << c.theme << " " << c.fallback;
    EXPECT_EQ(QIcon::themeName(), QString::fromLatin1(c.themeAfter)) << c.theme << " " << c.fallback;
  }
  QIcon::setThemeName(theme);
  QIcon::setFallbackThemeName(fallback);
}
