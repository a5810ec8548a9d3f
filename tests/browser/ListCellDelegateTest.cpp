#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>

#include "browser/DetailItemModel.h"
#include "browser/DetailListView.h"
#include "browser/ListCellDelegate.h"
#include "support/DrawnContrast.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

// The same cells drawn by the style itself, as every list cell was drawn before.
struct StyleDrawnCells : ListCellDelegate {
  using ListCellDelegate::ListCellDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  }
};

QIcon swatch(const QColor& color) {
  QPixmap pixmap(22, 22);
  pixmap.fill(color);
  return QIcon(pixmap);
}

// Rows of what the pane's list shows: names short and long, a name with a line break, an empty
// text, a right-aligned size, a path cut in its middle, a right-to-left name, a disabled row.
void fill(QStandardItemModel& model) {
  const QStringList names = {"report.txt",
                             "a rather long name of a file that no column of this list shows whole.txt",
                             "two\nlines.txt",
                             "",
                             QString::fromUtf8("\u05e7\u05d5\u05d1\u05e5 \u05e2\u05dd \u05e9\u05dd "
                                               "\u05d0\u05e8\u05d5\u05da.txt"),
                             "disabled.txt"};
  model.setRowCount(int(names.size()));
  for (int row = 0; row < names.size(); ++row) {
    auto* name = new QStandardItem(names[row]);
    if (row != 3) name->setIcon(swatch(QColor::fromHsv(row * 50, 200, 200)));
    model.setItem(row, DetailItemModel::NameColumn, name);
    model.setItem(row, DetailItemModel::DateColumn, new QStandardItem(QStringLiteral("18/12/2026 06:%1").arg(row)));
    model.setItem(row, DetailItemModel::KindColumn, new QStandardItem("plain text document"));
    auto* size = new QStandardItem(QStringLiteral("%1 KB").arg(row * 1234));
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    model.setItem(row, DetailItemModel::SizeColumn, size);
    model.setItem(row, DetailItemModel::LocationColumn,
                  new QStandardItem(QStringLiteral("~/Documents/Projects/Year %1/Drafts/Kept").arg(2020 + row)));
  }
  for (int column = 0; column < DetailItemModel::ColumnCount; ++column)
    model.item(5, column)->setFlags(Qt::ItemIsSelectable);
}

}  // namespace

// The list draws its cells' texts from layouts it keeps: every cell must show exactly what the
// style draws (the same cut, alignment, colours, icon and focus frame), in light and dark, selected
// or not, wide or narrow, left to right or right to left, also after the text, the font or the
// cell's width changed under the kept layouts.
TEST(ListCellDelegate, DrawsEveryCellAsTheStyleDoesThroughChangesOfTextFontAndWidth) {
  QStandardItemModel model(0, DetailItemModel::ColumnCount);
  fill(model);
  ListCellDelegate kept;
  StyleDrawnCells byStyle;
  DetailListView view;
  view.setModel(&model);
  view.setIconSize(QSize(22, 22));
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  ASSERT_STREQ(view.style()->metaObject()->className(), "QFusionStyle");  // a style the list draws like
  view.resize(900, 260);
  view.show();
  QApplication::setActiveWindow(&view);
  view.setFocus();
  ASSERT_TRUE(test::waitUntil([&] { return view.hasFocus(); }));
  QItemSelectionModel* selection = view.selectionModel();
  selection->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection->select(model.index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The current cell has the keyboard: the style frames it.
  selection->setCurrentIndex(model.index(2, DetailItemModel::KindColumn), QItemSelectionModel::NoUpdate);

  const auto expectAsTheStyleDraws = [&](const char* when) {
    SCOPED_TRACE(when);
    view.setItemDelegate(&byStyle);
    const QImage expected = view.viewport()->grab().toImage();
    view.setItemDelegate(&kept);
    // Twice: the second from the layouts kept by the first.
    for (int round = 0; round < 2; ++round) {
      const QImage drawn = view.viewport()->grab().toImage();
      ASSERT_EQ(drawn.size(), expected.size());
      int differing = 0;
      QPoint first(-1, -1);
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
          if (drawn.pixel(x, y) != expected.pixel(x, y) && differing++ == 0) first = QPoint(x, y);
      EXPECT_EQ(differing, 0) << "round " << round << ", first at " << first.x() << "," << first.y() << " in row "
                              << view.indexAt(first).row() << " column " << view.indexAt(first).column();
    }
  };

  QHeaderView* header = view.header();
  const int wide[] = {300, 150, 140, 80, 230};
  const int narrow[] = {90, 60, 55, 50, 70};
  for (const test::ThemeLook& look : test::lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    view.setPalette(look.palette);
    for (int column = 0; column < DetailItemModel::ColumnCount; ++column) header->resizeSection(column, wide[column]);
    expectAsTheStyleDraws("wide");
    for (int column = 0; column < DetailItemModel::ColumnCount; ++column) header->resizeSection(column, narrow[column]);
    expectAsTheStyleDraws("narrow");
  }
  view.setPalette(QPalette());

  // A text that changes under a kept layout, in a width that cuts it and in one that does not.
  model.item(1, DetailItemModel::NameColumn)->setText("a rather long name of a file, revised.txt");
  model.item(0, DetailItemModel::SizeColumn)->setText("12,345 KB");
  expectAsTheStyleDraws("texts changed");
  header->resizeSection(DetailItemModel::NameColumn, 400);
  expectAsTheStyleDraws("name column widened");
  header->resizeSection(DetailItemModel::NameColumn, 140);
  expectAsTheStyleDraws("name column narrowed");

  // Another font: the same texts, other glyphs and other cuts.
  QFont larger = view.font();
  larger.setPointSizeF(larger.pointSizeF() * 1.5);
  view.setFont(larger);
  expectAsTheStyleDraws("a larger font");
  QFont bold = larger;
  bold.setBold(true);
  view.setFont(bold);
  expectAsTheStyleDraws("a bold font");

  view.setLayoutDirection(Qt::RightToLeft);
  expectAsTheStyleDraws("right to left");
}
