#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>

#include "browser/DetailItemModel.h"
#include "browser/DetailListView.h"
#include "support/TestSupport.h"

using namespace korvale;

// The Name column takes what the other columns leave, and never shrinks below a readable width:
// a narrow pane (dual-pane mode in a small window) scrolls sideways instead of hiding the names.
TEST(DetailListView, NameColumnFillsTheRestButStaysReadable) {
  QStandardItemModel model(3, DetailItemModel::ColumnCount);
  DetailListView view;
  view.setModel(&model);
  view.setColumnHidden(DetailItemModel::LocationColumn, true);
  QHeaderView* h = view.header();
  h->resizeSection(DetailItemModel::DateColumn, 150);
  h->resizeSection(DetailItemModel::SizeColumn, 80);
  h->resizeSection(DetailItemModel::KindColumn, 130);

  struct Case {
    int viewWidth;
    bool nameAtMinimum;
  };
  for (const Case& c : {Case{900, false}, Case{300, true}}) {
    view.resize(c.viewWidth, 200);
    view.show();
    ASSERT_TRUE(korvale::test::waitUntil([&] { return view.viewport()->width() > 0; }));
    view.fitNameColumn();
    const int others = 150 + 80 + 130;
    const int name = h->sectionSize(DetailItemModel::NameColumn);
    if (c.nameAtMinimum) {
      EXPECT_EQ(name, DetailListView::kMinimumNameWidth) << c.viewWidth;
    } else {
      EXPECT_EQ(name, view.viewport()->width() - others) << c.viewWidth;
    }
  }

  // A column that appears takes its room from the Name column.
  view.resize(900, 200);
  QCoreApplication::processEvents();
  const int before = h->sectionSize(DetailItemModel::NameColumn);
  h->resizeSection(DetailItemModel::LocationColumn, 180);
  view.setColumnHidden(DetailItemModel::LocationColumn, false);
  EXPECT_EQ(h->sectionSize(DetailItemModel::NameColumn), std::max(DetailListView::kMinimumNameWidth, before - 180));
}
