#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "navigation/HoverButton.h"
#include "navigation/NavigationHeaderView.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

struct RecordingDelegate : NavigationHeaderViewDelegate {
  QStringList calls;
  void headerGoBack() override { calls << "back"; }
  void headerGoForward() override { calls << "forward"; }
  void headerGoUp() override { calls << "up"; }
  void headerSearchChanged(const QString& text) override { calls << "search:" + text; }
  void headerPathEntered(const Url& url) override { calls << "path:" + url.path(); }
};

}  // namespace

TEST(NavigationHeaderView, ButtonsAndSearchBoxReachTheDelegate) {
  NavigationHeaderView header;
  RecordingDelegate delegate;
  header.delegate = &delegate;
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

TEST(AddressBarView, PathButtonsEnterTheirFolderAndTypedPathsAreEntered) {
  NavigationHeaderView header;
  RecordingDelegate delegate;
  header.delegate = &delegate;
  header.show();
  AddressBarView* bar = header.pathAddressBar();

  bar->updatePath(Url::fromLocalFile("/usr/share/doc"));
  QStringList titles;
  for (QToolButton* button : bar->pathButtons()) titles << button->text();
  EXPECT_EQ(titles, (QStringList{"/", "usr", "share", "doc"}));
  QTest::mouseClick(bar->pathButtons().at(2), Qt::LeftButton);
  QTest::mouseClick(bar->pathButtons().at(0), Qt::LeftButton);
  EXPECT_EQ(delegate.calls, (QStringList{"path:/usr/share", "path:/"}));

  // Double-click turns the row into a text field holding the path; Return enters what was typed.
  delegate.calls.clear();
  QTest::mouseDClick(bar, Qt::LeftButton);
  ASSERT_TRUE(bar->isEditing());
  EXPECT_EQ(bar->editor()->text(), QStringLiteral("/usr/share/doc"));
  bar->editor()->clear();
  QTest::keyClicks(bar->editor(), "~/notes");
  QTest::keyClick(bar->editor(), Qt::Key_Return);
  EXPECT_FALSE(bar->isEditing());
  EXPECT_EQ(delegate.calls, (QStringList{"path:" + QDir::homePath() + "/notes"}));

  // Escape leaves without entering anything.
  delegate.calls.clear();
  bar->beginEditing();
  QTest::keyClick(bar->editor(), Qt::Key_Escape);
  EXPECT_FALSE(bar->isEditing());
  EXPECT_TRUE(delegate.calls.isEmpty());

  bar->updatePath(std::nullopt);
  EXPECT_TRUE(bar->pathButtons().isEmpty());
}
