// A pane on a real folder of the test's private home, with an undo manager and the alert test
// responder wired in.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QItemSelection>
#include <QSignalSpy>

#include "browser/DetailViewController.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Alert.h"
#include "support/TestSupport.h"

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
    pane.navigateToFolder(FileItem::fromLocalURL(Url::fromLocalFile(path)));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }
  // Performs an action and waits for the listing that follows it.
  void performAndWaitForListing(DetailViewController& pane, const QString& action) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    ASSERT_TRUE(pane.perform(action, nullptr));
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
      selection.select(pane.model()->index(row, 0), pane.model()->index(row, 0));
  pane.outlineView()->selectionModel()->select(selection,
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace korvale::test
