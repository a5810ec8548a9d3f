// Properties from the pane: Korvale's own information window, for the one selected item or the
// shown folder, with no other file manager involved.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>

#include "DetailViewControllerTestSupport.h"
#include "support/AccessibleNames.h"
#include "support/DrawnContrast.h"
#include "ui/Colors.h"
#include "ui/ItemInfoWindow.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class PaneProperties : public PaneTest {
 protected:
  void TearDown() override {
    QDir(root).removeRecursively();
    PaneTest::TearDown();
  }
  static QList<ItemInfoWindow*> windowsOf(DetailViewController& pane) { return pane.findChildren<ItemInfoWindow*>(); }
  static QString userName() {
    const struct passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::getuid());
  }
};

TEST_F(PaneProperties, TheInformationWindowShowsTheSelectedItemOrElseTheShownFolder) {
  writeFile(root + "/notes.txt", "hello");  // 5 bytes
  writeFile(root + "/Sub/a.bin", QByteArray(1500, 'a'));
  writeFile(root + "/Sub/deeper/b.bin", QByteArray(500, 'b'));
  ::chmod(QFile::encodeName(root + "/notes.txt").constData(), 0640);
  QFile::link("notes.txt", root + "/to-notes");
  QFile::link("nowhere.txt", root + "/broken");
  DetailViewController pane;
  show(pane, root);

  struct Case {
    QStringList selected;
    QString path;  // empty: no window
    QMap<QString, QString> rows;
  } cases[] = {
      {{"notes.txt"},
       root + "/notes.txt",
       {{"Kind", "plain text document"},
        {"Size", "5 bytes"},
        {"Location", root},
        {"Owner", userName()},
        {"Permissions", "rw-r----- (640)"}}},
      {{"Sub"}, root + "/Sub", {{"Kind", "Folder"}, {"Size", "2 KB (2,000 bytes) for 3 items"}}},
      {{"to-notes"}, root + "/to-notes", {{"Kind", "Symbolic Link"}, {"Link Target", "notes.txt"}}},
      {{"broken"}, root + "/broken", {{"Link Target", "nowhere.txt (missing)"}}},
      // Nothing selected: the folder shown.
      {{}, root, {{"Kind", "Folder"}, {"Location", privateHome()}}},
      // Two rows: nothing happens.
      {{"notes.txt", "Sub"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.join(",").toStdString());
    qDeleteAll(windowsOf(pane));
    selectNames(pane, c.selected);
    pane.commands()->showProperties();
    const QList<ItemInfoWindow*> windows = windowsOf(pane);
    if (c.path.isEmpty()) {
      EXPECT_TRUE(windows.isEmpty());
      continue;
    }
    ASSERT_EQ(windows.size(), 1);
    ItemInfoWindow* window = windows.front();
    EXPECT_EQ(window->path(), c.path);
    EXPECT_EQ(window->windowTitle(), QChar(0x2068) + QFileInfo(c.path).fileName() + QChar(0x2069) + " Info");
    if (window->isSummingSize()) {
      QSignalSpy summed(window, &ItemInfoWindow::sizeSummed);
      ASSERT_TRUE(summed.wait(10000));
    }
    for (auto it = c.rows.begin(); it != c.rows.end(); ++it) {
      EXPECT_EQ(window->valueOf(it.key()), it.value()) << it.key().toStdString();
      // Read by a screen reader as the row's title, then its value, each once: the value is
      // labelled by the title.
      auto* field = window->findChild<QLabel*>(it.key());
      ASSERT_TRUE(field);
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(field);
      EXPECT_EQ(node->text(QAccessible::Name), it.value());
      const auto labels = node->relations(QAccessible::Label);
      ASSERT_EQ(labels.size(), 1);
      EXPECT_EQ(labels.front().first->text(QAccessible::Name), it.key() + ":");
      int heard = 0;
      for (QLabel* label : window->findChildren<QLabel*>())
        heard += QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name).contains(it.key() + ":");
      EXPECT_EQ(heard, 1) << it.key().toStdString();
    }
  }
  EXPECT_TRUE(Alert::lastShownForTesting() == std::nullopt);
}

// A screen reader meets no unnamed picture (the item's icon is named by its kind), and the row
// titles are dim texts that read at 4.5:1 or better, light and dark.
TEST_F(PaneProperties, ThePictureIsNamedAndTheRowTitlesReadInLightAndDark) {
  writeFile(root + "/notes.txt", "hello");
  QDir().mkpath(root + "/Sub");
  const std::vector<test::ThemeLook> looks = test::lightAndDarkLooks();
  const QPalette saved = QApplication::palette();
  for (const test::ThemeLook& look : looks) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    for (const auto& [item, kind] : {std::pair<QString, QString>{"notes.txt", "plain text document"},
                                     std::pair<QString, QString>{"Sub", "Folder"}}) {
      SCOPED_TRACE(item.toStdString());
      ItemInfoWindow window(root + "/" + item);
      window.show();
      int met = 0;
      const QStringList unnamed = unnamedControls(&window, &met);
      EXPECT_GE(met, 2);  // the picture and Close
      EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
      QStringList pictures;
      for (QLabel* label : window.findChildren<QLabel*>())
        if (!label->pixmap().isNull())
          pictures << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
      EXPECT_EQ(pictures, QStringList{kind});
      QLabel* title = nullptr;
      for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == "Location:") title = label;
      ASSERT_TRUE(title);
      const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
      const double contrast = drawnContrast(drawn, title->geometry());
      EXPECT_GE(contrast, 4.5 - 0.02);  // 8-bit blending may miss the aim by a hair
      EXPECT_LT(contrast,
                contrastRatio(look.palette.color(QPalette::WindowText), look.palette.color(QPalette::Window)) - 1.0);
    }
  }
  QApplication::setPalette(saved);
}

TEST_F(PaneProperties, AskingAgainRaisesTheOpenWindowAndNothingOpensInRecentsOrWhileSearching) {
  writeFile(root + "/one.txt", "1");
  DetailViewController pane;
  show(pane, root);
  selectNames(pane, {"one.txt"});
  pane.commands()->showProperties();
  pane.commands()->showProperties();
  EXPECT_EQ(windowsOf(pane).size(), 1);

  qDeleteAll(windowsOf(pane));
  pane.searchInCurrentFolder("one", SearchOptions{});
  pane.commands()->showProperties();
  EXPECT_TRUE(windowsOf(pane).isEmpty());
  pane.loadRecents();
  pane.commands()->showProperties();
  EXPECT_TRUE(windowsOf(pane).isEmpty());
}

}  // namespace
