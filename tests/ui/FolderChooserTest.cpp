#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <memory>

#include "support/TestSupport.h"
#include "ui/FolderChooser.h"

using namespace korvale;

namespace {

QString makeFolder(const QString& path) {
  QDir().mkpath(path);
  return path;
}

class FolderChooserTest : public ::testing::Test {
 protected:
  void TearDown() override { FolderChooser::setShownFolderProvider(nullptr); }
};

}  // namespace

// A folder dialog opens at the folder chosen before, else at the folder the window shows, else at
// home; never where the last file dialog of the process was left. Its title says what it is for.
TEST_F(FolderChooserTest, OpensWhereTheUserIsUnderItsOwnTitle) {
  const QString home = QDir::homePath();
  const QString chosenBefore = makeFolder(home + "/Before");
  const QString shown = makeFolder(home + "/Shown");
  struct Case {
    const char* name;
    QString currentFolder;
    QString shownFolder;  // what the window shows; empty: nothing
    bool provider;
    QString expected;
  };
  const Case cases[] = {
      {"the folder chosen before", chosenBefore, shown, true, chosenBefore},
      {"the shown folder when none was chosen", QString(), shown, true, shown},
      {"the shown folder when the one chosen before is gone", home + "/Gone", shown, true, shown},
      {"home when the window shows no folder", QString(), QString(), true, home},
      {"home without a window to ask", QString(), QString(), false, home},
  };
  QWidget parent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QWidget* askedFrom = nullptr;
    if (c.provider) {
      FolderChooser::setShownFolderProvider([&](const QWidget* widget) {
        askedFrom = widget;
        return c.shownFolder;
      });
    } else {
      FolderChooser::setShownFolderProvider(nullptr);
    }
    std::unique_ptr<QFileDialog> dialog(FolderChooser::makeDialog(&parent, {"Choose Source", c.currentFolder, false}));
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(c.expected).canonicalPath());
    EXPECT_EQ(dialog->windowTitle(), "Choose Source");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Choose Source");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    if (c.provider && c.currentFolder.isEmpty()) {
      EXPECT_EQ(askedFrom, &parent);
    }
  }
  std::unique_ptr<QFileDialog> destination(FolderChooser::makeDialog(&parent, {"Choose Destination", {}, true}));
  EXPECT_FALSE(destination->testOption(QFileDialog::ReadOnly));  // a new folder can be made in it
}
