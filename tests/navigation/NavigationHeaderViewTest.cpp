#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "navigation/HoverButton.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/PathButton.h"
#include "support/TestSupport.h"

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

  header.searchState()->setShouldFocus(true);
  header.activateWindow();
  EXPECT_TRUE(test::waitUntil([&] { return header.searchField()->hasFocus(); }));

  header.setHeight(55);
  EXPECT_EQ(header.height(), 55);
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
