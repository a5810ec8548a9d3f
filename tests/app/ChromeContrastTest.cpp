// The window as a user on a light or a dark desktop sees it: every symbol of the navigation bar and
// the header must stand out from what is behind it, and the chrome's text must read.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QTreeView>
#include <functional>

#include "RootViewControllerTestSupport.h"
#include "app/MainSplitViewController.h"
#include "app/ToolbarDropdownButton.h"
#include "files/operations/FileClipboard.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/SidebarItemDelegate.h"
#include "navigation/SidebarViewController.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"
#include "ui/DynamicBackgroundView.h"

namespace korvale {
namespace {

// Palettes as a desktop hands them over: a light one and a dark scheme (qt6ct's dark colours).
QPalette lightPalette() {
  QPalette p(QColor(0, 0, 0), QColor(239, 239, 239), Qt::white, QColor(160, 160, 160), QColor(200, 200, 200),
             QColor(0, 0, 0), Qt::white, Qt::white, QColor(239, 239, 239));
  p.setColor(QPalette::Highlight, QColor(48, 140, 198));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

QPalette darkPalette() {
  QPalette p(QColor(255, 255, 255), QColor(53, 53, 53), QColor(80, 80, 80), QColor(25, 25, 25), QColor(40, 40, 40),
             QColor(255, 255, 255), Qt::white, QColor(42, 42, 42), QColor(53, 53, 53));
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
  return p;
}

// The most common colour on a ring just outside `box`: what the control sits on.
QColor surroundingColor(const QImage& image, const QRect& box) {
  QHash<QRgb, int> counts;
  const QRect ring = box.adjusted(-2, -2, 2, 2);
  for (int x = ring.left(); x <= ring.right(); ++x)
    for (int y : {ring.top(), ring.bottom()})
      if (image.rect().contains(x, y)) ++counts[image.pixel(x, y)];
  for (int y = ring.top(); y <= ring.bottom(); ++y)
    for (int x : {ring.left(), ring.right()})
      if (image.rect().contains(x, y)) ++counts[image.pixel(x, y)];
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  return QColor::fromRgb(best);
}

// How many pixels of `box` stand out from `background` as clearly as a symbol must (a contrast
// ratio of 3, the accessibility guidelines' figure for graphics that carry meaning).
int strongPixels(const QImage& image, const QRect& box, const QColor& background, double ratio = 3.0) {
  int count = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (image.rect().contains(x, y) && contrastRatio(image.pixelColor(x, y), background) >= ratio) ++count;
  return count;
}

class ChromeContrastTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { saved_ = QApplication::palette(); }
  void TearDown() override { QApplication::setPalette(saved_); }

  QPalette palette() const { return GetParam() ? darkPalette() : lightPalette(); }

  // The image of the window once the palette has reached it through the event loop.
  static QImage render(QWidget* window, const QPalette& palette) {
    QApplication::setPalette(palette);
    EXPECT_TRUE(
        test::waitUntil([&] { return window->palette().color(QPalette::Window) == palette.color(QPalette::Window); }));
    QApplication::processEvents();
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  QPalette saved_;
};

TEST_P(ChromeContrastTest, EverySymbolOfTheBarsStandsOutFromItsBackground) {
  // Opened light first, then switched: the symbols must follow the palette, not keep their first look.
  QApplication::setPalette(lightPalette());
  test::TabWindow tab({1440, 900});
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  // A file selected in the pane and one on the clipboard, so that every edit button can act.
  test::writeFile(QDir::homePath() + "/shown.txt", "s");
  FileClipboard::write({Url::fromLocalFile(QDir::homePath() + "/shown.txt")}, false);
  DetailViewController* pane = tab.left();
  pane->reloadFolder();
  ASSERT_TRUE(test::waitUntil([&] {
    pane->view()->selectItemAtPath(Url::fromLocalFile(QDir::homePath() + "/shown.txt"));
    return pane->selectedItem() != nullptr;
  }));
  const QImage image = render(tab.window(), palette());
  ASSERT_EQ(Appearance::isDark(tab.root()), GetParam());

  // The navigation bar's buttons and the header's; disabled ones (no history yet) may be faint.
  QList<QAbstractButton*> buttons = tab.root()->navigationBar()->findChildren<QAbstractButton*>();
  buttons << tab.root()->globalHeader()->findChildren<QAbstractButton*>();
  int checked = 0;
  for (QAbstractButton* button : buttons) {
    if (!button->isVisibleTo(tab.window()) || !button->isEnabled() || button->width() < 8) continue;
    // Text buttons (the address bar's folder names) are text, not symbols.
    if (!button->text().isEmpty() && button->icon().isNull()) continue;
    QRect box(button->mapTo(tab.window(), QPoint(0, 0)), button->size());
    if (qobject_cast<ToolbarDropdownButton*>(button))
      box = QRect(box.left() + ToolbarDropdownButton::kHorizontalPadding, box.top(),
                  ToolbarDropdownButton::kIconPointSize, box.height());
    const QColor background = surroundingColor(image, QRect(button->mapTo(tab.window(), QPoint(0, 0)), button->size()));
    const QString name = button->accessibleName().isEmpty() ? button->toolTip() : button->accessibleName();
    EXPECT_GE(strongPixels(image, box, background), 8)
        << name.toStdString() << " on " << background.name().toStdString() << " is hard to see";
    ++checked;
  }
  EXPECT_GE(checked, 15);
}

TEST_P(ChromeContrastTest, EverySidebarIconStandsOutFromItsRow) {
  QApplication::setPalette(lightPalette());
  test::TabWindow tab({1440, 900});
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  const QImage image = render(tab.window(), palette());
  QTreeView* sidebar = tab.split()->sidebarVC()->outlineView();
  QAbstractItemModel* model = sidebar->model();
  int checked = 0;
  // Every shown row with a symbol: Recents, the Quick Access folders, home, the volumes and the
  // Trash, the selected one on the selection colour among them. The places keep their own colours
  // (an orange clock, a green arrow), which on a white row reach about 2:1; a symbol drawn for the
  // other appearance, or in the selection's own colour, stays near 1:1.
  std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      if (sidebar->isExpanded(index)) visit(index);
      if (qvariant_cast<QIcon>(index.data(Qt::DecorationRole)).isNull()) continue;
      const QRect rowRect = sidebar->visualRect(index);
      if (!rowRect.isValid() || !sidebar->viewport()->rect().intersects(rowRect)) continue;
      const QRect iconRect = SidebarItemDelegate::iconRect(rowRect);
      const QRect icon(sidebar->viewport()->mapTo(tab.window(), iconRect.topLeft()), iconRect.size());
      const QColor background = surroundingColor(image, icon);
      EXPECT_GE(strongPixels(image, icon, background, 2.0), 8)
          << index.data().toString().toStdString() << " on " << background.name().toStdString() << " is hard to see";
      ++checked;
    }
  };
  visit(QModelIndex());
  EXPECT_GE(checked, 4);
}

TEST_P(ChromeContrastTest, TheTopBarsCarryReadableText) {
  QApplication::setPalette(lightPalette());
  test::TabWindow tab({1440, 900});
  ASSERT_TRUE(tab.show());
  const QImage image = render(tab.window(), palette());
  // Behind the header (its address and search text): the top bars' container, sampled in its left
  // margin.
  const QPoint margin = tab.root()->topBarsContainerView()->mapTo(tab.window(), QPoint(4, 20));
  const QColor chrome = image.pixelColor(margin);
  EXPECT_GE(contrastRatio(chrome, labelColor(palette())), 4.5) << chrome.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, ChromeContrastTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "dark" : "light"; });

}  // namespace
}  // namespace korvale
