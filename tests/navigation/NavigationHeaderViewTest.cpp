#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "navigation/NavigationHeaderView.h"
#include "navigation/PathButton.h"
#include "navigation/SearchBoxView.h"
#include "support/DrawnContrast.h"
#include "support/TestSupport.h"
#include "ui/HoverButton.h"

using namespace korvale;

namespace {

// Records the header's requests to its owner.
struct RecordingOwner {
  QStringList calls;
  void watch(NavigationHeaderView& header) {
    QObject::connect(&header, &NavigationHeaderView::headerGoBack, [this] { calls << "back"; });
    QObject::connect(&header, &NavigationHeaderView::headerGoForward, [this] { calls << "forward"; });
    QObject::connect(&header, &NavigationHeaderView::headerGoUp, [this] { calls << "up"; });
    QObject::connect(&header, &NavigationHeaderView::headerSearchChanged,
                     [this](const QString& text) { calls << "search:" + text; });
    QObject::connect(&header, &NavigationHeaderView::headerPathEntered,
                     [this](const Url& url) { calls << "path:" + url.path(); });
  }
};

}  // namespace

TEST(NavigationHeaderView, ButtonsAndSearchBoxReachTheDelegate) {
  NavigationHeaderView header;
  RecordingOwner delegate;
  delegate.watch(header);
  header.show();
  EXPECT_EQ(header.heightConstant(), 42);
  EXPECT_EQ(header.height(), 42);

  QTest::mouseClick(header.backButton(), Qt::LeftButton);
  QTest::mouseClick(header.forwardButton(), Qt::LeftButton);
  QTest::mouseClick(header.upButton(), Qt::LeftButton);
  QTest::keyClicks(header.searchField(), "ab");
  EXPECT_EQ(delegate.calls, (QStringList{"back", "forward", "up", "search:a", "search:ab"}));
  EXPECT_EQ(header.searchState()->text(), QStringLiteral("ab"));

  // The owner clearing the search empties the box and is heard like typing.
  delegate.calls.clear();
  header.searchState()->setText(QString());
  EXPECT_TRUE(header.searchField()->text().isEmpty());
  EXPECT_EQ(delegate.calls, (QStringList{"search:"}));

  // The focus request is one-shot: honoured, read false again after the next turn, repeatable.
  header.activateWindow();
  QApplication::setActiveWindow(&header);
  for (int round = 0; round < 2; ++round) {
    header.searchField()->clearFocus();
    header.searchState()->setShouldFocus(true);
    EXPECT_TRUE(test::waitUntil([&] { return header.searchField()->hasFocus(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !header.searchState()->shouldFocus(); }));
  }

  header.setHeight(55);
  EXPECT_EQ(header.height(), 55);
}

TEST(NavigationHeaderView, TheClearButtonShowsWithTextAndEmptiesTheBox) {
  NavigationHeaderView header;
  RecordingOwner delegate;
  delegate.watch(header);
  header.resize(600, 42);
  header.show();
  SearchBoxView* box = header.searchBox();
  EXPECT_TRUE(box->clearButton()->isHidden());
  QTest::keyClicks(header.searchField(), "q");
  EXPECT_FALSE(box->clearButton()->isHidden());
  delegate.calls.clear();
  QTest::mouseClick(box->clearButton(), Qt::LeftButton);
  EXPECT_TRUE(header.searchField()->text().isEmpty());
  EXPECT_TRUE(box->clearButton()->isHidden());
  EXPECT_EQ(delegate.calls, (QStringList{"search:"}));

  // A click anywhere on the box focuses the field, and the ring shows only while it has the focus.
  header.activateWindow();
  QApplication::setActiveWindow(&header);
  header.searchField()->clearFocus();
  EXPECT_FALSE(box->showsFocusRing());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, box->height() / 2));
  EXPECT_TRUE(test::waitUntil([&] { return header.searchField()->hasFocus(); }));
  EXPECT_TRUE(box->showsFocusRing());
  header.searchField()->clearFocus();
  EXPECT_FALSE(box->showsFocusRing());
}

TEST(NavigationHeaderView, ButtonsSitFlushAndTheFieldsShareTheRest) {
  NavigationHeaderView header;
  header.show();
  // Wide enough, both fields keep 100; narrower, the search box gives way first, down to its
  // magnifier, and only then the bar. Nothing leaves the header.
  struct Case {
    int width;
    int leastBar;
    int leastSearch;
  };
  const Case cases[] = {{900, 100, 100},
                        {420, 100, 100},
                        {306, 100, 100},
                        {250, 100, NavigationHeaderView::kLeastSearchWidth},
                        {200, 50, NavigationHeaderView::kLeastSearchWidth}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    header.resize(c.width, 42);
    const QRect back = header.backButton()->geometry();
    const QRect forward = header.forwardButton()->geometry();
    const QRect up = header.upButton()->geometry();
    EXPECT_EQ(back.size(), QSize(30, 30));
    EXPECT_EQ(back.left(), 0);
    EXPECT_EQ(forward.left(), back.right() + 1);
    EXPECT_EQ(up.left(), forward.right() + 1);
    const QRect bar = header.pathAddressBar()->geometry();
    const QRect search = header.searchBox()->geometry();
    EXPECT_EQ(bar.left(), up.right() + 1 + 8);
    EXPECT_EQ(bar.height(), 30);
    EXPECT_EQ(search.height(), 30);
    EXPECT_GE(bar.width(), c.leastBar);
    EXPECT_GE(search.width(), c.leastSearch);
    // However narrow, the search box never lies over the path and never leaves the header.
    EXPECT_EQ(search.left(), bar.right() + 1 + 8);
    EXPECT_EQ(search.right(), c.width - 1);
    if (c.width == 900) {
      EXPECT_NEAR(search.width(), 0.6 * bar.width(), 2);
    }
  }
}

TEST(NavigationHeaderView, ThePathChosenInTheBarReachesTheOwner) {
  NavigationHeaderView header;
  RecordingOwner delegate;
  delegate.watch(header);
  header.show();
  header.activateWindow();
  AddressBarView* bar = header.pathAddressBar();

  bar->updatePath(Url::fromLocalFile("/usr/share/doc"));
  QTest::mouseClick(bar->pathButtons().at(1), Qt::LeftButton);
  EXPECT_EQ(delegate.calls, (QStringList{"path:/usr/share"}));

  delegate.calls.clear();
  bar->enterEditMode();
  bar->editor()->setText("/usr");
  QTest::keyClick(bar->editor(), Qt::Key_Return);
  EXPECT_EQ(delegate.calls, (QStringList{"path:/usr"}));
}

// The empty search box's "Search" reads at 4.5:1 or better on the box, light and dark, and again
// after the theme changed under an open header.
TEST(NavigationHeaderView, TheSearchPlaceholderReadsInLightAndDark) {
  std::vector<test::ThemeLook> looks = test::lightAndDarkLooks();
  looks.push_back({"light again", test::themePalette(QColor(239, 239, 239), Qt::black)});
  QWidget host;  // the window around the header, whose palette the header follows
  auto* header = new NavigationHeaderView(&host);
  host.resize(600, 42);
  header->resize(600, 42);
  host.show();
  QLineEdit* field = header->searchField();
  ASSERT_TRUE(field->text().isEmpty());
  ASSERT_EQ(field->placeholderText(), "Search");
  for (const test::ThemeLook& look : looks) {
    SCOPED_TRACE(look.name);
    host.setPalette(look.palette);
    const QImage drawn = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Behind the text: the box as drawn, at the field's far end, where the placeholder never reaches.
    const QPoint end = field->mapTo(&host, QPoint(field->width() - 3, field->height() / 2));
    const QColor box = drawn.pixelColor(end);
    const QColor placeholder = field->palette().color(QPalette::PlaceholderText);
    EXPECT_GE(test::blendedContrast(placeholder, box), 4.5)
        << placeholder.name(QColor::HexArgb).toStdString() << " on " << box.name().toStdString();
    EXPECT_LT(test::blendedContrast(placeholder, box), contrastRatio(look.palette.color(QPalette::Text), box) - 1.0)
        << "no longer a dim text";
  }
}
