// The Keyboard Shortcuts panel: the keys of menu commands as the registry holds them (none listed
// that has no key), the panes' own keys, and the Delete key setting stored as an integer.
#include <gtest/gtest.h>

#include <QAction>
#include <QJsonValue>
#include <QLabel>
#include <QRadioButton>

#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/CommandRegistry.h"
#include "settings/ShortcutsDetailVC.h"
#include "support/TestSupport.h"
#include "ui/Commands.h"

namespace korvale {
namespace {

TEST(ShortcutsPanelTest, MenuKeysComeFromTheRegistryAndCommandsWithoutAKeyAreLeftOut) {
  CommandRegistry registry;
  registry.add(Commands::showSettingsWindow, "Settings...", {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
  registry.add(Commands::terminate, "Quit Korvale", {QKeySequence(Qt::CTRL | Qt::Key_Q)});
  // A command whose key was changed shows the new key; one without a key is not listed.
  registry.add(Commands::copy, "Copy", {QKeySequence(Qt::CTRL | Qt::Key_Insert)});
  registry.add(Commands::cut, "Cut");
  registry.add(Commands::renameItem, "Rename", {QKeySequence(Qt::Key_F2)});

  ShortcutsDetailVC panel(&registry);
  QStringList lines;
  for (const auto& row : panel.rows()) lines << row.keys + " | " + row.description;
  EXPECT_EQ(lines, (QStringList{
                       "Ctrl+, | Open Settings",
                       "Ctrl+Q | Quit Application",
                       "Return | Open selected item",
                       "Del | Delete File or Navigate Back (configurable below)",
                       "F2 | Rename Item",
                       "Ctrl+Ins | Copy",
                       "Esc | Cancel 'Cut' selection",
                       "\u2191 \u2193 \u2190 \u2192 | Navigate items",
                       "Ctrl+Del | Delete File (always, even in Navigate Back mode)",
                   }));
  // Shown as text, each key beside its description, and named for a screen reader.
  QStringList shown;
  for (QLabel* label : panel.findChildren<QLabel*>()) shown << label->text();
  EXPECT_TRUE(shown.contains("Close Current Tab  (closes window if last tab)") == false);
  EXPECT_TRUE(shown.contains("Ctrl+Ins"));
  EXPECT_TRUE(shown.contains("Editing"));
  EXPECT_FALSE(shown.contains("Tabs & Windows"));  // a section with no keys has no header
  bool named = false;
  for (QLabel* label : panel.findChildren<QLabel*>()) named = named || label->accessibleName() == "F2: Rename Item";
  EXPECT_TRUE(named);
}

// Every key of every command the window has is on the sheet, so that a key added later cannot be
// missing from it: the registry's, with the sheet's own texts for the commands it describes.
TEST(ShortcutsPanelTest, EveryKeyOfEveryCommandIsListed) {
  CommandRegistry registry;
  Commands::addAll(registry);
  const std::vector<ShortcutsDetailVC::Row> rows = ShortcutsDetailVC::rowsFor(&registry);
  for (const QString& id : registry.ids()) {
    const QAction* action = registry.action(CommandId(id.toLatin1().constData()));
    for (const QKeySequence& key : action->shortcuts()) {
      const QString text = key.toString(QKeySequence::NativeText);
      const bool listed = std::any_of(rows.begin(), rows.end(), [&](const ShortcutsDetailVC::Row& row) {
        return row.keys.split(" or ").contains(text);
      });
      EXPECT_TRUE(listed) << id.toStdString() << " " << text.toStdString();
    }
  }
  // A command of the sheet's own sections is not listed twice; the others follow under their menu
  // titles, with all their keys.
  QStringList more;
  for (const auto& row : rows) {
    if (row.section == "More Commands") more << row.keys + " | " + row.description;
    EXPECT_NE(row.description, "Delete");  // the Delete key's own row stands for it
  }
  EXPECT_TRUE(more.contains("Alt+Left or Backspace | Back")) << more.join("\n").toStdString();
  EXPECT_TRUE(more.contains("Ctrl+L | Go to Location")) << more.join("\n").toStdString();
  EXPECT_TRUE(more.contains("Shift+Del | Delete Permanently")) << more.join("\n").toStdString();
  EXPECT_FALSE(more.contains("Ctrl+C | Copy"));
  const auto hidden = std::find_if(rows.begin(), rows.end(),
                                   [](const auto& row) { return row.description == "Show/Hide Hidden Files"; });
  ASSERT_NE(hidden, rows.end());
  EXPECT_EQ(hidden->keys, "Ctrl+Shift+. or Ctrl+H");
}

struct DeleteKeyCase {
  const char* name;
  QJsonValue stored;  // undefined: nothing stored
  bool deleteOn;
  bool backOn;
};

void PrintTo(const DeleteKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class ShortcutsDeleteKeyTest : public ::testing::TestWithParam<DeleteKeyCase> {};

TEST_P(ShortcutsDeleteKeyTest, TheButtonsShowTheStoredValueAndAClickStoresAnInteger) {
  const DeleteKeyCase& c = GetParam();
  if (!c.stored.isUndefined()) UserDefaults::standard().setRawValue(Settings::deleteKeyBehavior.name, c.stored);
  ShortcutsDetailVC panel(nullptr);
  panel.resize(579, 700);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_EQ(panel.deleteButton()->isChecked(), c.deleteOn);
  EXPECT_EQ(panel.navigateBackButton()->isChecked(), c.backOn);

  QTest::mouseClick(panel.navigateBackButton(), Qt::LeftButton, {},
                    QPoint(6, panel.navigateBackButton()->height() / 2));
  EXPECT_EQ(UserDefaults::standard().rawValue(Settings::deleteKeyBehavior.name), QJsonValue(1));
  EXPECT_FALSE(panel.deleteButton()->isChecked());
  // The one already on stores its value again.
  QTest::mouseClick(panel.navigateBackButton(), Qt::LeftButton, {},
                    QPoint(6, panel.navigateBackButton()->height() / 2));
  EXPECT_EQ(Settings::value(Settings::deleteKeyBehavior), 1);
  QTest::mouseClick(panel.deleteButton(), Qt::LeftButton, {}, QPoint(6, panel.deleteButton()->height() / 2));
  EXPECT_EQ(UserDefaults::standard().rawValue(Settings::deleteKeyBehavior.name), QJsonValue(0));
  EXPECT_TRUE(panel.deleteButton()->isChecked());
  EXPECT_FALSE(panel.navigateBackButton()->isChecked());

  // A new panel shows what was stored last.
  ShortcutsDetailVC again(nullptr);
  EXPECT_TRUE(again.deleteButton()->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Stored, ShortcutsDeleteKeyTest,
                         ::testing::Values(DeleteKeyCase{"Missing", QJsonValue::Undefined, true, false},
                                           DeleteKeyCase{"Zero", 0, true, false}, DeleteKeyCase{"One", 1, false, true},
                                           DeleteKeyCase{"Two", 2, false, false},
                                           // A text is no number: read as missing.
                                           DeleteKeyCase{"Text", "1", true, false},
                                           DeleteKeyCase{"Fraction", 0.5, true, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace korvale
