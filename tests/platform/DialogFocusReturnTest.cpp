#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <memory>

#include "platform/widgets/DialogFocusReturn.h"
#include "support/TestSupport.h"

namespace test = korvale::test;

namespace {

// A main window whose line edit has the keyboard, as the pane's list has it before a confirmation.
class DialogFocusReturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    korvale::DialogFocusReturn::install(qApp);
    main_ = std::make_unique<QWidget>();
    edit_ = new QLineEdit(main_.get());
    main_->resize(300, 200);
    main_->show();
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    edit_->setFocus();
  }

  QDialog* openDialog() {
    auto* dialog = new QDialog(main_.get());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    return dialog;
  }

  std::unique_ptr<QWidget> main_;
  QLineEdit* edit_ = nullptr;
};

TEST_F(DialogFocusReturnTest, AClosedDialogGivesTheKeyboardBackToItsWindow) {
  // Hidden (a confirmation answered) or destroyed at once (a progress sheet deleted with its run):
  // both leave the window beneath with the keyboard, its focus where it was.
  const std::vector<std::pair<const char*, std::function<void(QDialog*)>>> endings = {
      {"hidden", [](QDialog* dialog) { dialog->hide(); }},
      {"destroyed", [](QDialog* dialog) { delete dialog; }},
  };
  for (const auto& [how, close] : endings) {
    SCOPED_TRACE(how);
    QDialog* dialog = openDialog();
    close(dialog);
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == main_.get(); }));
    EXPECT_EQ(QApplication::focusWidget(), edit_);
  }
}

TEST_F(DialogFocusReturnTest, TheNextDialogKeepsTheKeyboardWhenOneClosesIntoAnother) {
  QDialog* question = openDialog();
  auto* sheet = new QDialog(main_.get());
  sheet->setWindowModality(Qt::WindowModal);
  // The question is answered and the work's progress sheet opens in the same turn.
  question->hide();
  sheet->open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activeWindow(), sheet);
  sheet->hide();
  EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == main_.get(); }));
}

TEST_F(DialogFocusReturnTest, ADialogThatLostTheKeyboardDoesNotPullItBack) {
  QDialog* dialog = openDialog();
  // The user went to another window before the dialog closed by itself.
  QWidget elsewhere;
  elsewhere.resize(100, 100);
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  dialog->hide();
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
}

}  // namespace
