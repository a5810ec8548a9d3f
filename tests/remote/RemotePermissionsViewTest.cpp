/*
 * Drives the permissions sheet through its own widgets and checks that they agree with each other
 * and with the mode it would send. A sheet is built from a mode string as a directory listing
 * prints it, then a test changes the octal field, a checkbox or a preset and reads back the
 * others. The field and the grid show the nine rwx bits, while modeToApply() and the applied
 * signal also carry the special bits. Text that is not a valid mode leaves the grid alone and
 * disables Apply.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "remote/servers/permissions/RemotePermissionsView.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

// Reads the grid row by row (owner, group, other; read, write, execute), so the digits line up
// with an rwx string: rw-r----- gives "110100000", octal 640.
QString ticked(const RemotePermissionsView& sheet) {
  QString out;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) out += sheet.checkBox(row, column)->isChecked() ? u'1' : u'0';
  return out;
}

}  // namespace

// The sheet opens on the item's mode, and Apply sends a mode that keeps its set-id and sticky bits.
TEST(RemotePermissionsView, OpensOnTheItemsModeAndKeepsItsSpecialBits) {
  // A special bit adds a leading digit to the applied mode alone: "drwxr-sr-x" shows 755 and sends
  // 2755. With no mode, or one too short to read such as "-rw", the sheet starts from 644.
  const struct {
    std::optional<QString> permissions;
    QString field;
    QString boxes;
    QString applied;
  } cases[] = {
      {"drwxr-xr-x", "755", "111101101", "755"},
      {"rw-r-----", "640", "110100000", "640"},
      {std::nullopt, "644", "110100100", "644"},
      {"-rw", "644", "110100100", "644"},
      {"-rwsr-xr-x", "755", "111101101", "4755"},
      {"-rwSr--r--", "644", "110100100", "4644"},  // S: set-user-ID without execute
      {"drwxr-sr-x", "755", "111101101", "2755"},
      {"drwxrwxrwt", "777", "111111111", "1777"},
      {"drwxrwxrwT", "776", "111111110", "1776"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions.value_or("(none)").toStdString());
    RemotePermissionsView sheet(c.permissions, "item");
    EXPECT_EQ(sheet.octalField()->text(), c.field);
    EXPECT_EQ(ticked(sheet), c.boxes);
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    EXPECT_EQ(sheet.modeToApply(), c.applied);
    // The spy records only what is emitted after it is built, so it must exist before the click.
    QSignalSpy applied(&sheet, &RemotePermissionsView::applied);
    sheet.applyButton()->click();
    // Fatal on failure, because the next line indexes the first emission.
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0][0].toString(), c.applied);
  }
}

TEST(RemotePermissionsView, TheFieldAndTheGridStayInStep) {
  RemotePermissionsView sheet(QStringLiteral("-rwsr-xr-x"), "tool");
  // A child widget reports isVisible() only once its window is shown, so the label and hint checks
  // depend on this.
  sheet.show();
  EXPECT_TRUE(sheet.keptBitsLabel()->isVisible());
  EXPECT_TRUE(sheet.keptBitsLabel()->text().contains("set-user-ID"));
  // Every box off shows 000; other execute alone 001.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) sheet.checkBox(row, column)->setChecked(false);
  EXPECT_EQ(sheet.octalField()->text(), "000");
  sheet.checkBox(2, 2)->setChecked(true);
  EXPECT_EQ(sheet.octalField()->text(), "001");
  EXPECT_EQ(sheet.modeToApply(), "4001");

  // Typing: two digits are not enough, a third makes the mode; an 8 or a letter never does.
  const struct {
    QString typed;
    bool valid;
    QString boxes;  // empty: unchanged from before
  } typed[] = {
      {"75", false, {}},   {"755", true, "111101101"},  {"758", false, {}},
      {"7a55", false, {}}, {"7 55", false, {}},         {"", false, {}},
      {"+755", false, {}}, {"0644", true, "110100100"}, {"47555", false, {}},
  };
  // Holds the grid expected after the last valid text. It starts as "000000001" from the step
  // above, and "758" must still show the boxes that "755" set.
  QString boxes = ticked(sheet);
  for (const auto& t : typed) {
    SCOPED_TRACE(t.typed.toStdString());
    sheet.octalField()->setText(t.typed);
    EXPECT_EQ(sheet.isOctalValid(), t.valid);
    EXPECT_EQ(sheet.applyButton()->isEnabled(), t.valid);
    EXPECT_EQ(sheet.hintLabel()->isVisible(), !t.valid);
    if (t.valid) boxes = t.boxes;
    EXPECT_EQ(ticked(sheet), boxes);
  }
  // Four digits set the special bits as typed: "0644" clears set-user-ID.
  sheet.octalField()->setText("0644");
  EXPECT_EQ(sheet.modeToApply(), "0644");
  EXPECT_FALSE(sheet.keptBitsLabel()->isVisible());
}

TEST(RemotePermissionsView, PresetsAndCancel) {
  RemotePermissionsView sheet(QStringLiteral("-rwxrwxrwx"), "notes.txt");
  QStringList labels;
  for (QAction* action : sheet.presetsButton()->menu()->actions()) labels << action->text();
  EXPECT_EQ(labels, (QStringList{"755  rwxr-xr-x  (executable)", "644  rw-r--r--  (file)",
                                 "700  rwx------  (private exec)", "600  rw-------  (private file)",
                                 "777  rwxrwxrwx  (world-write)", "444  r--r--r--  (read-only)"}));
  // Invalid text first, so that the preset has to bring Apply back as well as fill the field.
  sheet.octalField()->setText("9");
  EXPECT_FALSE(sheet.applyButton()->isEnabled());
  sheet.presetsButton()->menu()->actions()[3]->trigger();
  EXPECT_EQ(sheet.octalField()->text(), "600");
  EXPECT_EQ(ticked(sheet), "110000000");
  EXPECT_TRUE(sheet.applyButton()->isEnabled());

  QSignalSpy applied(&sheet, &RemotePermissionsView::applied);
  sheet.cancelButton()->click();
  EXPECT_EQ(applied.size(), 0);
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST(RemotePermissionsView, PresentsAWindowModalSheetOverItsParent) {
  QWidget window;
  window.show();
  QString got;
  RemotePermissionsView* sheet = RemotePermissionsView::present(QStringLiteral("-rw-r--r--"), "a.txt", &window,
                                                                [&](const QString& m) { got = m; });
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->parentWidget(), &window);
  // Becomes null when the sheet is destroyed, so its deletion can be checked without touching a
  // dangling pointer.
  QPointer<RemotePermissionsView> alive(sheet);
  // Group write adds 020 to the opening 644, hence 664 below.
  sheet->checkBox(1, 1)->setChecked(true);
  sheet->applyButton()->click();
  EXPECT_EQ(got, "664");
  // No event loop runs here, so the queued deletion has to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);
}
