// A pane on a real folder of the test's private home, with an undo manager and the alert test
// responder wired in.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QItemSelection>
#include <QMenu>
#include <QSignalSpy>
#include <functional>

#include "browser/DetailItemModel.h"
#include "browser/DetailViewController.h"
#include "browser/PaneActionHandler.h"
#include "browser/PaneCommands.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/CommandRegistry.h"
#include "support/TestSupport.h"
#include "ui/Commands.h"

namespace korvale::test {

// Records what a pane reports to its owner.
struct PaneReports {
  QStringList folders;
  int activations = 0;
  void watch(DetailViewController& pane) {
    QObject::connect(&pane, &DetailViewController::paneActivated, [this] { ++activations; });
    QObject::connect(&pane, &DetailViewController::paneDidChangeFolder,
                     [this](const QString& path) { folders << path; });
  }
};

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Alert::clearShownForTesting();
    root = privateHome() + "/work";
    QDir().mkpath(root);
  }
  void TearDown() override { Alert::setTestResponder({}); }

  // Shows the folder and waits for its listing.
  void show(DetailViewController& pane, const QString& path) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(path)), false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }
  // Runs a command of the pane and waits for the listing that follows it.
  void performAndWaitForListing(DetailViewController& pane, void (PaneCommands::*command)()) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    (pane.commands()->*command)();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }
  static QStringList names(const DetailViewController& pane) {
    QStringList list;
    for (const FileItemPtr& item : pane.items()) list << item->name;
    return list;
  }
  static QStringList entries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  UndoManager undo;
  QString root;
};

// The window's commands for a pane on its own, as the application hands them to its panes: the
// registry with every command, the handler that runs them on the pane, and the pane's context menu
// made of them. addKeysTo puts their shortcuts into a window, as its menu bar does.
struct WindowCommands {
  explicit WindowCommands(DetailViewController& pane) : handler(filled(registry)) {
    handler.attach(&pane);
    handler.setActivePane(&pane);
  }
  QAction* action(CommandId command) const { return registry.action(command); }
  void addKeysTo(QWidget* window) const { window->addActions(registry.actions()); }

  static CommandRegistry& filled(CommandRegistry& r) {
    Commands::addAll(r);
    return r;
  }
  CommandRegistry registry;
  PaneActionHandler handler;
};

// Every entry of a menu and of its submenus, depth first.
inline QList<QAction*> menuEntries(QMenu* menu) {
  QList<QAction*> all;
  for (QAction* entry : menu->actions()) {
    all << entry;
    if (entry->menu()) all << menuEntries(entry->menu());
  }
  return all;
}

// The context menu as it is about to open: validated for the selection, its submenus filled.
inline void prepareContextMenu(DetailViewController& pane) {
  Q_EMIT pane.contextMenu()->aboutToShow();
}

// A file's bytes, or "<missing>" when it cannot be read.
inline QByteArray fileContents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Selects the pane's top-level entries of these names in the list, and nothing else.
inline void selectNames(DetailViewController& pane, const QStringList& wanted) {
  QItemSelection selection;
  for (int row = 0; row < static_cast<int>(pane.items().size()); ++row)
    if (wanted.contains(pane.items()[row]->name))
      selection.select(pane.view()->model()->index(row, 0), pane.view()->model()->index(row, 0));
  pane.view()->outlineView()->selectionModel()->select(selection,
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace korvale::test
