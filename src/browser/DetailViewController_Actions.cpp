// The menu commands the pane answers, by their action names: one table from each name to the typed
// slot that runs it.
#include <QLatin1String>
#include <array>

#include "browser/DetailViewController.h"

namespace korvale {

namespace {

using Pane = DetailViewController;

// Turns an action name into a call on one pane. respondsTo and perform both look the name up
// through findAction, so a name is answered exactly when it has a row in kPaneActions, and the two
// cannot disagree. Each row's lambda is given the pane and the sender, but only the commands that
// need an argument read the sender, through senderArgument. The table is constant and refers to no
// pane, so every pane shares it.
struct PaneAction {
  // Does not own its characters, so a row must be built from a string literal, which lives as long
  // as the program.
  QLatin1String name;
  // A plain function pointer: the lambdas in the table can capture nothing and must get all they
  // need from the two parameters.
  void (*run)(Pane& pane, QObject* sender);
};

// The argument a menu entry carries: a tag name, a desktop entry id or a volume's path.
QString senderArgument(QObject* sender) {
  // A sender without the property gives an empty string as well, because an invalid QVariant
  // converts to one, so each command that uses the argument has to cope with an empty one.
  return sender ? sender->property("korvaleArgument").toString() : QString();
}

// The array's length is deduced from its rows. The colon belongs to the name: "copy" alone finds
// nothing.
const std::array kPaneActions{
    PaneAction{QLatin1String("reloadFolder:"), [](Pane& p, QObject*) { p.reloadFolder(); }},
    PaneAction{QLatin1String("createNewFolder:"), [](Pane& p, QObject*) { p.newFolder(); }},
    PaneAction{QLatin1String("createNewTextFile:"), [](Pane& p, QObject*) { p.newTextFile(); }},
    PaneAction{QLatin1String("renameItem:"), [](Pane& p, QObject*) { p.rename(); }},
    PaneAction{QLatin1String("deleteSelectedItems:"), [](Pane& p, QObject*) { p.moveToTrash(); }},
    PaneAction{QLatin1String("cut:"), [](Pane& p, QObject*) { p.cut(); }},
    PaneAction{QLatin1String("copy:"), [](Pane& p, QObject*) { p.copy(); }},
    PaneAction{QLatin1String("paste:"), [](Pane& p, QObject*) { p.paste(); }},
    PaneAction{QLatin1String("selectAll:"), [](Pane& p, QObject*) { p.selectAll(); }},
    PaneAction{QLatin1String("undo:"), [](Pane& p, QObject*) { p.undo(); }},
    PaneAction{QLatin1String("redo:"), [](Pane& p, QObject*) { p.redo(); }},
    PaneAction{QLatin1String("createLocalShortcut:"), [](Pane& p, QObject*) { p.createLocalShortcut(); }},
    PaneAction{QLatin1String("openFile:"), [](Pane& p, QObject*) { p.openFile(); }},
    PaneAction{QLatin1String("goToContainingFolder:"), [](Pane& p, QObject*) { p.goToContainingFolder(); }},
    PaneAction{QLatin1String("openInTerminal:"), [](Pane& p, QObject*) { p.openInTerminal(); }},
    PaneAction{QLatin1String("toggleTagOnSelection:"),
               [](Pane& p, QObject* sender) { p.toggleTagOnSelection(senderArgument(sender)); }},
    PaneAction{QLatin1String("clearTagsOnSelection:"), [](Pane& p, QObject*) { p.clearTagsOnSelection(); }},
    PaneAction{QLatin1String("pinToQuickAccess:"), [](Pane& p, QObject*) { p.pinToQuickAccess(); }},
    PaneAction{QLatin1String("addToDropStack:"), [](Pane& p, QObject*) { p.addToDropStack(); }},
    PaneAction{QLatin1String("compareWithRightPane:"), [](Pane& p, QObject*) { p.compareWithRightPane(); }},
    PaneAction{QLatin1String("showProperties:"), [](Pane& p, QObject*) { p.showProperties(); }},
    PaneAction{QLatin1String("showChecksum:"), [](Pane& p, QObject*) { p.showChecksum(); }},
    PaneAction{QLatin1String("compressSelectedItems:"), [](Pane& p, QObject*) { p.compressSelectedItems(); }},
    PaneAction{QLatin1String("compressAsZipWithPassword:"), [](Pane& p, QObject*) { p.compressAsZipWithPassword(); }},
    PaneAction{QLatin1String("compressAsTar:"), [](Pane& p, QObject*) { p.compressAsTar(); }},
    PaneAction{QLatin1String("compressAsTarGz:"), [](Pane& p, QObject*) { p.compressAsTarGz(); }},
    PaneAction{QLatin1String("duplicateSelectedItems:"), [](Pane& p, QObject*) { p.duplicateSelectedItems(); }},
    PaneAction{QLatin1String("downloadCloudFile:"), [](Pane& p, QObject*) { p.downloadSelectedCloudFiles(); }},
    PaneAction{QLatin1String("sendFileToLocation:"),
               [](Pane& p, QObject* sender) {
                 const QString path = senderArgument(sender);
                 if (!path.isEmpty()) p.sendFileToLocation(Url::fromLocalFile(path));
               }},
    PaneAction{QLatin1String("openFileWithApplication:"),
               [](Pane& p, QObject* sender) { p.openFileWithApplication(senderArgument(sender)); }},
    PaneAction{QLatin1String("openFileWithOtherApplication:"),
               [](Pane& p, QObject*) { p.openFileWithOtherApplication(); }},
};

const PaneAction* findAction(const QString& name) {
  // Taken by reference because its address is returned; the address of a copy would dangle once
  // the loop ends.
  for (const PaneAction& action : kPaneActions)
    if (name == action.name) return &action;
  return nullptr;
}

}  // namespace

bool DetailViewController::respondsTo(const QString& action) const {
  return findAction(action) != nullptr;
}

// True means that the name was known and its slot was called, not that anything happened:
// "sendFileToLocation:" with an empty argument does nothing and still returns true.
bool DetailViewController::perform(const QString& action, QObject* sender) {
  const PaneAction* entry = findAction(action);
  if (!entry) return false;
  entry->run(*this, sender);
  return true;
}

}  // namespace korvale
