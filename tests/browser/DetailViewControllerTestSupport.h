// A pane on a real folder of the test's private home, with the shared undo manager and the alert
// test responder wired in.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include "browser/DetailViewController.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Alert.h"
#include "support/TestSupport.h"

namespace korvale::test {

struct RecordingPaneDelegate : DetailViewControllerDelegate {
  QStringList folders;
  int activations = 0;
  void setActivePane(DetailViewController*) override { ++activations; }
  void paneDidChangeFolder(DetailViewController*, const QString& path) override { folders << path; }
  void paneSelectionDidChange(DetailViewController*, const FileItemPtr&) override {}
};

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DetailViewController::undoManagerProvider = [this](QWidget*) { return &undo; };
    Alert::clearShownForTesting();
    root = privateHome() + "/work";
    QDir().mkpath(root);
  }
  void TearDown() override {
    Alert::setTestResponder({});
    DetailViewController::undoManagerProvider = {};
  }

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

}  // namespace korvale::test
