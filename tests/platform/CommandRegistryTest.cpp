// The command registry: one action per command, shared by every menu that shows it; handlers that
// are typed slots; validation kept by the owners, again when a menu shows and before a command runs;
// a focused panel taking commands over; entries that carry an argument; aliases with a place's title.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QPointer>

#include "platform/widgets/CommandRegistry.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

constexpr CommandId kCopy{"copy:"};
constexpr CommandId kPaste{"paste:"};
constexpr CommandId kReload{"reloadFolder:"};
constexpr CommandId kUndo{"undo:"};
constexpr CommandId kTag{"toggleTagOnSelection:"};
constexpr CommandId kNewFolder{"createNewFolder:"};

class Target : public QObject {
 public:
  void run() { ++runs; }
  int runs = 0;
};

TEST(CommandRegistryTest, EachCommandIsOneActionSharedByEveryMenu) {
  CommandRegistry registry;
  QAction* copy =
      registry.add(kCopy, QStringLiteral("Copy"), {QKeySequence(Qt::CTRL | Qt::Key_C)}, QStringLiteral("doc.on.doc"));
  EXPECT_EQ(registry.add(kCopy, QStringLiteral("Other"), {}), copy);
  EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
  EXPECT_EQ(copy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
  EXPECT_FALSE(copy->icon().isNull());
  EXPECT_EQ(registry.action(kCopy), copy);
  EXPECT_EQ(registry.idOf(copy), QStringLiteral("copy:"));
  EXPECT_EQ(copy->objectName(), QStringLiteral("copy:"));
  EXPECT_EQ(registry.action(kPaste), nullptr);
  EXPECT_EQ(registry.ids(), QStringList{QStringLiteral("copy:")});

  // Two menus (a menu bar's and a context menu) show the same action: a new title shows in both.
  QMenu bar, context;
  bar.addAction(copy);
  context.addAction(registry.action(kCopy));
  copy->setText(QStringLiteral("Copy 2 Items"));
  EXPECT_EQ(bar.actions().first()->text(), context.actions().first()->text());

  // A key that the focused view decides is only shown: it never fires the action.
  QAction* trash =
      registry.add(CommandId("deleteSelectedItems:"), QStringLiteral("Delete"), {}, {}, QKeySequence(Qt::Key_Delete));
  EXPECT_EQ(trash->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_EQ(trash->shortcutContext(), Qt::WidgetShortcut);
}

// The same actions in two menus (the left and the right pane's context menus): each menu, as it
// opens, tells a screen reader its own items, as its children and in its own order.
TEST(CommandRegistryTest, EachMenuReportsItsOwnItemsToAScreenReader) {
  CommandRegistry registry;
  QAction* copy = registry.add(kCopy, QStringLiteral("Copy"));
  QAction* paste = registry.add(kPaste, QStringLiteral("Paste"));
  QAction* reload = registry.add(kReload, QStringLiteral("Reload"));
  QMenu left, right;
  left.setAccessibleName(QStringLiteral("left"));
  right.setAccessibleName(QStringLiteral("right"));
  left.addAction(copy);
  left.addAction(paste);
  right.addAction(reload);  // the shared items at other places
  right.addAction(paste);
  right.addAction(copy);
  for (QMenu* menu : {&left, &right}) registry.validateWhenShown(menu);
  for (QMenu* menu : {&left, &right, &left}) {
    SCOPED_TRACE(menu->accessibleName().toStdString());
    menu->popup(QPoint(10, 10));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->childCount(), menu->actions().size());
    for (int index = 0; index < node->childCount(); ++index) {
      QAccessibleInterface* item = node->child(index);
      ASSERT_TRUE(item);
      EXPECT_EQ(item->text(QAccessible::Name), menu->actions().at(index)->text());
      ASSERT_TRUE(item->parent());
      EXPECT_EQ(item->parent()->object(), menu);
      EXPECT_EQ(node->indexOfChild(item), index);
    }
    menu->close();
  }
}

// What a screen reader is told of an open menu: its items not hidden, in order, a separator as "-".
QString readOut(QMenu* menu) {
  QStringList read;
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
  for (int index = 0; node && index < node->childCount(); ++index) {
    QAccessibleInterface* item = node->child(index);
    if (!item || item->state().invisible) continue;
    read << (item->role() == QAccessible::Separator ? QStringLiteral("-") : item->text(QAccessible::Name));
  }
  return read.join(u' ');
}

// A menu draws no separator beside hidden entries; a screen reader is told only of those that stand
// between two shown entries, in the menu and in its submenus, and they come back with the entries.
TEST(CommandRegistryTest, AMenuTellsOfASeparatorOnlyBetweenTwoShownEntries) {
  CommandRegistry registry;
  // "-" a separator, a name an entry, "(name)" an entry hidden on this folder and shown on another.
  struct Case {
    const char* menu;
    const char* readHidden;
    const char* readShown;
  } cases[] = {
      {"Open - Copy - (Chmod) (Symlink) - (Transfer)", "Open - Copy", "Open - Copy - Chmod Symlink - Transfer"},
      {"- (Restore) (Empty) - New - (Trash) - - Reload -", "New - Reload", "Restore Empty - New - Trash - Reload"},
      {"(Restore) - Open", "Open", "Restore - Open"},
      {"- -", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    QMenu menu, holder;
    QMenu* submenu = holder.addMenu(QStringLiteral("Sub"));
    QList<QAction*> hidden;
    for (QMenu* into : {&menu, submenu}) {
      for (const QString& word : QString::fromLatin1(c.menu).split(u' ')) {
        if (word == QLatin1String("-")) {
          into->addSeparator();
          continue;
        }
        QAction* entry = into->addAction(QString(word).remove(u'(').remove(u')'));
        if (word.startsWith(u'(')) hidden << entry;
      }
    }
    for (QMenu* opened : {&menu, &holder}) registry.validateWhenShown(opened);
    for (const bool shown : {false, true}) {
      SCOPED_TRACE(shown ? "shown" : "hidden");
      for (QAction* entry : hidden) entry->setVisible(shown);
      const QString expected = QString::fromLatin1(shown ? c.readShown : c.readHidden);
      menu.popup(QPoint(10, 10));
      EXPECT_EQ(readOut(&menu), expected);
      menu.hide();
      holder.popup(QPoint(10, 10));
      submenu->popup(QPoint(200, 10));
      EXPECT_EQ(readOut(submenu), expected);
      submenu->hide();
      holder.hide();
    }
  }
}

TEST(CommandRegistryTest, TypedSlotsRunWhileTheirTargetLives) {
  CommandRegistry registry;
  QAction* reload = registry.add(kReload, QStringLiteral("Reload Folder"));
  EXPECT_FALSE(registry.trigger(kReload));  // nothing bound: nothing runs
  EXPECT_FALSE(registry.validate(reload));

  auto* target = new Target;
  registry.setHandler(kReload, target, &Target::run);
  EXPECT_TRUE(registry.validate(reload));
  reload->trigger();
  EXPECT_TRUE(registry.trigger(kReload));
  EXPECT_EQ(target->runs, 2);

  // Retargeted: the next pane's slot runs, the old one no more.
  Target other;
  registry.setHandler(kReload, &other, &Target::run);
  reload->trigger();
  EXPECT_EQ(target->runs, 2);
  EXPECT_EQ(other.runs, 1);

  registry.setHandler(kReload, target, &Target::run);
  delete target;
  reload->trigger();  // the target has gone: nothing happens, nothing crashes
  EXPECT_EQ(other.runs, 1);
}

TEST(CommandRegistryTest, ValidationKeepsTheStateAndRunsAgainWhenAMenuShowsAndBeforeACommandRuns) {
  CommandRegistry registry;
  QAction* undo = registry.add(kUndo, QStringLiteral("Undo"));
  int runs = 0;
  registry.setHandler(kUndo, [&runs] { ++runs; });
  QString name;
  registry.setValidator(kUndo, [&name](QAction* item) {
    item->setText(name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name);
    return !name.isEmpty();
  });
  // Validated by its owner once set up: nothing to undo yet.
  registry.validate(kUndo);
  EXPECT_FALSE(undo->isEnabled());
  QMenu edit;
  edit.addAction(undo);
  edit.addSeparator();
  registry.validateWhenShown(&edit);

  // Something to undo, but nobody validated since: the menu asks as it opens.
  name = QStringLiteral("Create Folder");
  edit.popup(QPoint(0, 0));
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_EQ(undo->text(), QStringLiteral("Undo Create Folder"));
  edit.hide();
  // Closed, the action keeps what it showed, so a toolbar holding it shows the same.
  EXPECT_TRUE(undo->isEnabled());

  // Run while the state went stale: asked again, nothing runs, and the action now says so.
  name.clear();
  EXPECT_FALSE(registry.trigger(kUndo));
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(undo->isEnabled());

  name = QStringLiteral("Rename");
  registry.validate(kUndo);
  undo->trigger();
  EXPECT_EQ(runs, 1);
}

TEST(CommandRegistryTest, AFocusedPanelTakesCommandsOverUntilItLetsGoOrGoes) {
  CommandRegistry registry;
  QAction* copy = registry.add(kCopy, QStringLiteral("Copy"));
  Target pane;
  registry.setHandler(kCopy, &pane, &Target::run);
  registry.setValidator(kCopy, [](QAction*) { return true; });

  auto* sidebar = new Target;
  bool sidebarMayCopy = false;
  registry.setOverride(
      sidebar, kCopy, [sidebar] { sidebar->run(); }, [&sidebarMayCopy](QAction*) { return sidebarMayCopy; });
  EXPECT_TRUE(registry.isOverridden(kCopy));
  // Validated for the panel at once: it has nothing to copy.
  EXPECT_FALSE(copy->isEnabled());
  sidebarMayCopy = true;
  registry.validate(kCopy);
  copy->trigger();
  EXPECT_EQ(sidebar->runs, 1);
  EXPECT_EQ(pane.runs, 0);

  registry.clearOverrides(sidebar);
  EXPECT_FALSE(registry.isOverridden(kCopy));
  copy->trigger();
  EXPECT_EQ(pane.runs, 1);

  // A panel destroyed while it holds a command hands it back.
  registry.setOverride(sidebar, kCopy, [sidebar] { sidebar->run(); }, {});
  delete sidebar;
  EXPECT_FALSE(registry.isOverridden(kCopy));
  copy->trigger();
  EXPECT_EQ(pane.runs, 2);
}

TEST(CommandRegistryTest, EntriesCarryTheirArgumentToOneHandler) {
  CommandRegistry registry;
  registry.add(kTag, QStringLiteral("Tag"));
  QStringList toggled;
  registry.setArgumentHandler(kTag, [&toggled](const QVariant& tag) { toggled << tag.toString(); });
  registry.setValidator(kTag, [](QAction* entry) {
    entry->setCheckable(true);
    entry->setChecked(entry->data().toString() == QStringLiteral("Red"));
    return entry->data().toString() != QStringLiteral("Gray");
  });
  QMenu tags;
  QAction* red = registry.entry(kTag, QStringLiteral("Red"), QStringLiteral("Red"), &tags);
  QAction* gray = registry.entry(kTag, QStringLiteral("Gray"), QStringLiteral("Gray"), &tags);
  tags.addActions({red, gray});
  EXPECT_EQ(registry.idOf(red), QStringLiteral("toggleTagOnSelection:"));
  EXPECT_TRUE(red->isEnabled());
  EXPECT_TRUE(red->isChecked());
  EXPECT_FALSE(gray->isEnabled());
  red->trigger();
  gray->trigger();  // disabled: nothing
  EXPECT_EQ(toggled, QStringList{QStringLiteral("Red")});
}

TEST(CommandRegistryTest, AnAliasFollowsItsCommandAndRunsIt) {
  CommandRegistry registry;
  QAction* newFolder = registry.add(kNewFolder, QStringLiteral("New Folder"), {QKeySequence(Qt::CTRL | Qt::Key_N)});
  Target pane;
  registry.setHandler(kNewFolder, &pane, &Target::run);
  bool allowed = true;
  registry.setValidator(kNewFolder, [&allowed](QAction*) { return allowed; });

  QMenu menu;
  QAction* folder = registry.alias(kNewFolder, QStringLiteral("Folder"), QStringLiteral("folder"), &menu);
  QAction* plain = registry.alias(kNewFolder, QStringLiteral("Folder"), {}, &menu, false);
  EXPECT_EQ(folder->text(), QStringLiteral("Folder"));
  EXPECT_EQ(folder->shortcut(), newFolder->shortcut());
  EXPECT_EQ(folder->shortcutContext(), Qt::WidgetShortcut);  // shown only: the command takes the key
  EXPECT_TRUE(plain->shortcut().isEmpty());
  folder->trigger();
  EXPECT_EQ(pane.runs, 1);

  allowed = false;
  registry.validate(kNewFolder);
  EXPECT_FALSE(folder->isEnabled());
  EXPECT_FALSE(plain->isEnabled());
  newFolder->setVisible(false);
  EXPECT_FALSE(folder->isVisible());
}

}  // namespace
}  // namespace korvale
