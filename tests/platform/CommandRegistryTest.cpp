// The command registry: one action per command, shared by every menu that shows it; handlers that
// are typed slots; validation before a menu shows and again before a command runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "platform/widgets/CommandRegistry.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

class Target : public QObject {
 public:
  void run() { ++runs; }
  int runs = 0;
};

TEST(CommandRegistryTest, EachCommandIsOneActionSharedByEveryMenu) {
  CommandRegistry registry;
  QAction* copy =
      registry.add(QStringLiteral("copy:"), QStringLiteral("Copy"), Qt::CTRL | Qt::Key_C, QStringLiteral("doc.on.doc"));
  EXPECT_EQ(registry.add(QStringLiteral("copy:"), QStringLiteral("Other"), {}), copy);
  EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
  EXPECT_EQ(copy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
  EXPECT_FALSE(copy->icon().isNull());
  EXPECT_EQ(registry.action(QStringLiteral("copy:")), copy);
  EXPECT_EQ(registry.idOf(copy), QStringLiteral("copy:"));
  EXPECT_EQ(registry.action(QStringLiteral("paste:")), nullptr);
  EXPECT_EQ(registry.ids(), QStringList{QStringLiteral("copy:")});

  // Two menus (a menu bar's and a context menu) show the same action: a new title shows in both.
  QMenu bar, context;
  bar.addAction(copy);
  context.addAction(registry.action(QStringLiteral("copy:")));
  copy->setText(QStringLiteral("Copy 2 Items"));
  EXPECT_EQ(bar.actions().first()->text(), context.actions().first()->text());
}

TEST(CommandRegistryTest, TypedSlotsRunWhileTheirTargetLives) {
  CommandRegistry registry;
  QAction* reload = registry.add(QStringLiteral("reloadFolder:"), QStringLiteral("Reload Folder"));
  EXPECT_FALSE(registry.trigger(QStringLiteral("reloadFolder:")));  // nothing bound: nothing runs
  EXPECT_FALSE(registry.validate(reload));

  auto* target = new Target;
  registry.setHandler(QStringLiteral("reloadFolder:"), target, &Target::run);
  EXPECT_TRUE(registry.validate(reload));
  reload->trigger();
  EXPECT_TRUE(registry.trigger(QStringLiteral("reloadFolder:")));
  EXPECT_EQ(target->runs, 2);

  // Retargeted: the next pane's slot runs, the old one no more.
  Target other;
  registry.setHandler(QStringLiteral("reloadFolder:"), &other, &Target::run);
  reload->trigger();
  EXPECT_EQ(target->runs, 2);
  EXPECT_EQ(other.runs, 1);

  registry.setHandler(QStringLiteral("reloadFolder:"), target, &Target::run);
  delete target;
  reload->trigger();  // the target has gone: nothing happens, nothing crashes
  EXPECT_EQ(other.runs, 1);
}

TEST(CommandRegistryTest, ValidationRunsWhenAMenuShowsAndAgainBeforeACommandRuns) {
  CommandRegistry registry;
  QAction* undo = registry.add(QStringLiteral("undo:"), QStringLiteral("Undo"));
  int runs = 0;
  registry.setHandler(QStringLiteral("undo:"), [&runs] { ++runs; });
  QString name;
  registry.setValidator(QStringLiteral("undo:"), [&name](QAction* item) {
    item->setText(name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name);
    return !name.isEmpty();
  });
  QMenu edit;
  edit.addAction(undo);
  edit.addSeparator();
  registry.validateWhenShown(&edit);

  edit.popup(QPoint(0, 0));
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
  edit.hide();
  // Closed, the action is enabled again so that its shortcut reaches trigger()...
  EXPECT_TRUE(undo->isEnabled());
  // ...which asks again: still nothing to undo, so nothing runs.
  undo->trigger();
  EXPECT_EQ(runs, 0);

  name = QStringLiteral("Create Folder");
  edit.popup(QPoint(0, 0));
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_EQ(undo->text(), QStringLiteral("Undo Create Folder"));
  edit.hide();
  undo->trigger();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace korvale
