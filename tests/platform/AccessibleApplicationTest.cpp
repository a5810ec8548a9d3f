// The application's node for assistive tools lists a shown pop-up (a toolbar popover, a menu)
// among its windows, so that a tool walking the tree reaches the pop-up's controls.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "platform/widgets/AccessibleApplication.h"

using namespace korvale;

TEST(AccessibleApplication, ListsAShownPopUpAmongTheWindowsAndLeavesItOutOnceHidden) {
  AccessibleApplication::install();
  QWidget window;
  window.setWindowTitle(QStringLiteral("Main"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QWidget popover(&window, Qt::Popup);
  auto* field = new QLineEdit(&popover);
  field->setAccessibleName(QStringLiteral("Host"));

  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(application->role(), QAccessible::Application);
  EXPECT_EQ(application->text(QAccessible::Name), QApplication::applicationName());
  const auto children = [&] {
    QObjectList list;
    for (int i = 0; i < application->childCount(); ++i) list << application->child(i)->object();
    return list;
  };
  EXPECT_TRUE(children().contains(&window));
  EXPECT_FALSE(children().contains(&popover));

  popover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
  ASSERT_TRUE(children().contains(&popover));
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&popover);
  EXPECT_EQ(node->parent(), application);
  EXPECT_EQ(application->indexOfChild(node), children().indexOf(&popover));
  // Its controls are reached from the application down.
  QAccessibleInterface* reached = application->child(int(children().indexOf(&popover)))->child(0);
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(reached->text(QAccessible::Name), QStringLiteral("Host"));

  popover.hide();
  EXPECT_FALSE(children().contains(&popover));
}
