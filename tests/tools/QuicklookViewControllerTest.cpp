#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVideoWidget>

#include "platform/ByteCountFormatter.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Workspace.h"
#include "support/AccessibleNames.h"
#include "support/ChildScenario.h"
#include "support/TestSupport.h"
#include "tools/QuicklookPreviewModule.h"
#include "tools/QuicklookViewController.h"
#include "tools/SpaceLensView.h"
#include "ui/ElidedLabel.h"
#include "ui/ItemInfoWindow.h"

using namespace korvale;

namespace {

// The product finds Quick Look's previewers' module beside its binary; this program sits elsewhere.
[[maybe_unused]] const bool moduleFolderSet =
    (QuicklookPreviewModule::setFolder(QStringLiteral(KORVALE_QUICKLOOK_FOLDER)), true);

FileItemPtr local(const QString& path) {
  return FileItem::fromLocalURL(Url::fromLocalFile(path));
}

QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A one-page PDF with a red square in its upper left quarter, as any PDF writer makes it.
QByteArray pdfWithARedSquare() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A6));
  QPainter painter(&writer);
  painter.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 2), Qt::red);
  painter.end();
  return bytes;
}

// Half a second of silence as 8-bit mono PCM in a RIFF/WAVE file.
QByteArray silentWave() {
  const quint32 rate = 8000, samples = 4000;
  auto little = [](quint32 v, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
  };
  auto le32 = [&](quint32 v) { return little(v, 4); };
  auto le16 = [&](quint16 v) { return little(v, 2); };
  QByteArray wave = "RIFF" + le32(36 + samples) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate) +
                    le16(1) + le16(8) + "data" + le32(samples);
  wave += QByteArray(static_cast<int>(samples), '\x80');
  return wave;
}

struct RevealRecorder {
  std::vector<Url> revealed;
  void listenTo(QuicklookViewController& pane) {
    QObject::connect(&pane, &QuicklookViewController::revealInActivePane, &pane,
                     [this](const Url& url) { revealed.push_back(url); });
  }
};

}  // namespace

TEST(QuicklookViewController, PlaceholderRecentsAndTheRowsOfAFile) {
  QuicklookViewController pane;
  pane.resize(240, 600);
  pane.show();
  EXPECT_TRUE(pane.defaultLabel()->isVisible());
  EXPECT_EQ(pane.defaultLabel()->text(), QStringLiteral("Select an item to see details."));
  EXPECT_FALSE(pane.nameLabel()->isVisible());
  EXPECT_FALSE(pane.propertiesButton()->isVisible());

  const FileItemPtr recents =
      FileItem::make(Url::fromLocalFile(QStringLiteral("/Recents")), QStringLiteral("Recents"), true, std::nullopt,
                     QStringLiteral("Folder"), std::nullopt, std::nullopt, std::nullopt);
  pane.updatePreview(recents);
  EXPECT_EQ(pane.defaultLabel()->text(), QStringLiteral("Folder visualizer is not available for Recents."));
  EXPECT_FALSE(pane.nameLabel()->isVisible());

  const FileItemPtr noDates = FileItem::make(
      Url::fromLocalFile(test::writeFile(test::privateHome() + QStringLiteral("/blob"), QByteArray(2048, 'x'))),
      QStringLiteral("blob"), false, std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt);
  pane.updatePreview(noDates);
  EXPECT_FALSE(pane.defaultLabel()->isVisible());
  EXPECT_EQ(pane.nameLabel()->text(), QStringLiteral("blob"));
  EXPECT_EQ(pane.valueLabel(0)->text(), QString());                 // an empty kind stays empty
  EXPECT_EQ(pane.valueLabel(1)->text(), QStringLiteral("\u2013"));  // no known size
  EXPECT_EQ(pane.valueLabel(2)->text(), QStringLiteral("\u2013"));
  EXPECT_EQ(pane.valueLabel(3)->text(), QStringLiteral("\u2013"));

  // Sizes in decimal units, as everywhere else in the window: 1500 bytes are 1.5 KB, not 1.46 KiB.
  const FileItemPtr report =
      local(test::writeFile(test::privateHome() + QStringLiteral("/report.txt"), QByteArray(1500, 'r')));
  pane.updatePreview(report);
  EXPECT_EQ(pane.valueLabel(0)->text(), report->kind);
  EXPECT_EQ(pane.valueLabel(1)->text(), ByteCountFormatter::fileSize(1500));
  EXPECT_TRUE(pane.valueLabel(1)->text().endsWith(QStringLiteral(" KB"))) << pane.valueLabel(1)->text().toStdString();
  EXPECT_NE(pane.valueLabel(3)->text(), QStringLiteral("\u2013"));

  // Properties opens Korvale's own information window of the item; no other file manager is asked.
  Workspace::clearRecordedUrlsForTesting();
  QTest::mouseClick(pane.propertiesButton(), Qt::LeftButton);
  EXPECT_EQ(Workspace::recordedFileManagerCallsForTesting(), QStringList());
  const QList<ItemInfoWindow*> info = pane.findChildren<ItemInfoWindow*>();
  ASSERT_EQ(info.size(), 1);
  EXPECT_EQ(info.front()->path(), report->url.path());
  EXPECT_EQ(info.front()->valueOf(QStringLiteral("Size")), QStringLiteral("1.5 KB (1,500 bytes)"));
  delete info.front();

  pane.updatePreview(nullptr);
  EXPECT_TRUE(pane.defaultLabel()->isVisible());
  EXPECT_EQ(pane.defaultLabel()->text(), QStringLiteral("Select an item to see details."));
}

TEST(QuicklookViewController, ANarrowPaneShortensLongValuesAtTheirEndNeverAtTheirStart) {
  QuicklookViewController pane;
  pane.resize(190, 600);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  const QString longName = QStringLiteral("a quarterly report with a name far longer than the pane is wide.pdf");
  const QDateTime when(QDate(2026, 12, 15), QTime(5, 4, 1), Qt::UTC);
  const FileItemPtr item =
      FileItem::make(Url::fromLocalFile(test::writeFile(test::privateHome() + u'/' + longName, "x")), longName, false,
                     when, QStringLiteral("PDF document with a long description of its kind"), 1, std::nullopt, when);
  pane.updatePreview(item);
  QCoreApplication::processEvents();
  // The grid takes the wrapped labels' heights at its next layout.
  ASSERT_TRUE(test::waitUntil([&] {
    ElidedLabel* date = pane.valueLabel(3);
    return date->height() >= date->heightForWidth(date->width());
  }));

  // The name keeps its beginning and its ending; the values keep their beginning. Each takes a
  // second line before it is shortened, and every line fits the label.
  struct Case {
    ElidedLabel* label;
    bool keepsEnd;
    qsizetype lines;
  };
  const Case cases[] = {{pane.nameLabel(), true, 2}, {pane.valueLabel(0), false, 3}};
  for (const Case& c : cases) {
    const QString full = c.label->text();
    const QString shown = c.label->shownText();
    SCOPED_TRACE(full.toStdString());
    ASSERT_LT(shown.size(), full.size()) << "the pane is too narrow for the whole text";
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(c.label->shownLines().size(), c.lines);
    for (const QString& line : c.label->shownLines())
      EXPECT_LE(c.label->fontMetrics().horizontalAdvance(line), c.label->width()) << line.toStdString();
    EXPECT_GE(c.label->height(), c.lines * c.label->fontMetrics().height());  // room for every line
    EXPECT_TRUE(full.startsWith(shown.left(3)));
    if (c.keepsEnd) {
      EXPECT_TRUE(full.endsWith(shown.right(3)));
    }
    EXPECT_EQ(c.label->toolTip(), full);  // the whole text on hovering
  }

  // The dates are whole at the default width: the time goes to a line of its own (they used to
  // read "15 Dec 20…").
  for (int row : {2, 3}) {
    ElidedLabel* date = pane.valueLabel(row);
    SCOPED_TRACE(date->text().toStdString());
    EXPECT_FALSE(date->shownText().contains(QChar(0x2026)));
    EXPECT_EQ(date->shownText().simplified(), date->text().simplified());
    for (const QString& line : date->shownLines())
      EXPECT_LE(date->fontMetrics().horizontalAdvance(line), date->width()) << line.toStdString();
    EXPECT_GE(date->height(), static_cast<int>(date->shownLines().size()) * date->fontMetrics().height());
    EXPECT_TRUE(date->toolTip().isEmpty());
  }

  // Wide enough again: the whole text on one line, no tooltip.
  pane.resize(900, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(pane.valueLabel(3)->shownText(), pane.valueLabel(3)->text());
  EXPECT_TRUE(pane.valueLabel(3)->toolTip().isEmpty());
}

// At the pane's default width (190) the legend gives the names the room before the figures: short
// names show whole ("Beta" read "B…"), the figures stay whole too.
TEST(QuicklookViewController, AtTheDefaultWidthTheLegendShowsShortNamesWhole) {
  const QString root = test::privateHome() + QStringLiteral("/Sizes");
  test::writeFile(root + QStringLiteral("/Alpha/a.bin"), QByteArray(400000, 'a'));
  test::writeFile(root + QStringLiteral("/Beta/b.bin"), QByteArray(250000, 'b'));
  test::writeFile(root + QStringLiteral("/Gamma.bin"), QByteArray(120000, 'c'));
  test::writeFile(root + QStringLiteral("/Documents and other papers.bin"), QByteArray(60000, 'd'));
  QuicklookViewController pane;
  pane.resize(190, 800);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  pane.updatePreview(local(root));
  ASSERT_TRUE(test::waitUntil([&] { return pane.spaceLensView() != nullptr; }));
  QCoreApplication::processEvents();
  SpaceLensView* chart = pane.spaceLensView();
  ASSERT_EQ(chart->rows().size(), 4u);
  for (SpaceLensRow* row : chart->rows()) {
    const ElidedLabel* name = row->nameLabel();
    SCOPED_TRACE(name->text().toStdString());
    if (name->text().size() <= 5) {
      EXPECT_EQ(name->shownText(), name->text());
    }
    for (const QLabel* figure : {row->shareLabel(), row->sizeLabel()})
      EXPECT_GE(figure->width(), figure->fontMetrics().horizontalAdvance(figure->text()))
          << figure->text().toStdString();
    EXPECT_LE(row->sizeLabel()->geometry().right(), row->width());
  }
  // A wide pane keeps the figures' own columns, 30 and 50 wide.
  pane.resize(400, 800);
  QCoreApplication::processEvents();
  for (SpaceLensRow* row : chart->rows()) {
    EXPECT_GE(row->shareLabel()->width(), 30);
    EXPECT_GE(row->sizeLabel()->width(), 50);
  }
}

// A big folder of files whose names differ only at their ends ("file 0017.dat"), at the pane's
// default width: beside its figures each name read "fil…dat". A name that does not fit beside its
// figures takes a line of its own above them, so every name and both figures read whole, nothing
// overlaps, and the preview area grows to hold the taller rows. A wide pane keeps one line a row.
TEST(QuicklookViewController, AtTheDefaultWidthABigFoldersNamesReadWholeAboveTheirFigures) {
  const QString root = test::privateHome() + QStringLiteral("/Many");
  test::writeFile(root + QStringLiteral("/big.bin"), QByteArray(2'000'000, 'b'));
  for (int i = 0; i < 40; ++i)
    test::writeFile(root + QStringLiteral("/file %1.dat").arg(i * 97, 4, 10, QLatin1Char('0')), QByteArray(83, 'f'));
  QuicklookViewController pane;
  pane.resize(190, 700);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  pane.updatePreview(local(root));
  ASSERT_TRUE(test::waitUntil([&] { return pane.spaceLensView() != nullptr; }));
  QCoreApplication::processEvents();
  SpaceLensView* chart = pane.spaceLensView();
  ASSERT_EQ(chart->rows().size(), 15u);
  ASSERT_NE(chart->moreLabel(), nullptr);

  const auto check = [&](bool nameAbove) {
    QSet<QString> names;
    for (SpaceLensRow* row : chart->rows()) {
      const ElidedLabel* name = row->nameLabel();
      SCOPED_TRACE(name->text().toStdString());
      EXPECT_EQ(name->shownText().toStdString(), name->text().toStdString());
      names.insert(name->shownText());
      for (const QLabel* figure : {row->shareLabel(), row->sizeLabel()}) {
        EXPECT_TRUE(figure->isVisible()) << figure->text().toStdString();
        EXPECT_GE(figure->width(), figure->fontMetrics().horizontalAdvance(figure->text()))
            << figure->text().toStdString();
        EXPECT_LE(figure->geometry().right(), row->contentsRect().right());
        EXPECT_FALSE(figure->geometry().intersects(name->geometry())) << figure->text().toStdString();
        EXPECT_EQ(figure->geometry().top() >= name->geometry().bottom(), nameAbove) << figure->text().toStdString();
      }
      EXPECT_LE(row->geometry().right(), chart->width());
    }
    EXPECT_EQ(names.size(), 15) << "every row reads apart";
    // The whole legend lies in the preview area, down to its "+ N more".
    EXPECT_LE(chart->moreLabel()->geometry().bottom(), chart->height());
    EXPECT_LE(chart->height(), pane.topContainerView()->height());
  };
  {
    SCOPED_TRACE("default width");
    check(true);
  }
  pane.resize(500, 700);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  {
    SCOPED_TRACE("wide");
    check(false);
    EXPECT_EQ(pane.topContainerView()->height(), SpaceLens::chartHeight(41));
  }
}

TEST(QuicklookViewController, APictureFollowsThePaneWidthWhenThePaneOpensOrWidens) {
  // The pane comes on screen narrow and is then laid out wider (as when it is opened with a picture
  // already selected): the picture grows with it instead of staying a few pixels wide.
  QuicklookViewController pane;
  pane.resize(30, 600);
  pane.show();
  pane.updatePreview(local(test::writeFile(test::privateHome() + QStringLiteral("/wide.png"), png(1600, 1200))));
  ASSERT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
  ASSERT_EQ(pane.previewKind(), PreviewKind::image);
  const auto shownWidth = [&] {
    const QPixmap pixmap = pane.previewImageView()->pixmap();
    return pixmap.width() / pixmap.devicePixelRatio();
  };
  const qreal narrow = shownWidth();

  pane.resize(600, 800);
  QCoreApplication::processEvents();
  EXPECT_GT(shownWidth(), narrow);
  EXPECT_GE(shownWidth(), 500);  // the width of the pane, less its margins
  EXPECT_EQ(pane.topContainerView()->height(), static_cast<int>((pane.width() - 28) * 0.8));
}

// The pane is one sheet of the text background, the preview area as much as the name and grid under
// it: the scrolled preview area draws no background of its own (it used to show the window grey).
TEST(QuicklookViewController, ThePreviewAreaShowsThePanesOwnBackground) {
  QuicklookViewController pane;
  pane.resize(260, 600);
  pane.show();
  pane.updatePreview(local(test::writeFile(test::privateHome() + QStringLiteral("/small.png"), png(40, 30))));
  ASSERT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
  const QColor base = pane.palette().color(QPalette::Base);
  ASSERT_NE(base, pane.palette().color(QPalette::Window)) << "the fixture needs two different colours";
  const QImage shot = pane.grab().toImage();
  // Just inside the scrolled area's corner (its margin, no picture there), and low in its empty space.
  const QPoint origin = pane.scrollView()->mapTo(&pane, QPoint(0, 0));
  for (const QPoint& at : {origin + QPoint(4, 4), origin + QPoint(4, pane.scrollView()->height() - 6)})
    EXPECT_EQ(QColor(shot.pixel(at * shot.devicePixelRatio())), base) << at.x() << "," << at.y();
}

// A file with no picture of its own shows the icon of its type, the one the pane's list shows for it,
// not one plain document for an archive, a sound and a program alike.
TEST(QuicklookViewController, AFileWithoutPreviewShowsTheIconOfItsType) {
  const QString home = test::privateHome();
  QuicklookViewController pane;
  pane.resize(260, 600);
  pane.show();
  const auto shownIcon = [&](const QString& path) {
    pane.updatePreview(local(path));
    EXPECT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
    EXPECT_EQ(pane.previewKind(), PreviewKind::icon) << path.toStdString();
    return pane.previewImageView()->pixmap().toImage();
  };
  const QString archive =
      test::writeFile(home + QStringLiteral("/bundle.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
  const QString binary = test::writeFile(home + QStringLiteral("/blob.bin"), QByteArray("\x01\x02\x03\xff\xfe", 5));
  const QImage archiveIcon = shownIcon(archive);
  const QImage binaryIcon = shownIcon(binary);
  ASSERT_FALSE(archiveIcon.isNull());
  EXPECT_NE(archiveIcon, binaryIcon);

  // A link to the archive: the archive's icon with the link's emblem in its lower left corner, the
  // rest of the picture the same. A broken link's emblem differs from a working one's.
  ASSERT_TRUE(QFile::link(archive, home + QStringLiteral("/bundle link.zip")));
  ASSERT_TRUE(QFile::link(home + QStringLiteral("/gone.zip"), home + QStringLiteral("/broken link.zip")));
  const QImage targetIcon = shownIcon(archive);
  const QImage linkIcon = shownIcon(home + QStringLiteral("/bundle link.zip"));
  const QImage brokenIcon = shownIcon(home + QStringLiteral("/broken link.zip"));
  ASSERT_EQ(linkIcon.size(), targetIcon.size());
  const int half = targetIcon.width() / 2;
  EXPECT_EQ(linkIcon.copy(half, 0, half, half), targetIcon.copy(half, 0, half, half));
  EXPECT_NE(linkIcon.copy(0, half, half, half), targetIcon.copy(0, half, half, half));
  EXPECT_NE(brokenIcon.copy(0, half, half, half), linkIcon.copy(0, half, half, half));
}

TEST(QuicklookViewController, PreviewKinds) {
  QuicklookViewController pane;
  pane.resize(240, 600);
  pane.show();
  const QString home = test::privateHome();
  QByteArray truncated = png(300, 200);
  truncated.truncate(truncated.size() / 2);
  QByteArray bigText(QuicklookPreviewLoader::textLimit + 1000, 'a');
  bigText.prepend("first line\n");

  struct Case {
    const char* what;
    FileItemPtr item;
    PreviewKind kind;
  };
  const Case cases[] = {
      {"picture", local(test::writeFile(home + QStringLiteral("/p.png"), png(1600, 1200))), PreviewKind::image},
      {"truncated picture", local(test::writeFile(home + QStringLiteral("/t.png"), truncated)), PreviewKind::icon},
      {"text", local(test::writeFile(home + QStringLiteral("/notes.txt"), "some notes")), PreviewKind::text},
      {"long text", local(test::writeFile(home + QStringLiteral("/big.log"), bigText)), PreviewKind::text},
      {"binary", local(test::writeFile(home + QStringLiteral("/x.bin"), QByteArray("\x00\x01\x02\xff", 4))),
       PreviewKind::icon},
      {"PDF: its first page", local(test::writeFile(home + QStringLiteral("/doc.pdf"), pdfWithARedSquare())),
       PreviewKind::image},
      {"damaged PDF", local(test::writeFile(home + QStringLiteral("/bad.pdf"), "%PDF-1.4\nnot really\n")),
       PreviewKind::icon},
      {"cloud file with a media name",
       FileItem::make(Url::make(QStringLiteral("gdrive"), QStringLiteral("Acc"), QStringLiteral("/id|song.mp3")),
                      QStringLiteral("song.mp3"), false, std::nullopt, QStringLiteral("Cloud File"), std::nullopt,
                      std::nullopt, std::nullopt),
       PreviewKind::cloud},
      // A server file is not read from a local path of the same name.
      {"server file",
       FileItem::make(Url::make(QStringLiteral("sftp"), QStringLiteral("h"), home + QStringLiteral("/notes.txt")),
                      QStringLiteral("notes.txt"), false, std::nullopt, QString(), std::nullopt, std::nullopt,
                      std::nullopt),
       PreviewKind::icon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pane.updatePreview(c.item);
    ASSERT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
    EXPECT_EQ(pane.previewKind(), c.kind);
    if (c.kind == PreviewKind::image) {
      // Decoded no larger than the column can show.
      EXPECT_LE(pane.previewImageView()->pixmap().width(), 1024);
      EXPECT_FALSE(pane.previewImageView()->pixmap().isNull());
    }
    EXPECT_EQ(pane.textView()->isVisible(), c.kind == PreviewKind::text);
    // A screen reader meets the preview by name, a picture or a text alike.
    const QStringList unnamed = test::unnamedControls(&pane);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
    if (c.kind == PreviewKind::text) {
      EXPECT_EQ(QAccessible::queryAccessibleInterface(pane.textView())->text(QAccessible::Name), "Preview");
    }
  }
  // The page is drawn: red at the top left, white paper at the bottom right.
  pane.updatePreview(local(home + QStringLiteral("/doc.pdf")));
  ASSERT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
  const QImage page = pane.previewImageView()->pixmap().toImage();
  ASSERT_FALSE(page.isNull());
  EXPECT_GT(page.height(), page.width());  // A6 stays upright
  EXPECT_EQ(QColor(page.pixel(page.width() / 8, page.height() / 8)), QColor(Qt::red));
  EXPECT_EQ(QColor(page.pixel(page.width() * 7 / 8, page.height() * 7 / 8)), QColor(Qt::white));
  // A frame shows where the white page ends on the white pane: its edges stand out from the pane.
  const QColor base = pane.palette().color(QPalette::Base);
  for (const QPoint& edge : {QPoint(0, page.height() / 2), QPoint(page.width() - 1, page.height() / 2),
                             QPoint(page.width() / 2, 0), QPoint(page.width() / 2, page.height() - 1)}) {
    const QColor shown(page.pixel(edge));
    EXPECT_GE(std::abs(qGray(shown.rgb()) - qGray(base.rgb())), 24) << edge.x() << "," << edge.y();
  }

  pane.updatePreview(local(home + QStringLiteral("/big.log")));
  ASSERT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
  EXPECT_TRUE(pane.textView()->toPlainText().startsWith(QStringLiteral("first line")));
  EXPECT_LE(pane.textView()->toPlainText().size(), QuicklookPreviewLoader::textLimit + 2);
  EXPECT_TRUE(QuicklookPreviewLoader::isMediaExtension(QStringLiteral("MP3")));
}

// Audio and video get a player that waits for the user; the next item releases it.
TEST(QuicklookViewController, MediaGetsAPlayerThatWaitsToBeStarted) {
  QuicklookViewController pane;
  pane.resize(240, 600);
  pane.show();
  // Every tab has a Quick Look pane; its video surface (which loads the media back-end) is made
  // for the first video only, not for a new pane nor for audio.
  EXPECT_EQ(pane.findChild<QVideoWidget*>(), nullptr);
  const QString home = test::privateHome();
  const QString wave = test::writeFile(home + QStringLiteral("/silence.wav"), silentWave());
  pane.updatePreview(local(wave));
  EXPECT_EQ(pane.previewKind(), PreviewKind::media);
  EXPECT_EQ(pane.findChild<QVideoWidget*>(), nullptr);
  ASSERT_NE(pane.avPlayer(), nullptr);
  EXPECT_EQ(pane.avPlayer()->source(), QUrl::fromLocalFile(wave));
  EXPECT_NE(pane.avPlayer()->playbackState(), QMediaPlayer::PlayingState);
  EXPECT_TRUE(pane.videoPlayerView()->isVisible());
  EXPECT_TRUE(pane.playButton()->isVisible());
  EXPECT_TRUE(pane.previewImageView()->isVisible());  // audio keeps its icon above the controls
  EXPECT_EQ(pane.playButton()->accessibleName(), QStringLiteral("Play"));
  // The play symbol is drawn in the palette's text colour: light on a dark background.
  QPalette dark = pane.palette();
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::Button, QColor(40, 40, 40));
  dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
  pane.setPalette(dark);
  const QImage symbol = pane.playButton()->icon().pixmap(16, 16).toImage();
  int lit = 0, drawn = 0;
  for (int y = 0; y < symbol.height(); ++y)
    for (int x = 0; x < symbol.width(); ++x) {
      const QColor pixel = symbol.pixelColor(x, y);
      if (pixel.alpha() < 128) continue;
      ++drawn;
      if (pixel.lightness() > 180) ++lit;
    }
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(lit, drawn);

  pane.updatePreview(local(test::writeFile(home + QStringLiteral("/n.txt"), "text")));
  EXPECT_EQ(pane.avPlayer(), nullptr);
  EXPECT_FALSE(pane.videoPlayerView()->isVisible());
  ASSERT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
  EXPECT_EQ(pane.previewKind(), PreviewKind::text);

  // A video file the player cannot read falls back to the type icon.
  pane.updatePreview(local(test::writeFile(home + QStringLiteral("/broken.mp4"), QByteArray(4096, 'x'))));
  EXPECT_EQ(pane.previewKind(), PreviewKind::media);
  EXPECT_NE(pane.findChild<QVideoWidget*>(), nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return pane.previewKind() == PreviewKind::icon; }, 15000));
  EXPECT_EQ(pane.avPlayer(), nullptr);
  EXPECT_TRUE(pane.previewImageView()->isVisible());
  EXPECT_FALSE(pane.videoPlayerView()->isVisible());
}

// Without the previewers' module (a broken install), audio, video and PDF files keep their type
// icon and the other previews work on. In a child process: the module is opened once per process.
TEST(QuicklookViewController, WithoutItsModuleMediaAndPdfKeepTheirIcon) {
  test::ChildScenario child(QStringLiteral("QuicklookScenario.DISABLED_WithoutTheModule"));
  EXPECT_TRUE(child.waitForLine(QStringLiteral("[  PASSED  ] 1 test"), 120000).has_value())
      << child.output().toStdString();
}

TEST(QuicklookScenario, DISABLED_WithoutTheModule) {
  if (!test::isChildScenario()) GTEST_SKIP() << "run by its parent test";
  const QString home = test::privateHome();
  QuicklookPreviewModule::setFolder(home + QStringLiteral("/no-module-here"));
  QuicklookViewController pane;
  pane.resize(240, 600);
  pane.show();
  const struct {
    const char* what;
    QString path;
    PreviewKind kind;
  } cases[] = {
      {"audio", test::writeFile(home + QStringLiteral("/silence.wav"), silentWave()), PreviewKind::icon},
      {"video", test::writeFile(home + QStringLiteral("/clip.mp4"), QByteArray(4096, 'x')), PreviewKind::icon},
      {"PDF", test::writeFile(home + QStringLiteral("/doc.pdf"), pdfWithARedSquare()), PreviewKind::icon},
      {"picture", test::writeFile(home + QStringLiteral("/p.png"), png(64, 48)), PreviewKind::image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pane.updatePreview(local(c.path));
    ASSERT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
    EXPECT_EQ(pane.previewKind(), c.kind);
    EXPECT_EQ(pane.avPlayer(), nullptr);
    EXPECT_FALSE(pane.videoPlayerView()->isVisible());
    EXPECT_TRUE(pane.previewImageView()->isVisible());
  }
  EXPECT_EQ(pane.findChild<QVideoWidget*>(), nullptr);
  EXPECT_EQ(QuicklookPreviewModule::get(), nullptr);
}

// The player is offered only where GStreamer finds the elements it links (without them Qt's
// player crashes), searched as GStreamer searches.
TEST(QuicklookPreviewLoader, MediaIsPlayedOnlyWhereThePlayersPluginsAre) {
  const QString empty = test::privateHome() + QStringLiteral("/no-plugins");
  QDir().mkpath(empty);
  const QString extra = test::privateHome() + QStringLiteral("/plugins");
  for (const char* name : {"libgstplayback.so", "libgstaudioconvert.so", "libgstvolume.so", "libgstautodetect.so"})
    test::writeFile(extra + QLatin1Char('/') + QLatin1String(name), "");
  struct Case {
    const char* what;
    QStringList variables;  // NAME=value
    bool playable;
  };
  const Case cases[] = {
      {"the system's plugins", {}, true},
      {"a system folder without them", {"GST_PLUGIN_SYSTEM_PATH_1_0=" + empty}, false},
      {"the older variable", {"GST_PLUGIN_SYSTEM_PATH=" + empty}, false},
      {"found in an extra folder",
       {"GST_PLUGIN_SYSTEM_PATH_1_0=" + empty, "GST_PLUGIN_PATH=" + empty + ":" + extra},
       true},
      {"another backend chosen", {"GST_PLUGIN_SYSTEM_PATH_1_0=" + empty, "QT_MEDIA_BACKEND=ffmpeg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcessEnvironment environment;
    for (const QString& variable : c.variables)
      environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    EXPECT_EQ(QuicklookPreviewLoader::canPlayMedia(environment), c.playable);
  }
}

TEST(QuicklookViewController, AStalePreviewNeverReplacesTheCurrentOne) {
  QuicklookViewController pane;
  pane.resize(240, 600);
  pane.show();
  const FileItemPtr picture = local(test::writeFile(test::privateHome() + QStringLiteral("/p.png"), png(2000, 2000)));
  const FileItemPtr text = local(test::writeFile(test::privateHome() + QStringLiteral("/n.txt"), "now"));
  pane.updatePreview(picture);  // its picture is still being decoded ...
  pane.updatePreview(text);     // ... when the next item comes
  ASSERT_TRUE(test::waitUntil([&] { return !pane.isLoadingPreview(); }));
  ASSERT_TRUE(waitForBackgroundWork(10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(pane.previewKind(), PreviewKind::text);
  EXPECT_EQ(pane.item(), text);
}

TEST(QuicklookViewController, FolderShowsSpaceLensAndOpensAChild) {
  const QString root = test::privateHome() + QStringLiteral("/lens");
  test::writeFile(root + QStringLiteral("/big.bin"), QByteArray(200000, 'b'));
  test::writeFile(root + QStringLiteral("/sub/small.txt"), QByteArray(30000, 's'));
  test::writeFile(root + QStringLiteral("/empty.txt"));
  QuicklookViewController pane;
  RevealRecorder owner;
  owner.listenTo(pane);
  pane.resize(240, 700);
  pane.show();
  pane.updatePreview(local(root));
  EXPECT_EQ(pane.breakdownLabel()->text(), QStringLiteral("Analyzing..."));
  EXPECT_EQ(pane.valueLabel(1)->text(), QStringLiteral("Calculating..."));
  ASSERT_TRUE(test::waitUntil([&] { return pane.spaceLensView() != nullptr; }));
  SpaceLensView* chart = pane.spaceLensView();
  ASSERT_EQ(chart->rows().size(), 2u);
  EXPECT_EQ(chart->rows()[0]->nameLabel()->text(), QStringLiteral("big.bin"));
  EXPECT_EQ(pane.topContainerView()->height(), SpaceLens::chartHeight(2));
  EXPECT_FALSE(pane.breakdownLabel()->isVisible());
  // The total and the legend in decimal units (some 230,000 bytes allocated: "2xx KB", never KiB).
  for (const QString& size :
       {pane.valueLabel(1)->text(), chart->totalLabel()->text(), chart->rows()[0]->sizeLabel()->text()})
    EXPECT_TRUE(size.endsWith(QStringLiteral(" KB"))) << size.toStdString();
  QTest::mouseClick(chart->rows()[1], Qt::LeftButton);
  ASSERT_EQ(owner.revealed.size(), 1u);
  EXPECT_EQ(owner.revealed[0].path(), root + QStringLiteral("/sub"));

  const FileItemPtr cloudFolder = FileItem::make(
      Url::make(QStringLiteral("dropbox"), QStringLiteral("A"), QStringLiteral("/f|Photos")), QStringLiteral("Photos"),
      true, std::nullopt, QStringLiteral("Folder"), std::nullopt, std::nullopt, std::nullopt);
  pane.updatePreview(cloudFolder);
  EXPECT_EQ(pane.breakdownLabel()->text(), QStringLiteral("Space Lens is not available for Cloud folders."));
  EXPECT_EQ(pane.valueLabel(1)->text(), QStringLiteral("Cloud Storage"));
  EXPECT_FALSE(pane.loadingSpinner()->isVisible());

  // Nothing shown: the chart goes.
  pane.updatePreview(nullptr);
  EXPECT_EQ(pane.spaceLensView(), nullptr);
}

TEST(SpaceLensView, RingFractionsSharesAndLegend) {
  std::vector<SpaceLensEntry> entries = {{QStringLiteral("a"), 60, Qt::red, {}, false},
                                         {QStringLiteral("b"), 30, Qt::green, {}, false},
                                         {QStringLiteral("c"), 10, Qt::blue, {}, false}};
  SpaceLensView view(entries);
  view.resize(220, 400);
  EXPECT_DOUBLE_EQ(view.startFraction(1), 0.6);
  EXPECT_NEAR(view.endFraction(2), 1.0, 1e-12);
  ASSERT_EQ(view.rows().size(), 3u);
  EXPECT_EQ(view.rows()[0]->shareLabel()->text(), QStringLiteral("60%"));
  EXPECT_EQ(view.rows()[2]->shareLabel()->text(), QStringLiteral("10%"));
  EXPECT_EQ(view.moreLabel(), nullptr);

  std::vector<SpaceLensEntry> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({QString::number(i), 29, Qt::gray, {}, false});
  SpaceLensView crowded(sixteen);
  EXPECT_EQ(crowded.rows().size(), 15u);
  ASSERT_NE(crowded.moreLabel(), nullptr);
  EXPECT_EQ(crowded.moreLabel()->text(), QStringLiteral("+ 1 more"));

  // A single child holds 100%, and a folder of terabytes reads "4,200 GB": neither is cut short.
  SpaceLensView wide({{QStringLiteral("all"), 4200000000000, Qt::red, {}, false}});
  ASSERT_EQ(wide.rows().size(), 1u);
  for (const QLabel* figure : {wide.rows()[0]->shareLabel(), wide.rows()[0]->sizeLabel()})
    EXPECT_GE(figure->width(), figure->fontMetrics().horizontalAdvance(figure->text())) << figure->text().toStdString();
  EXPECT_EQ(wide.rows()[0]->shareLabel()->text(), QStringLiteral("100%"));

  // A name longer than its room keeps its beginning and its end around an ellipsis; the whole name
  // stays in the tooltip.
  const QString longName = QStringLiteral("a folder name far too long for the narrow pane");
  SpaceLensView narrow({{longName, 10, Qt::red, {}, false}});
  narrow.resize(200, 300);
  narrow.show();
  const ElidedLabel* name = narrow.rows()[0]->nameLabel();
  EXPECT_TRUE(name->shownText().contains(QChar(0x2026)) && name->shownText().startsWith(QStringLiteral("a f")) &&
              name->shownText().endsWith(QStringLiteral("ane")))
      << name->shownText().toStdString();
  EXPECT_LE(name->fontMetrics().horizontalAdvance(name->shownText()), name->width());
  EXPECT_EQ(name->toolTip(), longName);
  narrow.resize(900, 300);
  EXPECT_TRUE(test::waitUntil([&] { return name->shownText() == longName; }));

  SpaceLensView empty({});
  ASSERT_NE(empty.emptyLabel(), nullptr);
  EXPECT_EQ(empty.emptyLabel()->text(), QStringLiteral("Empty Folder"));
  EXPECT_TRUE(empty.slices().empty());
}

// A folder of many small files beside a big one: each row reads apart (at the pane's default width
// "file 0…" or "fil…dat" for all of them told nothing), its size in the units of Quick Look ("83
// bytes", never "0 KB"), and a share too small for a whole per cent is "<1%", not "0%". Where the
// figures would cut the names, the names go above them.
TEST(SpaceLensView, ManySmallFilesReadApartInQuickLooksUnits) {
  std::vector<SpaceLensEntry> entries{{QStringLiteral("big.bin"), 10'000'000, Qt::red, {}, false}};
  for (int i = 0; i < 14; ++i)
    entries.push_back({QStringLiteral("file %1.dat").arg(i * 701, 4, 10, QLatin1Char('0')), 83, Qt::gray, {}, false});
  SpaceLensView chart(entries);
  chart.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
  EXPECT_EQ(chart.totalLabel()->text(), ByteCountFormatter::fileSize(10'000'000 + 14 * 83));
  ASSERT_EQ(chart.rows().size(), 15u);
  EXPECT_EQ(chart.rows()[0]->shareLabel()->text(), QStringLiteral("99%"));
  for (const int width : {190, 400}) {
    SCOPED_TRACE(width);
    chart.resize(width, 700);
    QCoreApplication::processEvents();
    QSet<QString> names;
    for (size_t i = 1; i < chart.rows().size(); ++i) {
      const SpaceLensRow* row = chart.rows()[i];
      SCOPED_TRACE(row->nameLabel()->text().toStdString());
      EXPECT_EQ(row->nameLabel()->shownText(), row->nameLabel()->text());
      names.insert(row->nameLabel()->shownText());
      EXPECT_EQ(row->sizeLabel()->text(), QStringLiteral("83 bytes"));
      EXPECT_EQ(row->shareLabel()->text(), QStringLiteral("<1%"));
      EXPECT_TRUE(row->shareLabel()->isVisible());
      EXPECT_EQ(row->isNameAbove(), width == 190);
      EXPECT_GE(row->sizeLabel()->width(),
                row->sizeLabel()->fontMetrics().horizontalAdvance(QStringLiteral("83 bytes")));
      EXPECT_LE(row->sizeLabel()->geometry().right(), row->width());
    }
    EXPECT_EQ(names.size(), 14) << "every row reads apart";
  }
}

// Two colours, one bit a pixel (line art): bigger than the preview, it is shrunk in its colours,
// never to a blank white picture.
TEST(QuicklookPreviewLoader, AOneBitPictureKeepsItsColoursWhenShrunk) {
  const QString path = test::privateHome() + QStringLiteral("/lineart.png");
  QImage drawn(2000, 1000, QImage::Format_Mono);
  drawn.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  drawn.fill(0);
  ASSERT_TRUE(drawn.save(path, "PNG"));
  const PreviewContent content = QuicklookPreviewLoader::load(Url::fromLocalFile(path), QSize(400, 400));
  ASSERT_EQ(content.kind, PreviewKind::image);
  EXPECT_EQ(content.image.size(), QSize(400, 200));
  EXPECT_EQ(content.image.pixelColor(200, 100), QColor(Qt::red));
}
