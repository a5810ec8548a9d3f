#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QProxyStyle>
#include <QStandardItemModel>

#include "browser/DetailItemModel.h"
#include "browser/DetailListView.h"
#include "browser/ListCellDelegate.h"
#include "support/DrawnContrast.h"
#include "support/TestSupport.h"
#include "ui/Colors.h"

using namespace korvale;

// The room beyond the columns' widths is shared out evenly among the shown columns, never below a
// column's least width (Name keeps a readable one): a wide window widens Type as much as Name (Name
// alone took it all, and "plain text document" read "plain text do…" beside 800 empty pixels), and a
// narrow pane (dual-pane mode in a small window) scrolls sideways instead of hiding the names.
TEST(DetailListView, ColumnsShareTheRoomEvenlyAndKeepTheirLeastWidths) {
  QStandardItemModel model(3, DetailItemModel::ColumnCount);
  DetailListView view;
  view.setModel(&model);
  view.setColumnHidden(DetailItemModel::LocationColumn, true);
  QHeaderView* h = view.header();
  const int columns[] = {DetailItemModel::NameColumn, DetailItemModel::DateColumn, DetailItemModel::KindColumn,
                         DetailItemModel::SizeColumn};
  const int base[] = {250, 150, 100, 80};
  for (int i = 0; i < 4; ++i) h->resizeSection(columns[i], base[i]);
  auto sum = [&] {
    int total = 0;
    for (int c : columns) total += h->sectionSize(c);
    return total;
  };

  view.resize(1218, 200);  // a pane of a 1,440 px window
  view.show();
  ASSERT_TRUE(korvale::test::waitUntil([&] { return view.viewport()->width() > 1000; }));
  view.fitColumns();
  EXPECT_EQ(sum(), view.viewport()->width());
  const int share = h->sectionSize(DetailItemModel::NameColumn) - 250;
  EXPECT_GT(share, 100);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(h->sectionSize(columns[i]) - base[i], share, 1) << columns[i];
  const QFontMetrics metrics(view.font());
  EXPECT_GT(h->sectionSize(DetailItemModel::KindColumn), metrics.horizontalAdvance("plain text document") + 12);

  // Narrower: each gives back the same; at the least widths the list scrolls sideways.
  struct Case {
    int viewWidth;
    bool atLeast;
  };
  for (const Case& c : {Case{700, false}, Case{300, true}}) {
    SCOPED_TRACE(c.viewWidth);
    view.resize(c.viewWidth, 200);
    QCoreApplication::processEvents();
    EXPECT_GE(h->sectionSize(DetailItemModel::NameColumn), DetailListView::kMinimumNameWidth);
    for (int i = 1; i < 4; ++i) EXPECT_GE(h->sectionSize(columns[i]), 50);
    if (c.atLeast) {
      EXPECT_EQ(h->sectionSize(DetailItemModel::NameColumn), DetailListView::kMinimumNameWidth);
      EXPECT_GT(sum(), view.viewport()->width());
    } else {
      EXPECT_EQ(sum(), view.viewport()->width());
    }
  }

  // A column the user drags keeps its width; the others make up for it evenly.
  view.resize(900, 200);
  QCoreApplication::processEvents();
  const int name = h->sectionSize(DetailItemModel::NameColumn), date = h->sectionSize(DetailItemModel::DateColumn);
  h->resizeSection(DetailItemModel::KindColumn, h->sectionSize(DetailItemModel::KindColumn) + 60);
  EXPECT_EQ(sum(), view.viewport()->width());
  EXPECT_EQ(h->sectionSize(DetailItemModel::NameColumn), name - 20);
  EXPECT_EQ(h->sectionSize(DetailItemModel::DateColumn), date - 20);

  // A column that appears takes its room from all the others, and gives it back when it goes.
  const int kind = h->sectionSize(DetailItemModel::KindColumn);
  h->resizeSection(DetailItemModel::LocationColumn, 200);
  view.setColumnHidden(DetailItemModel::LocationColumn, false);
  EXPECT_EQ(sum() + h->sectionSize(DetailItemModel::LocationColumn), view.viewport()->width());
  EXPECT_NEAR(h->sectionSize(DetailItemModel::KindColumn), kind - 40, 1);
  view.setColumnHidden(DetailItemModel::LocationColumn, true);
  EXPECT_EQ(sum(), view.viewport()->width());
  EXPECT_NEAR(h->sectionSize(DetailItemModel::KindColumn), kind, 1);
}

namespace {

void fillShortNamesAndLongKinds(QStandardItemModel& model, int firstRow, int rows) {
  model.insertRows(firstRow, rows);
  for (int row = firstRow; row < firstRow + rows; ++row) {
    model.setData(model.index(row, DetailItemModel::NameColumn), QStringLiteral("a%1.txt").arg(row));
    model.setData(model.index(row, DetailItemModel::DateColumn), QStringLiteral("16 Dec 2026 00:04"));
    model.setData(model.index(row, DetailItemModel::KindColumn), QStringLiteral("plain text document"));
    model.setData(model.index(row, DetailItemModel::SizeColumn), QStringLiteral("3 bytes"));
  }
}

// A list of the pane's four columns at the widths of a fresh pane.
void prepareColumns(DetailListView& view) {
  view.setColumnHidden(DetailItemModel::LocationColumn, true);
  const int columns[] = {DetailItemModel::NameColumn, DetailItemModel::DateColumn, DetailItemModel::KindColumn,
                         DetailItemModel::SizeColumn};
  const int base[] = {250, 150, 100, 80};
  for (int i = 0; i < 4; ++i) view.header()->resizeSection(columns[i], base[i]);
}

int shownWidth(const DetailListView& view) {
  int total = 0;
  for (int c = 0; c < view.header()->count(); ++c)
    if (!view.header()->isSectionHidden(c)) total += view.header()->sectionSize(c);
  return total;
}

}  // namespace

// A pane that narrows (a second pane opens beside it) takes the room its columns do not need first:
// short names leave Name half empty, so Type keeps "plain text document" whole instead of giving
// as much as Name. A folder whose rows arrive after the widths were shared settles them the same
// way, and a column the user sized keeps its width.
TEST(DetailListView, ANarrowingListTakesTheRoomItsColumnsDoNotNeedFirst) {
  const QFontMetrics metrics(QApplication::font());
  const int kindText = metrics.horizontalAdvance(QStringLiteral("plain text document"));
  QStandardItemModel model(0, DetailItemModel::ColumnCount);
  fillShortNamesAndLongKinds(model, 0, 3);
  DetailListView view;
  view.setModel(&model);
  prepareColumns(view);
  QHeaderView* h = view.header();
  const QAbstractItemView& rows = view;
  view.resize(1218, 200);
  view.show();
  ASSERT_TRUE(korvale::test::waitUntil([&] { return view.viewport()->width() > 1000; }));
  view.fitColumns();

  // 560: a pane of a 1,440 px window in two panes, where even shares cut Type to ~95 px.
  view.resize(560, 200);
  QCoreApplication::processEvents();
  EXPECT_EQ(shownWidth(view), view.viewport()->width());
  EXPECT_GE(h->sectionSize(DetailItemModel::NameColumn), DetailListView::kMinimumNameWidth);
  EXPECT_GE(h->sectionSize(DetailItemModel::KindColumn), rows.sizeHintForColumn(DetailItemModel::KindColumn));
  EXPECT_GT(h->sectionSize(DetailItemModel::KindColumn), kindText);
  EXPECT_GE(h->sectionSize(DetailItemModel::DateColumn), rows.sizeHintForColumn(DetailItemModel::DateColumn));

  // The user narrows Type on purpose: a later resize leaves it narrow.
  h->resizeSection(DetailItemModel::KindColumn, 70);
  view.resize(540, 200);
  QCoreApplication::processEvents();
  EXPECT_LE(h->sectionSize(DetailItemModel::KindColumn), 70);
  EXPECT_EQ(shownWidth(view), view.viewport()->width());
}

TEST(DetailListView, RowsThatArriveAfterTheWidthsWereSharedSettleThem) {
  const QFontMetrics metrics(QApplication::font());
  const int kindText = metrics.horizontalAdvance(QStringLiteral("plain text document"));
  QStandardItemModel model(0, DetailItemModel::ColumnCount);
  DetailListView view;
  view.setModel(&model);
  prepareColumns(view);
  QHeaderView* h = view.header();
  view.resize(560, 200);
  view.show();
  ASSERT_TRUE(korvale::test::waitUntil([&] { return view.viewport()->width() > 500; }));
  view.fitColumns();
  ASSERT_LT(h->sectionSize(DetailItemModel::KindColumn), kindText);  // shared evenly, nothing in view

  fillShortNamesAndLongKinds(model, 0, 3);
  EXPECT_TRUE(korvale::test::waitUntil([&] { return h->sectionSize(DetailItemModel::KindColumn) > kindText; }))
      << h->sectionSize(DetailItemModel::KindColumn);
  EXPECT_EQ(shownWidth(view), view.viewport()->width());
  EXPECT_GE(h->sectionSize(DetailItemModel::NameColumn), DetailListView::kMinimumNameWidth);
}

// Two results of one name are told apart by their folders, whose ends differ: the Location column
// shortens a path in its middle, never at the end, and keeps the whole path for its tooltip and
// for a screen reader.
TEST(DetailListView, TheLocationColumnShortensAPathInItsMiddle) {
  struct ExposedDelegate : ListCellDelegate {
    using ListCellDelegate::initStyleOption;
    using ListCellDelegate::ListCellDelegate;
  };
  QStandardItemModel model(2, DetailItemModel::ColumnCount);
  const QString paths[] = {"~/Documents/Projects/Alpha", "~/Documents/Projects/Beta"};
  for (int row = 0; row < 2; ++row) model.setData(model.index(row, DetailItemModel::LocationColumn), paths[row]);
  DetailListView view;
  view.setModel(&model);
  ExposedDelegate delegate;
  QStringList shown;
  for (int row = 0; row < 2; ++row) {
    QStyleOptionViewItem option;
    option.initFrom(&view);
    delegate.initStyleOption(&option, model.index(row, DetailItemModel::LocationColumn));
    shown << option.fontMetrics.elidedText(option.text, option.textElideMode, 100);
    EXPECT_EQ(option.text, paths[row]);
  }
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_TRUE(shown[0].endsWith("Alpha")) << shown[0].toStdString();
  EXPECT_TRUE(shown[1].endsWith("Beta")) << shown[1].toStdString();
  EXPECT_TRUE(shown[0].startsWith("~/")) << shown[0].toStdString();
}

// The list asks for the sizes of the rows in view at every listing (its columns follow them), and
// measuring a text shapes it: a cell is measured once for each text and font, and answers what the
// style measures, also for a text that changed and after a font change.
TEST(DetailListView, ACellIsMeasuredOnceForEachTextAndFont) {
  struct CountingStyle : QProxyStyle {
    mutable int measured = 0;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
      if (type == CT_ItemViewItem) ++measured;
      return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
  };
  CountingStyle style;
  QStandardItemModel model(4, 1);
  const QString names[] = {"report.txt", "a rather longer name of a file.txt", "report.txt", ""};
  for (int row = 0; row < 4; ++row) model.setData(model.index(row, 0), names[row]);
  DetailListView view;
  view.setStyle(&style);
  view.setModel(&model);
  view.setItemDelegate(new ListCellDelegate(&view));
  // The style's own answer, from a list that keeps nothing.
  QTreeView measuring;
  measuring.setStyle(&style);
  measuring.setModel(&model);
  const auto expectAsMeasured = [&](const char* when) {
    SCOPED_TRACE(when);
    measuring.setFont(view.font());
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(view.sizeHintForIndex(model.index(row, 0)), measuring.sizeHintForIndex(model.index(row, 0))) << row;
  };

  for (int round = 0; round < 3; ++round)
    for (int row = 0; row < 4; ++row) view.sizeHintForIndex(model.index(row, 0));
  EXPECT_EQ(style.measured, 3);  // three texts, the empty one too
  expectAsMeasured("first");

  // A longer name that comes widens its cell.
  const int before = view.sizeHintForIndex(model.index(0, 0)).width();
  model.setData(model.index(0, 0), "report of the year, revised.txt");
  EXPECT_GT(view.sizeHintForIndex(model.index(0, 0)).width(), before);
  expectAsMeasured("a longer name");

  // Another font: every text measured again, once (four texts now).
  QFont larger = view.font();
  larger.setPointSizeF(larger.pointSizeF() * 2);
  style.measured = 0;
  view.setFont(larger);
  for (int round = 0; round < 2; ++round)
    for (int row = 0; row < 4; ++row) view.sizeHintForIndex(model.index(row, 0));
  EXPECT_EQ(style.measured, 4);
  EXPECT_GT(view.sizeHintForIndex(model.index(1, 0)).width(), measuring.sizeHintForIndex(model.index(1, 0)).width());
  expectAsMeasured("a larger font");
}

// The row the keyboard is on is ringed so that a user finds it: the ring reads at 4.5:1 on the row,
// in light and dark, whether the row is selected or not (the style's own ring is a faint tint).
TEST(DetailListView, TheRowTheKeyboardIsOnIsRingedReadably) {
  for (const test::ThemeLook& look : test::lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QPalette palette = look.palette;
    palette.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Highlight));
    palette.setColor(QPalette::HighlightedText, QApplication::palette().color(QPalette::HighlightedText));
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row) model.setItem(row, 0, new QStandardItem(QStringLiteral("row %1").arg(row)));
    DetailListView view;
    view.setPalette(palette);
    view.setModel(&model);
    view.resize(300, 150);
    view.show();
    QApplication::setActiveWindow(&view);
    view.setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return view.hasFocus(); }));
    const QModelIndex row = model.index(1, 0);
    for (const bool selected : {false, true}) {
      SCOPED_TRACE(selected ? "selected" : "not selected");
      view.selectionModel()->setCurrentIndex(
          row, selected ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows : QItemSelectionModel::Clear);
      const QImage drawn = view.viewport()->grab().toImage();
      const int x = view.viewport()->width() - 20;  // beside the texts
      const QRect rowArea = view.visualRect(row);
      EXPECT_GE(contrastRatio(drawn.pixelColor(x, rowArea.top()), drawn.pixelColor(x, rowArea.center().y())), 4.5);
      EXPECT_GE(contrastRatio(drawn.pixelColor(x, rowArea.bottom()), drawn.pixelColor(x, rowArea.center().y())), 4.5);
    }
  }
}
