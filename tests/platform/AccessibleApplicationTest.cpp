// The application's node for assistive tools lists a shown pop-up (a toolbar popover, a menu)
// among its windows, so that a tool walking the tree reaches the pop-up's controls.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "platform/widgets/AccessibleApplication.h"

using namespace korvale;

namespace {

// A window of the application's own, made of a plain widget.
class StatusWindow : public QWidget {
  Q_OBJECT

 public:
  StatusWindow() : QWidget(nullptr, Qt::Window) { setWindowTitle(QStringLiteral("Transfer Status")); }
};

// A dialog of the application's own.
class OwnDialog : public QDialog {
  Q_OBJECT
};

}  // namespace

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

TEST(AccessibleApplication, AWindowMadeOfAPlainWidgetIsReadAsAWindow) {
  AccessibleApplication::install();
  StatusWindow window;
  OwnDialog dialog;
  QWidget inside(&window);
  QWidget popUp(&window, Qt::Popup);                          // a toolbar's popover
  QWidget tool(&window, Qt::Tool | Qt::FramelessWindowHint);  // a popover that stays open
  auto* inner = new StatusWindow;                             // one made as a window, then put inside another
  inner->setParent(&window);
  struct Case {
    const char* name;
    QWidget* widget;
    QAccessible::Role role;
  };
  const Case cases[] = {
      {"a window of its own", &window, QAccessible::Window},
      {"a dialog keeps Qt's role", &dialog, QAccessible::Dialog},
      {"a pop-up of a plain widget", &popUp, QAccessible::Window},
      {"a tool window of a plain widget", &tool, QAccessible::Window},
      {"a plain widget inside a window", &inside, QAccessible::Client},
      {"the same kind inside a window", inner, QAccessible::Client},
  };
  for (const Case& c : cases) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(c.widget);
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_EQ(node->role(), c.role) << c.name;
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name), QStringLiteral("Transfer Status"));
}

// The start-up order: our factories are installed before the application exists, the toolkit's
// own as it is made, and that one answers for every class named QWidget. A window of a bare
// QWidget, or of a class without a meta-object of its own (the first-run and settings windows), is
// still read as a window once install() ran again with the application there.
TEST(AccessibleApplication, AWindowWithoutAClassOfItsOwnIsReadAsAWindowWhateverCameAfter) {
  AccessibleApplication::install();
  // Stands in for the toolkit's factory, installed after ours.
  const QAccessible::InterfaceFactory toolkitLike = [](const QString& className,
                                                       QObject* object) -> QAccessibleInterface* {
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && className == QLatin1String("QWidget") ? new QAccessibleWidget(widget) : nullptr;
  };
  QAccessible::installFactory(toolkitLike);
  AccessibleApplication::install();
  QWidget bare(nullptr, Qt::Window);
  bare.setWindowTitle(QStringLiteral("Korvale Settings"));
  QWidget inside(&bare);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&bare)->role(), QAccessible::Window);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&inside)->role(), QAccessible::Client);
  QAccessible::removeFactory(toolkitLike);
}

#include "AccessibleApplicationTest.moc"
