#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "support/TestSupport.h"
#include "ui/ApplicationChooser.h"

using namespace korvale;

namespace {

// An entry whose icon is an image file of its own, as applications outside the icon theme name it.
DesktopEntry application(const QString& id, const QString& name, const QString& extra = {}) {
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::darkGreen);
  const QString icon = test::privateHome() + "/icons/" + id + ".png";
  QDir().mkpath(test::privateHome() + "/icons");
  picture.save(icon);
  const QString path = test::writeFile(
      test::privateHome() + "/applications/" + id,
      ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %f\nIcon=" + icon + "\n" + extra).toUtf8());
  std::optional<DesktopEntry> entry = DesktopEntry::load(path, id);
  EXPECT_TRUE(entry.has_value()) << id.toStdString();
  return *entry;
}

}  // namespace

// Open With > Other… offers the installed applications by name and icon, in the order people read
// names, and narrows them as the user types; it used to be a file dialog of desktop entry files.
TEST(ApplicationChooser, ListsApplicationsByNameAndIconAndNarrowsAsTheUserTypes) {
  std::vector<DesktopEntry> installed = {
      application("org.example.Editor10.desktop", "Editor 10"),
      application("gedit.desktop", "gedit"),
      application("org.example.Hidden.desktop", "Hidden Helper", "NoDisplay=true\n"),
      application("org.example.Editor2.desktop", "Editor 2"),
      application("gimp.desktop", "GIMP"),
  };
  ApplicationChooser chooser(installed, "notes.txt");
  chooser.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
  EXPECT_EQ(chooser.windowTitle(), "Choose Application");
  EXPECT_EQ(chooser.shownNames(), (QStringList{"Editor 2", "Editor 10", "gedit", "GIMP"}));
  for (int i = 0; i < chooser.list()->count(); ++i) EXPECT_FALSE(chooser.list()->item(i)->icon().isNull());
  QPushButton* open = chooser.buttons()->button(QDialogButtonBox::Open);
  EXPECT_FALSE(open->isEnabled());  // nothing chosen yet
  EXPECT_FALSE(chooser.chosenApplication());

  struct Case {
    const char* typed;
    QStringList shown;
    const char* chosenId;  // the first match, ready for Return; none when nothing matches
  };
  const Case cases[] = {
      {"ed", {"Editor 2", "Editor 10", "gedit"}, "org.example.Editor2.desktop"},
      {"GI", {"GIMP"}, "gimp.desktop"},
      {"helper", {}, nullptr},
      {"", {"Editor 2", "Editor 10", "gedit", "GIMP"}, "org.example.Editor2.desktop"},
      {"m", {"GIMP"}, "gimp.desktop"},
      {"", {"Editor 2", "Editor 10", "gedit", "GIMP"}, "gimp.desktop"},  // a choice still shown stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    chooser.filterField()->setText(c.typed);
    EXPECT_EQ(chooser.shownNames(), c.shown);
    const std::optional<DesktopEntry> chosen = chooser.chosenApplication();
    EXPECT_EQ(chosen ? chosen->id() : QString(), c.chosenId ? QString(c.chosenId) : QString());
    EXPECT_EQ(open->isEnabled(), c.chosenId != nullptr);
  }

  // Return in the field opens with the application shown selected.
  chooser.filterField()->setText("gedit");
  chooser.filterField()->setFocus();
  QTest::keyClick(chooser.filterField(), Qt::Key_Return);
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  ASSERT_TRUE(chooser.chosenApplication());
  EXPECT_EQ(chooser.chosenApplication()->id(), "gedit.desktop");
}
