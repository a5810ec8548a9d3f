#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/widgets/Responder.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using korvale::ActionResponder;
namespace Responder = korvale::Responder;

namespace {

// Answers a fixed set of actions and notes what it performed.
class RecordingResponder : public ActionResponder {
 public:
  explicit RecordingResponder(QStringList actions) : actions_(std::move(actions)) {}
  bool respondsTo(const QString& action) const override { return actions_.contains(action); }
  bool perform(const QString& action, QObject*) override {
    performed << action;
    return true;
  }
  QStringList performed;

 private:
  QStringList actions_;
};

class ResponderWidget : public QWidget, public RecordingResponder {
 public:
  ResponderWidget(QStringList actions, QWidget* parent = nullptr)
      : QWidget(parent), RecordingResponder(std::move(actions)) {}
};

// A window that handles "newTab:" holding a pane that handles "copy:", which holds the focused field.
class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = new ResponderWidget({"newTab:", "copy:"});
    auto* layout = new QVBoxLayout(window);
    pane = new ResponderWidget({"copy:", "paste:"}, window);
    layout->addWidget(pane);
    auto* paneLayout = new QVBoxLayout(pane);
    field = new QLineEdit(pane);
    paneLayout->addWidget(field);
    other = new QLineEdit(window);
    layout->addWidget(other);
    Responder::setApplicationResponder(&app);
    window->show();
    QApplication::setActiveWindow(window);
    field->setFocus();
    ASSERT_TRUE(korvale::test::waitUntil([&] { return QApplication::focusWidget() == field; }));
  }
  void TearDown() override {
    Responder::setApplicationResponder(nullptr);
    delete window;
  }

  RecordingResponder app{{"newWindow:", "copy:"}};
  ResponderWidget* window = nullptr;
  ResponderWidget* pane = nullptr;
  QLineEdit* field = nullptr;
  QLineEdit* other = nullptr;
};

}  // namespace

TEST_F(ChainTest, AnActionGoesToTheFirstResponderUpTheFocusChain) {
  struct Case {
    const char* action;
    RecordingResponder* expected;
  };
  const Case cases[] = {
      {"copy:", pane}, {"paste:", pane}, {"newTab:", window}, {"newWindow:", &app}, {"unknown:", nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(Responder::target(c.action), static_cast<ActionResponder*>(c.expected)) << c.action;
    EXPECT_EQ(Responder::sendAction(c.action), c.expected != nullptr) << c.action;
  }
  EXPECT_EQ(pane->performed, (QStringList{"copy:", "paste:"}));
  EXPECT_EQ(window->performed, QStringList{"newTab:"});
  EXPECT_EQ(app.performed, QStringList{"newWindow:"});
}

TEST_F(ChainTest, TheChainFollowsTheFocus) {
  other->setFocus();
  ASSERT_TRUE(korvale::test::waitUntil([&] { return QApplication::focusWidget() == other; }));
  EXPECT_TRUE(Responder::sendAction("copy:"));
  EXPECT_EQ(window->performed, QStringList{"copy:"});
  EXPECT_FALSE(Responder::sendAction("paste:"));  // the pane is not on this chain
  EXPECT_TRUE(pane->performed.isEmpty());
}

TEST_F(ChainTest, TryToPerformStaysWithinOneWidgetsChain) {
  EXPECT_TRUE(Responder::tryToPerform(field, "paste:"));
  EXPECT_FALSE(Responder::tryToPerform(field, "newWindow:"));
  EXPECT_TRUE(app.performed.isEmpty());
  // An explicit start overrides the focus.
  EXPECT_TRUE(Responder::sendAction("newTab:", nullptr, other));
  EXPECT_EQ(window->performed, QStringList{"newTab:"});
}
