#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/Symbols.h"
#include "platform/widgets/Alert.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using korvale::Alert;
namespace test = korvale::test;

namespace {

// The conflict question of the panes.
std::unique_ptr<Alert> conflictAlert() {
  auto alert = std::make_unique<Alert>("File already exists",
                                       "An item named \"a.txt\" already exists. Do you want to replace it?",
                                       QStringList{"Keep Both", "Skip", "Replace", "Cancel Operation"});
  alert->setIconSymbol("doc.on.doc.fill");
  alert->setCheckBox("Apply to all");
  return alert;
}

class AlertTestHook : public ::testing::Test {
 protected:
  void SetUp() override { Alert::clearShownForTesting(); }
  void TearDown() override { Alert::setTestResponder({}); }
};

// Runs `act` on the alert's dialog once it shows, from inside its modal loop.
void whenShown(std::function<void(QDialog*)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->isVisible() && dialog->objectName() == "korvaleAlert") {
      act(dialog);
      *poll = nullptr;  // break the cycle
      return;
    }
    QTimer::singleShot(5, *poll);
  };
  QTimer::singleShot(0, *poll);
}

QStringList buttonTitlesLeftToRight(QDialog* dialog) {
  QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  QStringList titles;
  for (auto* b : buttons) titles << b->text();
  return titles;
}

}  // namespace

TEST_F(AlertTestHook, TheResponderAnswersAndMayTickTheBox) {
  Alert::setTestResponder([](Alert& alert) -> std::optional<int> {
    alert.setChecked(true);
    return 2;
  });
  auto alert = conflictAlert();
  EXPECT_EQ(alert->runModal(), 2);
  EXPECT_TRUE(alert->isChecked());
  const auto shown = Alert::lastShownForTesting();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->messageText, "File already exists");
  EXPECT_EQ(shown->buttons, (QStringList{"Keep Both", "Skip", "Replace", "Cancel Operation"}));
  EXPECT_EQ(shown->iconSymbol, "doc.on.doc.fill");
  EXPECT_EQ(shown->checkBoxTitle, "Apply to all");
  EXPECT_FALSE(shown->sheet);
  EXPECT_EQ(alert->dialog(), nullptr);  // nothing was shown

  // No answer, or one that names no button, is any other end of the alert.
  for (std::optional<int> answer : {std::optional<int>(), std::optional<int>(4), std::optional<int>(-3)}) {
    Alert::setTestResponder([answer](Alert&) { return answer; });
    EXPECT_EQ(Alert("Error", "x", {"OK"}).runModal(), -1);
  }
  EXPECT_EQ(Alert::shownForTesting().size(), 4u);
}

TEST_F(AlertTestHook, ASheetAnswersAfterBeginSheetReturnedOrStaysOpenUntilEnded) {
  Alert::setTestResponder([](Alert& alert) -> std::optional<int> {
    if (alert.messageText() == "Copying...") return std::nullopt;  // a progress sheet stays up
    return 1;
  });
  QWidget window;
  std::vector<int> answers;
  Alert question("Show Hidden Files?", "", {"Show Hidden Files", "Cancel"});
  question.beginSheet(&window, [&](int answer) { answers.push_back(answer); });
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(question.isSheetOpen());
  ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<int>{1});
  EXPECT_FALSE(question.isSheetOpen());

  Alert progress("Copying...", "Processing 3 items...", {"Cancel"}, Alert::Style::Informational);
  progress.beginSheet(&window, [&](int answer) { answers.push_back(answer + 100); });
  QCoreApplication::processEvents();
  EXPECT_TRUE(progress.isSheetOpen());
  EXPECT_EQ(answers.size(), 1u);
  progress.endSheet();
  EXPECT_EQ(answers, (std::vector<int>{1, 99}));
  progress.endSheet();  // once only
  EXPECT_EQ(answers.size(), 2u);

  // An alert gone before its queued answer calls nobody.
  bool called = false;
  auto gone = std::make_unique<Alert>("Error", "x", QStringList{"OK"});
  gone->beginSheet(&window, [&](int) { called = true; });
  gone.reset();
  QTest::qWait(20);
  EXPECT_FALSE(called);
}

TEST(AlertDialog, ShowsTextsButtonsWithTheFirstAtTheRightAndAnswersTheButtonPressed) {
  auto alert = conflictAlert();
  QStringList titles;
  QString message, informative;
  bool firstIsDefault = false;
  whenShown([&](QDialog* dialog) {
    titles = buttonTitlesLeftToRight(dialog);
    message = dialog->findChild<QLabel*>("alertMessage")->text();
    informative = dialog->findChild<QLabel*>("alertInformative")->text();
    firstIsDefault = dialog->findChild<QPushButton*>("alertButton0")->isDefault();
    QTest::mouseClick(dialog->findChild<QCheckBox*>("alertCheckBox"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(dialog->findChild<QPushButton*>("alertButton2"), Qt::LeftButton);
  });
  EXPECT_EQ(alert->runModal(), 2);
  EXPECT_EQ(titles, (QStringList{"Cancel Operation", "Replace", "Skip", "Keep Both"}));
  EXPECT_EQ(message, "File already exists");
  // The name is isolated: it reorders none of the words around it.
  EXPECT_EQ(informative, "An item named \"\u2068a.txt\u2069\" already exists. Do you want to replace it?");
  EXPECT_TRUE(firstIsDefault);
  EXPECT_TRUE(alert->isChecked());
}

// A screen reader names the alert's picture by what it tells: a warning, an error, a piece of
// information, or the symbol it shows.
TEST(AlertDialog, ThePictureIsNamedByWhatItTells) {
  struct Case {
    Alert::Style style;
    const char* symbol;  // empty: the style's own picture
    QString expected;
  };
  for (const Case& c : {Case{Alert::Style::Warning, "", "Warning"}, Case{Alert::Style::Critical, "", "Error"},
                        Case{Alert::Style::Informational, "", "Information"},
                        Case{Alert::Style::Warning, "trash", Symbols::spokenName("trash")}}) {
    SCOPED_TRACE(c.expected.toStdString());
    Alert alert("Delete?", "It goes for good.", {"Delete", "Cancel"}, c.style);
    alert.setIconSymbol(QString::fromLatin1(c.symbol));
    QString name;
    whenShown([&](QDialog* dialog) {
      QLabel* icon = dialog->findChild<QLabel*>("alertIcon");
      name = QAccessible::queryAccessibleInterface(icon)->text(QAccessible::Name);
      dialog->reject();
    });
    alert.runModal();
    EXPECT_EQ(name, c.expected);
    EXPECT_FALSE(name.isEmpty());
  }
}

TEST(AlertDialog, KeysAndClosingEndTheAlertAsExpected) {
  struct Case {
    const char* name;
    QStringList buttons;
    std::function<void(QDialog*)> act;
    int expected;
    int defaultButton = 0;
  };
  auto press = [](Qt::Key key) { return [key](QDialog* d) { QTest::keyClick(d, key); }; };
  // The key as a user types it: to the widget that has the keyboard.
  auto typed = [](Qt::Key key) {
    return [key](QDialog* d) { QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, key); };
  };
  const Case cases[] = {
      {"Return presses the first button", {"Show Hidden Files", "Cancel"}, press(Qt::Key_Return), 0},
      {"Escape presses Cancel", {"Show Hidden Files", "Cancel"}, press(Qt::Key_Escape), 1},
      {"Escape without Cancel", {"Keep Both", "Skip", "Replace"}, press(Qt::Key_Escape), -1},
      {"Escape with one OK button", {"OK"}, press(Qt::Key_Escape), -1},
      {"Closing the window", {"OK", "Cancel"}, [](QDialog* d) { d->close(); }, -1},
      // A question that destroys: Return and Space, where the keyboard starts, both keep everything.
      {"Return with Cancel the default", {"Empty Trash", "Cancel"}, press(Qt::Key_Return), 1, 1},
      {"Return typed where the keyboard is", {"Empty Trash", "Cancel"}, typed(Qt::Key_Return), 1, 1},
      {"Space where the keyboard is", {"Delete", "Cancel"}, typed(Qt::Key_Space), 1, 1},
  };
  for (const Case& c : cases) {
    Alert alert("Message", "Details", c.buttons);
    alert.setDefaultButton(c.defaultButton);
    whenShown(c.act);
    EXPECT_EQ(alert.runModal(), c.expected) << c.name;
  }
}

TEST(AlertDialog, ASheetIsModalToItsWindowAndKeepsItsAccessory) {
  QWidget window;
  window.resize(400, 300);
  window.show();
  Alert progress("Copying...", "Processing 2 items...", {"Cancel"}, Alert::Style::Informational);
  auto* accessory = new QWidget;
  auto* label = new QLabel("Preparing...", accessory);
  auto* bar = new QProgressBar(accessory);
  progress.setAccessoryWidget(accessory);
  std::vector<int> answers;
  progress.beginSheet(&window, [&](int answer) { answers.push_back(answer); });

  QDialog* dialog = progress.dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }));
  EXPECT_EQ(dialog->parentWidget(), &window);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(dialog->isAncestorOf(label));
  label->setText("Copying a.txt");
  bar->setValue(50);
  EXPECT_TRUE(answers.empty());

  QTest::mouseClick(dialog->findChild<QPushButton*>("alertButton0"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<int>{0});
  // The accessory outlives the sheet, as long as the alert does.
  EXPECT_EQ(label->text(), "Copying a.txt");

  // Ended from code: closed with -1.
  progress.beginSheet(&window, [&](int answer) { answers.push_back(answer); });
  ASSERT_TRUE(test::waitUntil([&] { return progress.dialog() && progress.dialog()->isVisible(); }));
  progress.endSheet();
  EXPECT_EQ(answers, (std::vector<int>{0, -1}));
  EXPECT_FALSE(progress.dialog()->isVisible());
}

TEST(AlertDialog, AnAlertGivesTheKeyboardBackToTheWindowThatWasActive) {
  // With no window manager to hand it back, the window the user was in kept no focus after an
  // alert, and every key command went nowhere until the next click.
  QWidget window;
  window.resize(400, 300);
  window.show();
  auto activate = [&] {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return test::waitUntil([&] { return QApplication::activeWindow() == &window; });
  };
  ASSERT_TRUE(activate());
  Alert alert("Show Hidden Files?", "Details", {"Show Hidden Files", "Cancel"});
  whenShown([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
  EXPECT_EQ(alert.runModal(), 1);
  EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }));

  // A sheet on the window, the same.
  ASSERT_TRUE(activate());
  std::optional<int> answer;
  alert.beginSheet(&window, [&](int a) { answer = a; });
  ASSERT_TRUE(test::waitUntil([&] { return alert.dialog() && alert.dialog()->isVisible(); }));
  QTest::keyClick(alert.dialog(), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, 0);
  EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
}

TEST(AlertDialog, APromptsFieldTakesTheKeyboardWithItsSelectionAndReturnAnswers) {
  // A rename prompt: the name without its extension is selected, so what one types replaces it.
  // The keys go to whatever has the focus, as a user's do.
  struct Case {
    const char* name;
    bool focusField;
    QString expected;  // the field's text after typing
  };
  const Case cases[] = {
      {"the field the maker focused", true, "notes.txt"},
      {"no field focused: the first button", false, "hello.txt"},
  };
  for (const Case& c : cases) {
    Alert alert("Rename \"hello.txt\"", "Enter a new name:", {"Rename", "Cancel"}, Alert::Style::Informational);
    auto* field = new QLineEdit("hello.txt");
    field->setSelection(0, 5);
    alert.setAccessoryWidget(field);
    if (c.focusField) field->setFocus();
    QString focused;
    whenShown([&](QDialog* dialog) {
      ASSERT_TRUE(test::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
      QWidget* target = QApplication::focusWidget();
      focused = target->metaObject()->className();
      QTest::keyClicks(target, "notes");
      QTest::keyClick(target, Qt::Key_Return);
      if (dialog->isVisible()) dialog->reject();
    });
    const int answer = alert.runModal();
    EXPECT_EQ(field->text(), c.expected) << c.name;
    EXPECT_EQ(focused, c.focusField ? "QLineEdit" : "QPushButton") << c.name;
    EXPECT_EQ(answer, 0) << c.name;
  }
}
