// The pane's status line: the count of shown entries, and the selection's count and size on disk.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdlib>

#include "DetailViewControllerTestSupport.h"
#include "browser/SelectionSizeCalculator.h"
#include "files/seams/CloudTypes.h"
#include "support/DrawnContrast.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"

using namespace korvale;
using namespace korvale::test;

namespace {

using PaneStatus = PaneTest;

TEST_F(PaneStatus, CountsTheShownEntriesInEachNumber) {
  DetailViewController pane;
  struct Case {
    const char* name;  // one more entry, or none
    QString expected;
  };
  const Case cases[] = {
      {nullptr, "0 items in current view"},
      {"one.txt", "1 item in current view"},
      {"two.txt", "2 items in current view"},
  };
  for (const Case& c : cases) {
    if (c.name) writeFile(root + "/" + c.name, "x");
    show(pane, root);
    EXPECT_EQ(pane.statusBar()->text(), c.expected);
  }
}

// A pane on screen, 700 wide, showing `root`, and the line it draws its status in.
class PaneStatusLine : public PaneTest {
 protected:
  ElidedLabel* showRoot() {
    pane.resize(700, 300);
    pane.show();
    show(pane, root);
    return pane.findChild<ElidedLabel*>();
  }
  DetailViewController pane;
};

TEST_F(PaneStatusLine, ANarrowPaneShortensItInsteadOfCuttingIt) {
  for (int i = 0; i < 12; ++i) writeFile(root + QStringLiteral("/f%1").arg(i), "x");
  ElidedLabel* line = showRoot();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->shownText(), QStringLiteral("12 items in current view"));

  // Narrower than the text: an ellipsis ends what fits; the whole text stays readable as a tooltip.
  const int room = line->fontMetrics().horizontalAdvance(QStringLiteral("12 items in cur"));
  pane.resize(room + line->contentsMargins().left() + line->contentsMargins().right(), 300);
  QApplication::processEvents();
  ASSERT_LT(line->width(), line->sizeHint().width());
  EXPECT_TRUE(line->shownText().endsWith(QChar(0x2026))) << line->shownText().toStdString();
  EXPECT_TRUE(QStringLiteral("12 items in current view").startsWith(line->shownText().chopped(1)));
  EXPECT_EQ(line->toolTip(), QStringLiteral("12 items in current view"));
  EXPECT_EQ(pane.statusBar()->text(), QStringLiteral("12 items in current view"));
}

TEST_F(PaneStatusLine, IsCentredUnderTheList) {
  writeFile(root + "/one.txt", "x");
  ElidedLabel* line = showRoot();
  ASSERT_TRUE(line);
  ASSERT_EQ(line->shownText(), QStringLiteral("1 item in current view"));

  // Where the text's ink lies in what the label draws: the room left of it and right of it agree.
  const QImage drawn = line->grab().toImage();
  const QRgb background = drawn.pixel(0, 0);
  int first = -1;
  int last = -1;
  for (int x = 0; x < drawn.width(); ++x)
    for (int y = 0; y < drawn.height(); ++y)
      if (drawn.pixel(x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  ASSERT_GE(first, 0) << "nothing drawn";
  const int leftRoom = first;
  const int rightRoom = drawn.width() - 1 - last;
  EXPECT_LE(std::abs(leftRoom - rightRoom), 4) << "left " << leftRoom << ", right " << rightRoom;
}

TEST_F(PaneStatus, ASelectionShowsItsCountAtOnceAndThenItsSizeFoldersIncluded) {
  writeFile(root + "/a.bin", QByteArray(1000, 'a'));
  writeFile(root + "/b.bin", QByteArray(2500, 'b'));
  writeFile(root + "/empty.bin");
  writeFile(root + "/tree/.hidden", QByteArray(300, 'h'));
  writeFile(root + "/tree/deep/er/file", QByteArray(4000, 'f'));
  // A link in the tree counts as itself and is never followed out of it.
  ASSERT_TRUE(QFile::link("/usr", root + "/tree/usr-link"));
  const qint64 linkSize = 4;  // a link's own size is the length of its target
  DetailViewController pane;
  pane.show();
  show(pane, root);
  QTreeView* view = pane.view()->listView();
  const auto select = [&](const QStringList& names) {
    QItemSelection selection;
    for (int row = 0; row < view->model()->rowCount(); ++row)
      if (names.contains(view->model()->index(row, 0).data().toString()))
        selection.select(view->model()->index(row, 0), view->model()->index(row, 0));
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };

  struct Case {
    QStringList names;
    qint64 bytes;
    const char* size;  // in decimal units, as every size in Korvale reads
  };
  const Case cases[] = {
      {{"a.bin", "b.bin", "empty.bin"}, 3500, "3.5 KB"},
      {{"tree"}, 4300 + linkSize, "4.3 KB"},
      {{"tree", "a.bin"}, 5300 + linkSize, "5.3 KB"},
  };
  for (const Case& c : cases) {
    select(c.names);
    const QString base = QString::number(c.names.size()) + " selected";
    EXPECT_EQ(pane.statusBar()->text(), base + " (Calculating size...)");
    ASSERT_TRUE(waitUntil([&] { return pane.statusBar()->text() == base + " (" + c.size + ")"; }))
        << c.bytes << " bytes: " << pane.statusBar()->text().toStdString();
  }
  view->clearSelection();
  EXPECT_EQ(pane.statusBar()->text(), QStringLiteral("4 items in current view"));
}

TEST_F(PaneStatus, ANewSelectionOrNoneDropsTheSumStillRunning) {
  for (int i = 0; i < 3000; ++i) writeFile(root + QStringLiteral("/big/d%1/f").arg(i % 50) + QString::number(i), "xy");
  writeFile(root + "/small.bin", QByteArray(10, 's'));
  DetailViewController pane;
  pane.show();
  show(pane, root);
  QTreeView* view = pane.view()->listView();
  view->selectionModel()->select(view->model()->index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->clearSelection();
  EXPECT_EQ(pane.statusBar()->text(), QStringLiteral("2 items in current view"));
  QTest::qWait(300);
  EXPECT_EQ(pane.statusBar()->text(), QStringLiteral("2 items in current view"));  // the big sum never shows

  view->selectionModel()->select(view->model()->index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->selectionModel()->select(view->model()->index(1, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_TRUE(waitUntil([&] { return pane.statusBar()->text() == "1 selected (10 bytes)"; }));
  QTest::qWait(300);
  EXPECT_EQ(pane.statusBar()->text(), "1 selected (10 bytes)");
}

// The sum is the selection's whole size unless a folder of a server or a drive is in it: its
// listing gives no size, and the sum leaves it out.
TEST(SelectionSizeCalculator, AFolderNotOnThisDiskHasNoKnownSize) {
  const QString root = privateHome() + "/known";
  QDir().mkpath(root);
  const FileItemPtr localFolder = FileItem::fromLocalURL(Url::fromLocalFile(root));
  const auto entry = [](const QString& url, bool folder) {
    return FileItem::make(Url::parse(url), Url::parse(url).lastPathComponent(), folder, std::nullopt,
                          folder ? "Folder" : "Document", folder ? std::nullopt : std::optional<qint64>(5),
                          std::nullopt, std::nullopt);
  };
  const FileItemPtr serverFolder = entry("sftp://me@127.0.0.1:2222/home/me/docs", true);
  const FileItemPtr serverFile = entry("sftp://me@127.0.0.1:2222/home/me/a.txt", false);
  const FileItemPtr driveFolder = entry(cloudItemURL(CloudProvider::googleDrive, "acc", "F1").toString(), true);
  const struct {
    const char* name;
    FileItemList items;
    bool known;
  } cases[] = {
      {"a local folder", {localFolder}, true},
      {"a server file", {serverFile}, true},
      {"a server folder", {serverFolder}, false},
      {"a drive's folder", {driveFolder}, false},
      {"a server folder among files", {serverFile, localFolder, serverFolder}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectionSizeCalculator::isWholeSizeKnown(c.items), c.known) << c.name;
}

TEST(SelectionSizeCalculator, ACancelledSumStopsEarly) {
  const QString root = privateHome() + "/sum";
  for (int i = 0; i < 200; ++i) writeFile(root + QStringLiteral("/f%1").arg(i), "1234");
  const FileItemList items = {FileItem::fromLocalURL(Url::fromLocalFile(root))};
  EXPECT_EQ(SelectionSizeCalculator::totalSize(items), 800);
  const JobPtr job = Job::create("sum");
  job->cancel();
  EXPECT_EQ(SelectionSizeCalculator::totalSize(items, job.get()), 0);
}

}  // namespace

namespace {

// The window's chrome around the pane, painted as the main window paints it in the solid theme.
class StatusChromeHost : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), solidWindowColor(palette())); }
};

}  // namespace

// The status line is a dim text that still reads at 4.5:1 or better on the chrome below the pane,
// in light and dark palettes (the theme's placeholder colour alone is too faint there).
TEST_F(PaneStatus, TheLineReadsOnTheChromeInLightAndDark) {
  writeFile(root + "/one.txt", "x");
  const std::vector<test::ThemeLook> cases = test::lightAndDarkLooks();
  for (const test::ThemeLook& c : cases) {
    SCOPED_TRACE(c.name);
    StatusChromeHost host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new DetailViewController(&host);
    layout->addWidget(pane);
    host.setPalette(c.palette);
    host.resize(700, 300);
    host.show();
    show(*pane, root);
    auto* line = pane->findChild<ElidedLabel*>();
    ASSERT_TRUE(line);
    ASSERT_EQ(line->shownText(), QStringLiteral("1 item in current view"));
    const QImage drawn = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = QRect(line->mapTo(&host, QPoint(0, 0)), line->size()).intersected(drawn.rect());
    const QColor background = solidWindowColor(host.palette());
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        best = std::max(best, contrastRatio(QColor::fromRgb(drawn.pixel(x, y)), background));
    // A translucent text is blended in 8-bit steps: its pixels may miss the ratio by a hair.
    EXPECT_GE(best, 4.48);
    EXPECT_LT(best, contrastRatio(c.palette.color(QPalette::WindowText), background) - 1.0) << "no longer dim";
  }
}
