// What the pane shows as a user sees it: icon cells with previews, folder symbols, tag dots and
// names cut to three lines; the No Access page; which of two panes is the active one.
#include <sys/xattr.h>
#include <unistd.h>

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVariantAnimation>

#include "DetailViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "browser/FolderSource.h"
#include "browser/IconCell.h"
#include "browser/NameCellDelegate.h"
#include "browser/NoAccessView.h"
#include "browser/PreviewFade.h"
#include "browser/ThumbnailLoader.h"
#include "files/model/FinderTags.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/TransferQueueService.h"
#include "platform/widgets/PlainToolTips.h"
#include "platform/widgets/Workspace.h"
#include "support/DeadShare.h"
#include "support/MarkupName.h"
#include "ui/ItemInfoWindow.h"

using namespace korvale;
using namespace korvale::test;

namespace {

QString writeImage(const QString& path, const QSize& size, const QColor& color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QDir().mkpath(QFileInfo(path).absolutePath());
  EXPECT_TRUE(image.save(path));
  return path;
}

FileItemPtr localItem(const QString& path) {
  return FileItem::fromLocalURL(Url::fromLocalFile(path), true);
}

bool closeTo(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether this folder's file system keeps the tags' extended attribute (tmpfs does not).
bool keepsTags(const QString& folder) {
  const QString probe = writeFile(folder + "/.tag-probe");
  const bool kept = lsetxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
  QFile::remove(probe);
  return kept;
}

class PaneLook : public PaneTest {
 protected:
  // The pane in icon mode, painted once so that its cells ask for their previews.
  void showIcons(DetailViewController& pane, const QString& path) {
    pane.resize(700, 500);
    pane.show();
    // Icons before the listing: the list never draws these rows (and never asks for their previews).
    pane.commands()->setViewMode(DetailView::ViewMode::icons);
    show(pane, path);
    pane.view()->iconView()->viewport()->grab();
  }
  static QImage cellImage(DetailViewController& pane, const QString& name) {
    QListView* view = pane.view()->iconView();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      const QModelIndex index = view->model()->index(row, 0);
      if (index.data().toString() == name) return view->viewport()->grab(view->visualRect(index)).toImage();
    }
    return {};
  }
  // How much of the cell's icon square is drawn in the colour.
  static double iconShare(DetailViewController& pane, const QString& name, const QColor& color) {
    const QImage cell = cellImage(pane, name);
    if (cell.isNull()) return 0;
    const QRect icon = pane.view()->iconCell()->iconRect(QRect(QPoint(1, 1), cell.size() - QSize(2, 2)));
    int matching = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
      for (int x = icon.left(); x <= icon.right(); ++x)
        if (closeTo(cell.pixelColor(x, y), color, 30)) ++matching;
    return double(matching) / (icon.width() * icon.height());
  }
  // The colour at the middle of the cell's icon.
  static QColor iconCentre(DetailViewController& pane, const QString& name) {
    const QImage cell = cellImage(pane, name);
    if (cell.isNull()) return {};
    const QRect icon = pane.view()->iconCell()->iconRect(QRect(QPoint(1, 1), cell.size() - QSize(2, 2)));
    return cell.pixelColor(icon.center());
  }
};

TEST_F(PaneLook, ThumbnailsAreMadeForReadableImagesOnlyAndFitTheirBox) {
  struct Case {
    const char* name;
    QSize imageSize;      // empty: not an image
    QByteArray contents;  // for files that are not written as images
    bool expectPreview;
    QSize previewSize;
  };
  QByteArray truncated;
  {
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QBuffer buffer(&truncated);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    truncated.truncate(60);
  }
  const std::vector<Case> cases = {
      {"wide.png", {400, 200}, {}, true, {96, 48}},       {"tall.jpg", {300, 900}, {}, true, {32, 96}},
      {"tiny.png", {10, 20}, {}, true, {10, 20}},  // never enlarged
      {"truncated.png", {}, truncated, false, {}},        {"notes.txt", {}, "plain text", false, {}},
      {"fake.png", {}, "not an image at all", false, {}},
  };
  ThumbnailLoader loader;
  QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
  for (const Case& c : cases) {
    const QString path = root + "/" + c.name;
    if (c.imageSize.isEmpty())
      writeFile(path, c.contents);
    else
      writeImage(path, c.imageSize, Qt::red);
    loader.request(*localItem(path), QSize(96, 96));
  }
  ASSERT_TRUE(waitUntil([&] { return ready.count() == 3 && !loader.isRunning(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPixmap preview = loader.cached(Url::fromLocalFile(root + "/" + c.name));
    EXPECT_EQ(!preview.isNull(), c.expectPreview);
    if (c.expectPreview) {
      EXPECT_EQ(preview.size(), c.previewSize);
    }
  }
  // A file that could not be read is not decoded again on every paint.
  loader.request(*localItem(root + "/truncated.png"), QSize(96, 96));
  EXPECT_FALSE(loader.isRunning());

  // Folders, cloud files and files by a name no image reader claims get none.
  QDir(root).mkdir("photos.png");
  EXPECT_FALSE(ThumbnailLoader::canMakeThumbnail(*localItem(root + "/photos.png")));
  EXPECT_FALSE(ThumbnailLoader::canMakeThumbnail(*localItem(root + "/notes.txt")));
  const FileItemPtr cloudImage = FileItem::make(
      cloudItemURL(CloudProvider::googleDrive, QStringLiteral("account"), QStringLiteral("photo.png")),
      QStringLiteral("photo.png"), false, std::nullopt, QStringLiteral("PNG image"), 10, std::nullopt, std::nullopt);
  ASSERT_TRUE(isCloudLocation(cloudImage->url));
  EXPECT_FALSE(ThumbnailLoader::canMakeThumbnail(*cloudImage));
}

TEST_F(PaneLook, ABigPictureThatCannotDecodeSmallerStillGetsAPreview) {
  // A 6000 x 6000 palette PNG (as drawing tools save a picture of few colours) is decoded whole at
  // 32 bits a pixel, 144 MB: past what Qt decodes by default, short of the ceiling kept.
  const QString path = root + "/panorama.png";
  {
    QImage image(6000, 6000, QImage::Format_Indexed8);
    image.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    image.fill(0);
    ASSERT_TRUE(image.save(path, "PNG", 0));
  }
  ThumbnailLoader loader;
  QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
  loader.request(*localItem(path), QSize(96, 96));
  ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }, 20000)) << "no preview";
  const QPixmap preview = loader.cached(Url::fromLocalFile(path));
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview.size(), QSize(96, 96));
  EXPECT_EQ(preview.toImage().pixelColor(48, 48), QColor(Qt::red));
}

TEST_F(PaneLook, AOneBitPictureKeepsItsColoursInThePreview) {
  // Two colours, one bit a pixel: how scanners and drawing tools save line art.
  const QString path = root + "/lineart.png";
  {
    QImage image(400, 400, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    image.fill(0);
    ASSERT_TRUE(image.save(path, "PNG"));
  }
  ThumbnailLoader loader;
  QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
  loader.request(*localItem(path), QSize(96, 96));
  ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; })) << "no preview";
  const QPixmap preview = loader.cached(Url::fromLocalFile(path));
  EXPECT_EQ(preview.size(), QSize(96, 96));
  EXPECT_EQ(preview.toImage().pixelColor(48, 48), QColor(Qt::red));
}

TEST_F(PaneLook, TheCacheKeepsTheLastTwoHundredPreviews) {
  ThumbnailLoader loader;
  QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
  const int count = ThumbnailLoader::cacheLimit + 5;
  for (int i = 0; i < count; ++i) {
    const QString path =
        writeImage(root + QStringLiteral("/%1.png").arg(i, 3, 10, QLatin1Char('0')), {4, 4}, Qt::green);
    loader.request(*localItem(path), QSize(48, 48));
  }
  ASSERT_TRUE(waitUntil([&] { return ready.count() == count; }, 20000));
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (!loader.cached(Url::fromLocalFile(root + QStringLiteral("/%1.png").arg(i, 3, 10, QLatin1Char('0')))).isNull())
      ++kept;
  EXPECT_EQ(kept, ThumbnailLoader::cacheLimit);
  EXPECT_TRUE(loader.cached(Url::fromLocalFile(root + "/000.png")).isNull()) << "the oldest preview goes first";
  EXPECT_FALSE(loader.cached(Url::fromLocalFile(root + QStringLiteral("/%1.png").arg(count - 1))).isNull());
}

TEST_F(PaneLook, ShowingAnotherFolderDropsThePreviewsStillToBeMade) {
  QDir(root).mkdir("images");
  QDir(root).mkdir("other");
  // Big pictures, so that a batch of them takes far longer than leaving the folder does, also on
  // a machine busy with other work: one written, the others copies of it.
  const QString first = writeImage(root + "/images/00.png", {2400, 2400}, Qt::red);
  for (int i = 1; i < 30; ++i)
    ASSERT_TRUE(QFile::copy(first, root + QStringLiteral("/images/%1.png").arg(i, 2, 10, QLatin1Char('0'))));
  DetailViewController pane;
  pane.resize(1200, 900);  // every cell in sight: all thirty are asked for
  pane.show();
  show(pane, root + "/images");
  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  ThumbnailLoader* loader = pane.view()->thumbnailLoader();
  QSignalSpy ready(loader, &ThumbnailLoader::thumbnailReady);
  pane.view()->iconView()->viewport()->grab();
  ASSERT_TRUE(waitUntil([&] { return loader->isRunning(); }));
  show(pane, root + "/other");
  ASSERT_TRUE(waitUntil([&] { return !loader->isRunning(); }));
  QTest::qWait(50);
  // At most the image being decoded when the folder changed is finished: not the whole first batch.
  EXPECT_LT(ready.count(), 24) << "the batch of the folder left behind ran on";
  EXPECT_FALSE(loader->isRunning());
}

TEST_F(PaneLook, IconCellsShowFolderSymbolsTypeIconsAndPreviewsWhenTheyArrive) {
  QDir(root).mkdir("Folder");
  writeImage(root + "/red.png", {300, 150}, QColor(255, 0, 0));
  writeFile(root + "/readme.txt", "text");
  DetailViewController pane;
  showIcons(pane, root);

  EXPECT_GT(iconShare(pane, "Folder", QColor(245, 166, 35)), 0.2);
  EXPECT_EQ(iconShare(pane, "readme.txt", QColor(245, 166, 35)), 0.0);
  ThumbnailLoader* loader = pane.view()->thumbnailLoader();
  ASSERT_TRUE(waitUntil([&] { return !loader->cached(Url::fromLocalFile(root + "/red.png")).isNull(); }));
  ASSERT_TRUE(waitUntil([&] { return closeTo(iconCentre(pane, "red.png"), Qt::red); }));
  EXPECT_FALSE(closeTo(iconCentre(pane, "readme.txt"), Qt::red));

  // Large icons show the preview made for small ones at once, from the cache.
  pane.commands()->setViewMode(DetailView::ViewMode::largeIcons);
  EXPECT_TRUE(closeTo(iconCentre(pane, "red.png"), Qt::red));
  EXPECT_EQ(pane.view()->iconCell()->iconSize(), 96);
}

TEST_F(PaneLook, LongNamesTakeAtMostThreeLinesAndEndInAnEllipsis) {
  QFont font;
  font.setPixelSize(13);
  const int width = 100;
  struct Case {
    QString name;
    int lines;
    bool elided;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("a.txt"), 1, false},
      {QStringLiteral("quarterly report for the board.pdf"), 0, false},  // wraps at words, fits
      {QString(200, QLatin1Char('x')), 3, true},                         // no blank at all: broken anywhere
      {QStringLiteral("word ").repeated(60), 3, true},
      {QString(), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QStringList lines = IconCell::nameLines(c.name, font, width);
    EXPECT_LE(lines.size(), IconCell::maxNameLines);
    if (c.lines > 0) {
      EXPECT_EQ(lines.size(), c.lines);
    }
    for (const QString& line : lines) EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), width);
    EXPECT_EQ(!lines.isEmpty() && lines.last().endsWith(QChar(0x2026)), c.elided);
    if (!c.elided && !c.name.isEmpty()) {
      EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(c.name).remove(QLatin1Char(' ')));
    }
  }
}

// A name with a line break (Linux allows them) reads whole on one line, the break shown as a mark,
// in the list (and under an icon, from the same text); renaming and screen readers get the name as it is.
TEST_F(PaneLook, ALineBreakInANameShowsAsAMarkAndTheNameStaysWhole) {
  const QString name = QStringLiteral("first\nsecond part.txt");
  const QString shown = QStringLiteral("first\u23CEsecond part.txt");
  writeFile(root + "/" + name, "x");
  DetailViewController pane;
  pane.resize(900, 300);
  pane.show();
  show(pane, root);
  QTreeView* view = pane.view()->listView();
  const QModelIndex index = view->model()->index(0, DetailItemModel::NameColumn);
  EXPECT_EQ(index.data(Qt::DisplayRole).toString(), shown);
  EXPECT_EQ(index.data(Qt::EditRole).toString(), name);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
  ASSERT_TRUE(table && table->tableInterface());
  EXPECT_EQ(table->tableInterface()->cellAt(0, DetailItemModel::NameColumn)->text(QAccessible::Name), name);

  // Drawn: the ink of the row's name runs as far as the whole name, not to "first…".
  const QRect cell = view->visualRect(index);
  const QImage drawn = view->viewport()->grab(cell).toImage();
  const QRgb background = drawn.pixel(drawn.width() - 1, drawn.height() / 2);
  int rightmost = 0;
  for (int x = 0; x < drawn.width(); ++x)
    for (int y = 0; y < drawn.height(); ++y)
      if (drawn.pixel(x, y) != background) rightmost = x;
  const QFontMetrics metrics(view->font());
  const int cut = metrics.horizontalAdvance(QStringLiteral("first\u2026"));
  const int whole = metrics.horizontalAdvance(shown);
  ASSERT_LT(cut + 40, whole);
  EXPECT_GT(rightmost, whole - 10) << "drawn up to " << rightmost << ", whole name " << whole;
}

// A right-to-left override in a name (U+202E) would draw "invoice", U+202E, "gpj.exe" as
// "invoiceexe.jpg": the pane shows every bidirectional control as its abbreviation, in the list and
// under an icon, so the name reads in the order of its characters and its real extension shows;
// renaming and screen readers get the name as it is (the icons draw the same text).
TEST_F(PaneLook, BidiControlsInANameAreShownAndDisguiseNoExtension) {
  struct Case {
    QString name;
    QString shown;
  };
  const Case cases[] = {
      {QStringLiteral("invoice\u202Egpj.exe"), QStringLiteral("invoice\u2039RLO\u203Agpj.exe")},
      {QStringLiteral("\u2067report\u2069.pdf\u200F"),
       QStringLiteral("\u2039RLI\u203Areport\u2039PDI\u203A.pdf\u2039RLM\u203A")},
      {QStringLiteral("plain name.txt"), QStringLiteral("plain name.txt")},
  };
  for (const Case& c : cases) writeFile(root + "/" + c.name, "x");
  DetailViewController pane;
  pane.resize(900, 300);
  pane.show();
  show(pane, root);
  QTreeView* view = pane.view()->listView();
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
  ASSERT_TRUE(table && table->tableInterface());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    int row = -1;
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, DetailItemModel::NameColumn).data(Qt::EditRole).toString() == c.name) row = r;
    ASSERT_GE(row, 0);
    const QModelIndex index = view->model()->index(row, DetailItemModel::NameColumn);
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), c.shown);
    EXPECT_EQ(table->tableInterface()->cellAt(row, DetailItemModel::NameColumn)->text(QAccessible::Name), c.name);
  }
}

TEST_F(PaneLook, TagDotsShowUnderIconsAndBesideNamesAndFollowAChange) {
  if (!keepsTags(root)) GTEST_SKIP() << "this file system keeps no extended attributes";
  writeFile(root + "/tagged.txt", "x");
  writeFile(root + "/plain.txt", "x");
  DetailViewController pane;
  pane.resize(700, 500);
  pane.show();
  show(pane, root);
  pane.view()->selectItemAtPath(Url::fromLocalFile(root + "/tagged.txt"));
  pane.commands()->toggleTagOnSelection(QStringLiteral("Red"));
  pane.view()->listView()->clearSelection();

  DetailItemModel* model = pane.view()->model();
  auto tagsOf = [&](const QString& name) {
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->index(row, 0).data().toString() == name)
        return model->index(row, 0).data(DetailItemModel::TagNamesRole).toStringList();
    return QStringList();
  };
  EXPECT_EQ(tagsOf("tagged.txt"), QStringList{"Red"});
  EXPECT_TRUE(tagsOf("plain.txt").isEmpty());

  // The list's Name cell: the dots sit at the trailing edge and the name stops before them.
  QTreeView* list = pane.view()->listView();
  const QModelIndex row = pane.items()[0]->name == "tagged.txt" ? model->index(0, 0) : model->index(1, 0);
  const QRect cell = list->visualRect(row);
  const QRect dots = NameCellDelegate::tagDotsRect(cell, 1);
  const QImage listImage = list->viewport()->grab(cell).toImage();
  const QColor red = listImage.pixelColor(dots.center() - cell.topLeft());
  EXPECT_GT(red.red(), 180);
  EXPECT_LT(red.green(), 120);
  EXPECT_LT(NameCellDelegate::contentRect(cell, 1).right(), dots.left());

  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  pane.view()->iconView()->viewport()->grab();
  QImage iconImage;
  QRect iconCellRect;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->index(r, 0).data().toString() == "tagged.txt")
      iconCellRect = pane.view()->iconView()->visualRect(model->index(r, 0));
  iconImage = pane.view()->iconView()->viewport()->grab(iconCellRect).toImage();
  const QRect iconDots = pane.view()->iconCell()->tagDotsRect(QRect(QPoint(1, 1), iconImage.size() - QSize(2, 2)), 1);
  EXPECT_GT(iconImage.pixelColor(iconDots.center()).red(), 180);

  // Clearing the tags takes the dots away at once.
  pane.view()->selectItemAtPath(Url::fromLocalFile(root + "/tagged.txt"));
  pane.commands()->clearTagsOnSelection();
  EXPECT_TRUE(tagsOf("tagged.txt").isEmpty());
}

// A tag that does not stick is said, by item and why; the items that take it get it all the same.
TEST_F(PaneLook, TagsThatCannotBeWrittenAreNamedAndTheRestAreTagged) {
  if (!keepsTags(root)) GTEST_SKIP() << "this file system keeps no extended attributes";
  writeFile(root + "/plain.txt", "x");
  // A symbolic link takes no user attributes of its own (the kernel refuses them on links).
  ASSERT_TRUE(QFile::link(root + "/plain.txt", root + "/link.txt"));
  writeFile(root + "/gone.txt", "x");
  Alert::setTestResponder([](Alert&) { return 0; });
  DetailViewController pane;
  pane.resize(700, 500);
  show(pane, root);
  ASSERT_TRUE(pane.view()->selectItemsAtPaths({root + "/gone.txt", root + "/link.txt", root + "/plain.txt"}));
  // Removed while the pane shows it, as another program may do.
  ASSERT_TRUE(QFile::remove(root + "/gone.txt"));
  pane.commands()->toggleTagOnSelection(QStringLiteral("Red"));

  EXPECT_EQ(finderTagNames(Url::fromLocalFile(root + "/plain.txt")), QStringList{"Red"});
  const auto shown = Alert::lastShownForTesting();
  ASSERT_TRUE(shown.has_value());
  const QString text = shown->messageText + "\n" + shown->informativeText;
  EXPECT_TRUE(text.contains("The tags of 2 items could not be changed:")) << text.toStdString();
  EXPECT_TRUE(text.contains("\n\u201Clink.txt\u201D: items of this kind cannot keep tags")) << text.toStdString();
  EXPECT_TRUE(text.contains("\n\u201Cgone.txt\u201D: " + QString::fromLocal8Bit(strerror(ENOENT))))
      << text.toStdString();
}

TEST_F(PaneLook, AnUnreadableFolderShowsTheNoAccessPageUntilAReadableOneIsShown) {
  QDir(root).mkdir("gone");
  QDir(root).mkdir("fine");
  writeFile(root + "/fine/a.txt");
  writeFile(root + "/file.txt");
  const FileItemPtr gone = localItem(root + "/gone");
  ASSERT_TRUE(QDir(root + "/gone").removeRecursively());
  struct Case {
    const char* what;
    Url url;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"a folder", Url::fromLocalFile(root + "/fine"), true},
      {"a missing folder", Url::fromLocalFile(root + "/gone"), false},
      {"a file", Url::fromLocalFile(root + "/file.txt"), false},
      {"a cloud folder", cloudItemURL(CloudProvider::dropbox, QStringLiteral("account"), QStringLiteral("/Photos")),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderSource::canList(c.url), c.readable) << c.what;

  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  pane.navigateTo(gone, false);
  NoAccessView* page = pane.findChild<NoAccessView*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_FALSE(pane.view()->isVisible());
  EXPECT_EQ(page->titleLabel()->text(), "Access Denied");
  EXPECT_EQ(page->messageLabel()->text(), "Korvale does not have permission to view the contents of this folder.");
  EXPECT_EQ(page->symbolLabel()->accessibleName(), "No Access");
  EXPECT_FALSE(page->symbolLabel()->pixmap().isNull());
  QTest::qWait(100);  // a late empty listing must not bring a count back under the page
  EXPECT_EQ(pane.statusBar()->text(), QString());

  // The page's button opens the folder's own information window (owner, group, permissions); the
  // folder is gone here, and the window says so.
  QTest::mouseClick(page->button(), Qt::LeftButton);
  const QList<ItemInfoWindow*> info = pane.findChildren<ItemInfoWindow*>();
  ASSERT_EQ(info.size(), 1);
  EXPECT_EQ(info.front()->path(), root + "/gone");
  EXPECT_EQ(info.front()->valueOf("Kind"), "The item could not be read: no such file or directory.");
  delete info.front();

  // The next readable folder brings the view of the current mode back, icons here.
  show(pane, root + "/fine");
  EXPECT_FALSE(page->isVisible());
  EXPECT_TRUE(pane.view()->isVisible());
  EXPECT_EQ(pane.view()->currentWidget(), pane.view()->iconView());
  EXPECT_EQ(pane.statusBar()->text(), "1 item in current view");
}

// A folder that cannot be read is no step of the history: Back from its No Access page leads to the
// folder before it, and Back from the next folder leads past it, never to the page again.
TEST_F(PaneLook, AnUnreadableFolderIsNoStepOfTheHistory) {
  for (const char* name : {"a", "gone", "b"}) QDir(root).mkdir(name);
  writeFile(root + "/a/in-a.txt");
  writeFile(root + "/b/in-b.txt");
  const FileItemPtr gone = localItem(root + "/gone");
  ASSERT_TRUE(QDir(root + "/gone").removeRecursively());
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  auto go = [&](const FileItemPtr& place) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(place, true);
    return waitUntil([&] { return loaded.count() > 0; });
  };
  auto back = [&] {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    return pane.goBack() && waitUntil([&] { return loaded.count() > 0; });
  };
  auto pageShown = [&] { return pane.findChild<NoAccessView*>() && pane.findChild<NoAccessView*>()->isVisible(); };
  ASSERT_TRUE(go(localItem(root + "/a")));
  pane.navigateTo(gone, true);  // no listing: the page at once
  ASSERT_TRUE(pageShown());
  ASSERT_TRUE(back());
  EXPECT_EQ(pane.currentFolder()->url.path(), root + "/a");
  EXPECT_FALSE(pageShown());

  pane.navigateTo(gone, true);
  ASSERT_TRUE(go(localItem(root + "/b")));
  ASSERT_TRUE(back());
  EXPECT_EQ(pane.currentFolder()->url.path(), root + "/a");
  EXPECT_FALSE(pageShown());
  EXPECT_EQ(names(pane), QStringList{"in-a.txt"});
  QStringList steps;
  for (const Url& step : pane.navigationHistory().history()) steps << step.path();
  EXPECT_FALSE(steps.contains(root + "/gone")) << steps.join(u',').toStdString();
}

// A mounted share whose server stopped: Reload shows the No Access page, not an empty folder; the
// share back, Reload shows its entries again.
TEST_F(PaneLook, AShareWhoseServerStoppedIsNoEmptyFolderOnReload) {
  QDir(root).mkdir("share");
  writeFile(root + "/share/report.txt");
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  show(pane, root + "/share");
  ASSERT_EQ(names(pane), QStringList{"report.txt"});
  {
    DeadShare dead(root + "/share");
    if (!dead.error().isEmpty()) GTEST_SKIP() << dead.error().toStdString();
    pane.reloadFolder();
    NoAccessView* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      page = pane.findChild<NoAccessView*>();
      return page && page->isVisible();
    }));
    QTest::qWait(100);  // a late listing must not bring an empty folder back over the page
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(pane.view()->isVisible());
    EXPECT_TRUE(names(pane).isEmpty());
  }
  performAndWaitForListing(pane, &PaneCommands::reloadFolder);
  EXPECT_FALSE(pane.findChild<NoAccessView*>()->isVisible());
  EXPECT_TRUE(pane.view()->isVisible());
  EXPECT_EQ(names(pane), QStringList{"report.txt"});
}

namespace {

// What a pane shows for a folder that may not be read and then for one that may: one line each.
QString noAccessPageStates(const QString& locked, const QString& open) {
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  QString states;
  for (const QString& folder : {locked, open}) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(folder)), false);
    // The page shows at once; a readable folder's count once it is listed.
    const auto pageShown = [&] {
      const NoAccessView* page = pane.findChild<NoAccessView*>();
      return page && page->isVisible();
    };
    waitUntil([&] { return pageShown() || loaded.count() > 0; }, 5000);
    states += QStringLiteral("NOACCESS %1 page=%2 list=%3 status=\"%4\"\n")
                  .arg(QFileInfo(folder).fileName())
                  .arg(pageShown())
                  .arg(pane.view()->isVisible())
                  .arg(pane.statusBar()->text());
  }
  return states;
}

}  // namespace

// Run by AFolderTheUserMayNotReadShowsTheNoAccessPage as an unprivileged user.
TEST(PaneLookChild, DISABLED_PrintsWhatThePaneShowsForTheFoldersGivenInTheEnvironment) {
  const QString locked = qEnvironmentVariable("KORVALE_LOCKED_FOLDER");
  if (locked.isEmpty()) GTEST_SKIP();
  printf("%s", qPrintable(noAccessPageStates(locked, qEnvironmentVariable("KORVALE_OPEN_FOLDER"))));
}

TEST_F(PaneLook, AFolderTheUserMayNotReadShowsTheNoAccessPage) {
  // place/locked (no way in for others) and place/open with one entry; open to everyone down to them.
  QTemporaryDir place;
  const QString locked = place.path() + "/locked";
  const QString open = place.path() + "/open";
  writeFile(locked + "/inside.txt", "x");
  writeFile(open + "/a.txt", "x");
  const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                        QFile::ReadOther | QFile::ExeOther;
  ASSERT_TRUE(QFile::setPermissions(place.path(), everyone) && QFile::setPermissions(open, everyone) &&
              QFile::setPermissions(open + "/a.txt", everyone));
  ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
  // Opened again however the test ends, so that the temporary folder can be removed.
  const std::unique_ptr<void, std::function<void(void*)>> reopen(
      &place, [&](void*) { QFile::setPermissions(locked, everyone); });

  QString states;
  if (::geteuid() != 0) {
    states = noAccessPageStates(locked, open);
  } else {
    // Root reads every folder: the pane runs as nobody, from a copy of this program in a folder
    // nobody may enter (the build folder may not be open to nobody).
    QTemporaryDir programDir;
    const QString program = programDir.path() + "/pane-child";
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    ASSERT_TRUE(QFile::setPermissions(programDir.path(), everyone) && QFile::setPermissions(program, everyone));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVALE_LOCKED_FOLDER", locked);
    env.insert("KORVALE_OPEN_FOLDER", open);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start("setpriv",
                {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program, "--gtest_also_run_disabled_tests",
                 "--gtest_filter=PaneLookChild.DISABLED_PrintsWhatThePaneShowsForTheFoldersGivenInTheEnvironment"});
    ASSERT_TRUE(child.waitForFinished(60000));
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n'))
      if (line.startsWith(u"NOACCESS ")) states += line + u'\n';
    ASSERT_FALSE(states.isEmpty()) << child.readAllStandardError().toStdString();
  }
  EXPECT_EQ(states.toStdString(),
            "NOACCESS locked page=1 list=0 status=\"\"\n"
            "NOACCESS open page=0 list=1 status=\"1 item in current view\"\n");
}

TEST_F(PaneLook, OnlyTheActivePaneShowsItsSelectionInTheHighlightColour) {
  writeFile(root + "/a.txt");
  DetailViewController left;
  DetailViewController right;
  for (DetailViewController* pane : {&left, &right}) {
    pane->resize(500, 300);
    pane->show();
    pane->updateHeader(true);
    show(*pane, root);
    pane->view()->selectItemAtPath(Url::fromLocalFile(root + "/a.txt"));
  }
  left.setActive(true);
  right.setActive(false);
  const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
  auto selectionColour = [](DetailViewController& pane) {
    QTreeView* list = pane.view()->listView();
    const QRect row = list->visualRect(list->model()->index(0, DetailItemModel::KindColumn));
    return list->viewport()->grab(row).toImage().pixelColor(row.width() - 3, row.height() / 2);
  };
  // The line under the header: drawn in the highlight colour on the active pane only.
  auto lineColour = [](DetailViewController& pane) {
    QWidget* line = pane.findChild<QWidget*>("activeIndicator");
    return line->isVisible() ? pane.grab(line->geometry()).toImage().pixelColor(line->width() / 2, 0) : QColor();
  };
  EXPECT_TRUE(closeTo(selectionColour(left), highlight, 20)) << selectionColour(left).name().toStdString();
  EXPECT_FALSE(closeTo(selectionColour(right), highlight, 40)) << selectionColour(right).name().toStdString();
  EXPECT_TRUE(closeTo(lineColour(left), highlight, 20)) << lineColour(left).name().toStdString();
  EXPECT_FALSE(closeTo(lineColour(right), highlight, 40)) << lineColour(right).name().toStdString();

  // The user turns to the right pane: the looks swap.
  left.setActive(false);
  right.setActive(true);
  EXPECT_TRUE(closeTo(selectionColour(right), highlight, 20));
  EXPECT_FALSE(closeTo(selectionColour(left), highlight, 40));
  EXPECT_TRUE(closeTo(lineColour(right), highlight, 20));
  EXPECT_FALSE(closeTo(lineColour(left), highlight, 40));

  // With one pane there is nothing to tell apart: no line.
  right.updateHeader(false);
  EXPECT_FALSE(right.findChild<QWidget*>("activeIndicator")->isVisible());
}

}  // namespace

// ---- The marks of a pending Cut

namespace {

// The colour most of the image shows: the background under the cells.
QColor commonestColour(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
    if (it.value() > most) best = it.key(), most = it.value();
  return QColor::fromRgb(best);
}

// Whether `after` shows what `before` showed at half opacity over the background: every pixel of
// the drawing (icon, texts) half-way to the background, the background itself unchanged.
::testing::AssertionResult drawnAtHalfOpacity(const QImage& before, const QImage& after) {
  if (before.isNull() || before.size() != after.size()) return ::testing::AssertionFailure() << "no matching images";
  const QColor background = commonestColour(before);
  int drawn = 0;
  int halfWay = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      const QColor b = before.pixelColor(x, y);
      const QColor a = after.pixelColor(x, y);
      if (closeTo(b, background, 60)) continue;
      ++drawn;
      const QColor expected((b.red() + background.red()) / 2, (b.green() + background.green()) / 2,
                            (b.blue() + background.blue()) / 2);
      if (closeTo(a, expected, 24)) ++halfWay;
    }
  if (drawn < 40) return ::testing::AssertionFailure() << "almost nothing drawn: " << drawn << " pixels";
  if (halfWay < drawn * 9 / 10)
    return ::testing::AssertionFailure() << halfWay << " of " << drawn
                                         << " drawn pixels are half-way to the background";
  return ::testing::AssertionSuccess();
}

bool markedAsCut(DetailViewController& pane, const QString& name) {
  for (int row = 0; row < pane.view()->model()->rowCount(); ++row)
    if (pane.view()->model()->index(row, 0).data().toString() == name)
      return pane.view()->model()->index(row, 0).data(DetailItemModel::PendingCutRole).toBool();
  return false;
}

}  // namespace

TEST_F(PaneLook, CutEntriesAreDrawnAtHalfOpacityInBothViews) {
  writeFile(root + "/a.txt", "aaaa");
  writeFile(root + "/b.txt", "bbbb");
  for (const DetailView::ViewMode mode : {DetailView::ViewMode::list, DetailView::ViewMode::icons}) {
    SCOPED_TRACE(mode == DetailView::ViewMode::list ? "list" : "icons");
    DetailViewController pane;
    pane.resize(800, 400);
    pane.show();
    show(pane, root);
    pane.commands()->setViewMode(mode);
    // What the user sees of an entry: its whole row in the list (every column), its cell as an icon.
    auto entryImage = [&](const QString& name) {
      QAbstractItemView* view = pane.view()->currentView();
      for (int row = 0; row < pane.view()->model()->rowCount(); ++row) {
        if (pane.view()->model()->index(row, 0).data().toString() != name) continue;
        QRect area = view->visualRect(pane.view()->model()->index(row, 0));
        if (mode == DetailView::ViewMode::list)
          for (int column = 1; column < DetailItemModel::LocationColumn; ++column)
            area |= view->visualRect(pane.view()->model()->index(row, column));
        return view->viewport()->grab(area).toImage();
      }
      return QImage();
    };
    const QImage aBefore = entryImage("a.txt");
    const QImage bBefore = entryImage("b.txt");
    selectNames(pane, {"a.txt"});
    pane.commands()->cut();
    pane.view()->outlineView()->selectionModel()->clearSelection();
    EXPECT_EQ(pane.commands()->itemsPendingCut(), QSet<QString>{root + "/a.txt"});
    EXPECT_TRUE(drawnAtHalfOpacity(aBefore, entryImage("a.txt")));
    EXPECT_EQ(entryImage("b.txt"), bBefore) << "an entry that was not cut is drawn as before";

    // The cut ends: the entry is drawn in full again.
    pane.commands()->clearPendingCut();
    EXPECT_EQ(entryImage("a.txt"), aBefore);
  }
}

TEST_F(PaneLook, TheMarksOfACutGoWhenTheCutEnds) {
  QDir(root).mkdir("here");
  QDir(root).mkdir("there");
  const QString here = root + "/here";
  struct Case {
    const char* how;
    std::function<void(DetailViewController& pane, DetailViewController& other)> end;
    bool clipboardEmptied;
  };
  const std::vector<Case> cases = {
      {"Escape",
       [](DetailViewController& pane, DetailViewController&) {
         QTest::keyClick(pane.view()->outlineView(), Qt::Key_Escape);
       },
       true},
      {"Copy in the same pane, nothing selected",
       [](DetailViewController& pane, DetailViewController&) {
         pane.view()->outlineView()->selectionModel()->clearSelection();
         pane.commands()->copy();
       },
       true},
      {"another program copies",
       [](DetailViewController&, DetailViewController&) {
         QGuiApplication::clipboard()->setText(QStringLiteral("some text"));
       },
       false},
      {"a Cut in the other pane",
       [](DetailViewController&, DetailViewController& other) {
         selectNames(other, {"c.txt"});
         other.commands()->cut();
       },
       false},
      {"a paste in the other pane",
       [&](DetailViewController&, DetailViewController& other) {
         other.commands()->paste();
         ASSERT_TRUE(waitUntil([&] { return QFile::exists(root + "/there/a.txt"); }));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")})
      if (!QFile::exists(here + "/" + name)) writeFile(here + "/" + name, "x");
    writeFile(root + "/there/c.txt", "c");
    QFile::remove(root + "/there/a.txt");
    DetailViewController pane;
    DetailViewController other;
    pane.setUndoManager(&undo);
    other.setUndoManager(&undo);
    show(pane, here);
    show(other, root + "/there");
    selectNames(pane, {"a.txt", "b.txt"});
    pane.commands()->cut();
    ASSERT_TRUE(markedAsCut(pane, "a.txt") && markedAsCut(pane, "b.txt"));
    c.end(pane, other);
    EXPECT_TRUE(pane.commands()->itemsPendingCut().isEmpty());
    EXPECT_FALSE(markedAsCut(pane, "b.txt"));
    if (c.clipboardEmptied) {
      EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->formats().isEmpty() || FileClipboard::read().urls.empty());
    }
  }
}

TEST_F(PaneLook, TheMarksOfACutFollowTheEntriesThroughNewListings) {
  writeFile(root + "/a.txt", "a");
  writeFile(root + "/b.txt", "b");
  DetailViewController pane;
  show(pane, root);
  selectNames(pane, {"a.txt", "b.txt"});
  pane.commands()->cut();
  // Another entry appears: the listing makes new records, the marks stay on the cut entries.
  writeFile(root + "/new.txt", "n");
  ASSERT_TRUE(waitUntil([&] { return names(pane).contains("new.txt"); }));
  EXPECT_TRUE(markedAsCut(pane, "a.txt") && markedAsCut(pane, "b.txt"));
  EXPECT_FALSE(markedAsCut(pane, "new.txt"));
  // One cut entry goes away: its mark goes with it, the other stays, the clipboard is left alone.
  ASSERT_TRUE(QFile::remove(root + "/a.txt"));
  ASSERT_TRUE(waitUntil([&] { return !names(pane).contains("a.txt"); }));
  EXPECT_EQ(pane.commands()->itemsPendingCut(), QSet<QString>{root + "/b.txt"});
  EXPECT_TRUE(FileClipboard::read().cut);
  // A listing of another folder judges only its own entries: coming back, the mark is still there.
  QDir(root).mkdir("sub");
  show(pane, root + "/sub");
  show(pane, root);
  EXPECT_TRUE(markedAsCut(pane, "b.txt"));
}

// ---- The fade of arriving previews

TEST_F(PaneLook, APreviewArrivingInSightFadesInAndACachedOneShowsAtOnce) {
  QDir(root).mkdir("other");
  const QString path = writeImage(root + "/red.png", {200, 200}, QColor(255, 0, 0));
  DetailViewController pane;
  PreviewFade* fade = pane.view()->previewFade();
  ThumbnailLoader* loader = pane.view()->thumbnailLoader();
  // Held at its first frame as soon as it starts, so that the frames can be looked at one by one.
  QObject::connect(loader, &ThumbnailLoader::thumbnailReady, &pane, [&] {
    if (QVariantAnimation* animation = fade->animation(path)) animation->pause();
  });
  showIcons(pane, root);
  ASSERT_TRUE(waitUntil([&] { return !loader->cached(Url::fromLocalFile(path)).isNull(); }));
  ASSERT_TRUE(fade->isFading(path)) << "a preview arriving for a cell in sight fades in";
  QVariantAnimation* animation = fade->animation(path);
  EXPECT_EQ(animation->duration(), 200);

  auto frameAt = [&](int ms) {
    animation->setCurrentTime(ms);
    return iconCentre(pane, "red.png");
  };
  const QColor first = frameAt(0);
  const QColor middle = frameAt(100);
  EXPECT_FALSE(closeTo(first, Qt::red, 60)) << "the fade starts from the type icon";
  const QColor halfWay((first.red() + 255) / 2, first.green() / 2, first.blue() / 2);
  EXPECT_TRUE(closeTo(middle, halfWay, 10))
      << "first " << first.name().toStdString() << ", middle " << middle.name().toStdString() << ", expected "
      << halfWay.name().toStdString();
  animation->setCurrentTime(200);
  EXPECT_FALSE(fade->isFading(path));
  EXPECT_TRUE(closeTo(iconCentre(pane, "red.png"), Qt::red, 4));

  // Shown again, the preview comes from the cache: at once, with no fade.
  show(pane, root + "/other");
  show(pane, root);
  pane.view()->iconView()->viewport()->grab();
  EXPECT_FALSE(fade->isFading(path));
  EXPECT_TRUE(closeTo(iconCentre(pane, "red.png"), Qt::red, 4));
}

TEST_F(PaneLook, APreviewArrivingOutOfSightDoesNotFade) {
  for (int i = 0; i < 40; ++i)
    writeImage(root + QStringLiteral("/%1.png").arg(i, 2, 10, QLatin1Char('0')), {64, 64}, Qt::green);
  DetailViewController pane;
  pane.resize(300, 200);  // a few cells in sight
  pane.show();
  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  ThumbnailLoader* loader = pane.view()->thumbnailLoader();
  PreviewFade* fade = pane.view()->previewFade();
  QStringList faded;
  QObject::connect(loader, &ThumbnailLoader::thumbnailReady, &pane, [&](const Url& url) {
    if (fade->isFading(url.path())) faded << url.path();
  });
  show(pane, root);
  pane.view()->iconView()->viewport()->grab();  // the cells in sight ask for their previews
  const QString first = root + "/00.png";
  ASSERT_TRUE(waitUntil([&] { return !loader->cached(Url::fromLocalFile(first)).isNull(); }));
  // The user scrolls away before the first previews arrive: those cells are out of sight.
  ASSERT_TRUE(waitUntil([&] { return !loader->isRunning(); }));
  EXPECT_TRUE(faded.contains(first));
  faded.clear();
  const QString last = root + "/39.png";
  pane.view()->iconView()->scrollToBottom();
  // The last cell asks; before its preview arrives the view goes back to the top.
  pane.view()->iconView()->viewport()->grab();
  pane.view()->iconView()->scrollToTop();
  ASSERT_TRUE(waitUntil([&] { return !loader->cached(Url::fromLocalFile(last)).isNull(); }));
  EXPECT_FALSE(faded.contains(last)) << "a cell out of sight is not animated";
}

TEST_F(PaneLook, ListRowsShowPreviewsThatFadeInAndIconsReuseThem) {
  const QString path = writeImage(root + "/red.png", {200, 200}, QColor(255, 0, 0));
  writeFile(root + "/notes.txt", "text");
  DetailViewController pane;
  pane.resize(700, 400);
  pane.show();
  PreviewFade* fade = pane.view()->listPreviewFade();
  ThumbnailLoader* loader = pane.view()->thumbnailLoader();
  QObject::connect(loader, &ThumbnailLoader::thumbnailReady, &pane, [&] {
    if (QVariantAnimation* animation = fade->animation(path)) animation->pause();
  });
  show(pane, root);
  QTreeView* list = pane.view()->listView();
  auto nameCell = [&] {
    for (int row = 0; row < pane.view()->model()->rowCount(); ++row)
      if (pane.view()->model()->index(row, 0).data().toString() == "red.png")
        return list->viewport()->grab(list->visualRect(pane.view()->model()->index(row, 0))).toImage();
    return QImage();
  };
  nameCell();  // the row is drawn: it asks for its preview
  ASSERT_TRUE(waitUntil([&] { return !loader->cached(Url::fromLocalFile(path)).isNull(); }));
  ASSERT_TRUE(fade->isFading(path)) << "a preview arriving for a row in sight fades in";
  QVariantAnimation* animation = fade->animation(path);
  animation->setCurrentTime(0);
  const QImage first = nameCell();
  animation->setCurrentTime(100);
  const QImage middle = nameCell();
  animation->setCurrentTime(200);
  EXPECT_FALSE(fade->isFading(path));
  const QImage last = nameCell();
  // Where the row's picture is: the pixels the preview alone draws red.
  QPoint centre;
  int count = 0;
  for (int y = 0; y < last.height(); ++y)
    for (int x = 0; x < last.width(); ++x)
      if (closeTo(last.pixelColor(x, y), Qt::red, 6)) centre += QPoint(x, y), ++count;
  ASSERT_GT(count, 100) << "the preview replaces the type icon";
  centre /= count;
  const QColor a = first.pixelColor(centre);
  const QColor halfWay((a.red() + 255) / 2, a.green() / 2, a.blue() / 2);
  EXPECT_FALSE(closeTo(a, Qt::red, 60)) << "the fade starts from the type icon";
  EXPECT_TRUE(closeTo(middle.pixelColor(centre), halfWay, 12))
      << middle.pixelColor(centre).name().toStdString() << " " << halfWay.name().toStdString();

  // The icon view shows the same preview at once, from the cache.
  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  EXPECT_TRUE(closeTo(iconCentre(pane, "red.png"), Qt::red, 4));
  EXPECT_FALSE(pane.view()->previewFade()->isFading(path));
}

// The tooltip of a row's name (its whole path) reads as the path, however the file is named.
TEST_F(PaneLook, ANamesTooltipReadsAsItsPath) {
  PlainToolTips::install(qApp);
  const QString file = writeFile(root + u'/' + kMarkupName, "x");
  DetailViewController pane;
  pane.resize(700, 500);
  pane.show();
  show(pane, root);
  QTreeView* list = pane.view()->listView();
  QModelIndex row;
  for (int r = 0; r < list->model()->rowCount(); ++r)
    if (list->model()->index(r, 0).data().toString() == kMarkupName) row = list->model()->index(r, 0);
  ASSERT_TRUE(row.isValid());
  ASSERT_EQ(row.data(Qt::ToolTipRole).toString(), file);
  QWidget* tip = shownToolTip(list, row);
  ASSERT_TRUE(tip);
  EXPECT_EQ(redPixels(tip), 0);
}

// A server named like markup, and its answer quoting such a name, are told as they are on the page
// that stands for a server that cannot be reached.
TEST(NoAccessPage, TellsAServersNameAndAnswerAsTheyAre) {
  NoAccessView page;
  page.resize(500, 300);
  page.show();
  page.showServerUnreachable(kMarkupName, QStringLiteral("The server answered: no such file ") + kMarkupName);
  EXPECT_TRUE(page.messageLabel()->text().contains(QStringLiteral("no such file ") + kMarkupName));
  EXPECT_EQ(redPixels(&page), 0);
}

namespace {

// A transfer queue that holds one state per local path and takes no work.
class FixedTransferStates : public TransferQueueService {
 public:
  FixedTransferStates() { TransferQueueService::install(this); }
  ~FixedTransferStates() override { TransferQueueService::install(nullptr); }
  std::optional<TaskState> state;
  QString path;

  bool enqueue(const Url&, TransferType, const std::optional<Url>&, const QString&, CloudProvider, const QString&,
               qint64, const UploadPlacement&) override {
    return false;
  }
  bool enqueueCrossCloudCopy(const QString&, const QString&, CloudProvider, const QString&, const Url&, const QString&,
                             CloudProvider, const QString&, qint64, const UploadPlacement&) override {
    return false;
  }
  QString crossCloudCopyName(const QString& fileName, const QString&, CloudProvider) const override { return fileName; }
  bool enqueueDownload(const FileItem&, const Url&, bool) override { return false; }
  std::optional<TaskState> transferState(const FileItem& item) const override {
    return item.url.path() == path ? state : std::nullopt;
  }
};

}  // namespace

// While a transfer concerns an entry its icon is drawn at 40 % over the cell, except beside a
// failed upload (the file is untouched), and the transfer's mark covers the middle 80 % of it.
TEST_F(PaneLook, AnIconStepsBackBehindTheMarkOfItsTransfer) {
  const QColor green(0, 160, 0);
  const QString path = writeImage(root + "/photo.png", {200, 200}, green);
  FixedTransferStates queue;
  queue.path = path;
  DetailViewController pane;
  showIcons(pane, root);
  ASSERT_TRUE(waitUntil([&] { return closeTo(iconCentre(pane, "photo.png"), green, 4); }));
  const QImage plain = cellImage(pane, "photo.png");
  const QRect icon = pane.view()->iconCell()->iconRect(QRect(QPoint(1, 1), plain.size() - QSize(2, 2)));
  const QColor background = commonestColour(plain);
  // Inside the icon, outside the middle 80 % that the mark may cover.
  const QPoint edge = icon.topLeft() + QPoint(2, 2);
  ASSERT_TRUE(closeTo(plain.pixelColor(edge), green, 4));
  const QColor dimmed(int(0.4 * green.red() + 0.6 * background.red()),
                      int(0.4 * green.green() + 0.6 * background.green()),
                      int(0.4 * green.blue() + 0.6 * background.blue()));

  using Task = TransferQueueService::TaskState;
  struct Case {
    const char* name;
    Task task;
    bool isDimmed;
  };
  const std::vector<Case> cases = {
      {"waiting download", {TransferStatus::pending, 0, TransferType::download}, true},
      {"running copy", {TransferStatus::transferring, 0.5, TransferType::cloudCopy}, true},
      {"paused download", {TransferStatus::paused, 0.2, TransferType::download}, true},
      {"failed download", {TransferStatus::failed, 0, TransferType::download}, true},
      {"failed upload", {TransferStatus::failed, 0, TransferType::upload}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue.state = c.task;
    const QImage drawn = cellImage(pane, "photo.png");
    EXPECT_TRUE(closeTo(drawn.pixelColor(edge), c.isDimmed ? dimmed : green, 6))
        << drawn.pixelColor(edge).name().toStdString();
    // The mark stays inside the middle 80 %: the band around it shows the icon alone.
    const QRectF mark = pane.view()->iconCell()->transferMarkRect(QRect(QPoint(1, 1), plain.size() - QSize(2, 2)));
    EXPECT_NEAR(mark.width(), 0.8 * icon.width(), 0.01);
    EXPECT_EQ(mark.center(), QRectF(icon).center());
    for (int y = icon.top(); y <= icon.bottom(); ++y)
      for (int x = icon.left(); x <= icon.right(); ++x) {
        if (mark.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5))) continue;
        if (!closeTo(drawn.pixelColor(x, y), drawn.pixelColor(edge), 6)) {
          ADD_FAILURE() << "the mark reaches " << x << "," << y << " outside the middle of the icon";
          y = icon.bottom() + 1;
          break;
        }
      }
  }
  // A failed transfer's red dot sits in the corner of the mark's square, not of the icon's.
  queue.state = Task{TransferStatus::failed, 0, TransferType::upload};
  const QImage failed = cellImage(pane, "photo.png");
  const QRectF mark = pane.view()->iconCell()->transferMarkRect(QRect(QPoint(1, 1), plain.size() - QSize(2, 2)));
  EXPECT_TRUE(closeTo(failed.pixelColor((mark.bottomRight() - QPointF(4, 4)).toPoint()), QColor(255, 59, 48), 30));

  queue.state.reset();
  EXPECT_EQ(cellImage(pane, "photo.png"), plain) << "without a transfer the icon is drawn as before";
}
