// Symbolic links in the pane: a link reads as what it leads to (kind, size) and carries the link
// emblem; a link that leads nowhere keeps its own size and says that it is broken, to the eye and to
// a screen reader.
#include <QAccessible>
#include <QImage>
#include <QTreeView>

#include "DetailViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "platform/ByteCountFormatter.h"

using namespace korvale;
using namespace korvale::test;

namespace {

using LinkRows = PaneTest;

// The icon of a row as the list draws it, 32 pixels square.
QImage rowIcon(const QModelIndex& index) {
  return index.data(Qt::DecorationRole).value<QIcon>().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// How many pixels of a region differ between two pictures, and how many of those are clearly red.
struct Difference {
  int changed = 0;
  int red = 0;
};
Difference differenceIn(const QImage& a, const QImage& b, const QRect& region) {
  Difference d;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      ++d.changed;
      const QColor c = QColor::fromRgba(b.pixel(x, y));
      if (c.alpha() > 100 && c.red() > 120 && c.red() > c.green() * 1.6 && c.red() > c.blue() * 1.6) ++d.red;
    }
  return d;
}

}  // namespace

TEST_F(LinkRows, ALinkShowsWhatItLeadsToAndABrokenOneSaysSo) {
  writeFile(root + "/target.txt", QByteArray(5000, 't'));
  writeFile(root + "/folder/inside.txt", QByteArray(10, 'i'));
  const QString nowhere = root + "/gone/away.txt";
  ASSERT_TRUE(QFile::link(root + "/target.txt", root + "/link.txt"));
  ASSERT_TRUE(QFile::link(nowhere, root + "/broken.txt"));
  ASSERT_TRUE(QFile::link(root + "/folder", root + "/folder-link"));
  DetailViewController pane;
  pane.resize(900, 400);
  pane.show();
  show(pane, root);
  QTreeView* view = pane.view()->listView();
  QAbstractItemModel* model = view->model();
  const auto rowOf = [&](const QString& name) {
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->index(row, 0).data().toString() == name) return row;
    return -1;
  };
  const QImage plainText = rowIcon(model->index(rowOf("target.txt"), 0));
  const QImage plainFolder = rowIcon(model->index(rowOf("folder"), 0));
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
  ASSERT_TRUE(table && table->tableInterface());

  struct Case {
    QString name;
    QString size;         // the Size column
    QString kindLike;     // the row whose Kind it shares, or the kind text itself
    QString description;  // what a screen reader hears besides the name
    const QImage* plain;  // the icon it would have without the emblem
    bool red;             // the emblem says "broken"
  };
  const Case cases[] = {
      {"target.txt", ByteCountFormatter::fileSize(5000), "target.txt", "", &plainText, false},
      {"link.txt", ByteCountFormatter::fileSize(5000), "target.txt", "Link", &plainText, false},
      // The link's own size: the length of the path it holds.
      {"broken.txt", ByteCountFormatter::fileSize(nowhere.toUtf8().size()), "Broken link", "Broken link", &plainText,
       true},
      {"folder-link", QStringLiteral("\u2013"), "folder", "Link", &plainFolder, false},
  };
  const QRect emblemCorner(0, 18, 14, 14);  // lower left of the 32-pixel icon
  const QRect farCorner(18, 0, 14, 14);     // upper right: the icon itself, untouched
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const int row = rowOf(c.name);
    ASSERT_GE(row, 0);
    EXPECT_EQ(model->index(row, DetailItemModel::SizeColumn).data().toString(), c.size);
    const int likeRow = rowOf(c.kindLike);
    const QString kind =
        likeRow >= 0 ? model->index(likeRow, DetailItemModel::KindColumn).data().toString() : c.kindLike;
    EXPECT_EQ(model->index(row, DetailItemModel::KindColumn).data().toString(), kind);

    QAccessibleInterface* cell = table->tableInterface()->cellAt(row, DetailItemModel::NameColumn);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text(QAccessible::Name), c.name);
    EXPECT_EQ(cell->text(QAccessible::Description), c.description);

    const QImage icon = rowIcon(model->index(row, 0));
    const Difference corner = differenceIn(*c.plain, icon, emblemCorner);
    EXPECT_EQ(differenceIn(*c.plain, icon, farCorner).changed, 0);
    if (c.description.isEmpty()) {
      EXPECT_EQ(corner.changed, 0);
    } else {
      EXPECT_GT(corner.changed, 40) << "no emblem";
      EXPECT_EQ(corner.red > corner.changed / 3, c.red) << corner.red << " red of " << corner.changed;
    }
  }

  // The status line sums what the selected link leads to.
  selectNames(pane, {"link.txt"});
  EXPECT_TRUE(waitUntil([&] {
    return pane.statusBar()->text() == "1 selected (" + ByteCountFormatter::fileSize(5000) + ")";
  })) << pane.statusBar()->text().toStdString();
}
