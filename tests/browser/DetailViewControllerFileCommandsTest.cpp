#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTimer>

#include "DetailViewControllerTestSupport.h"
#include "browser/ArchiveCommands.h"
#include "browser/DetailItemModel.h"
#include "browser/DetailView.h"
#include "files/operations/FileOperationManager.h"
#include "platform/Symbols.h"

using namespace korvale;
using namespace korvale::test;

using PaneFileCommands = PaneTest;

namespace {

// Chooses an entry of the context menu (or of one of its submenus) as a user does: the menu is
// validated as it opens, and only an enabled entry can be chosen.
bool chooseFromContextMenu(DetailViewController& pane, const QString& title) {
  prepareContextMenu(pane);
  for (QAction* entry : menuEntries(pane.contextMenu())) {
    if (entry->text() != title) continue;
    if (!entry->isEnabled()) return false;
    entry->trigger();
    return true;
  }
  ADD_FAILURE() << "no entry " << title.toStdString();
  return false;
}

// Answers the password prompts by typing `typed` into their fields (both, when there are two) and
// pressing `button`; every alert's texts are recorded.
struct PasswordAnswers {
  QStringList shown;
  PasswordAnswers(const QStringList& typed, int button) {
    Alert::setTestResponder([this, typed, button](Alert& alert) -> std::optional<int> {
      shown << alert.messageText() + ": " + alert.informativeText();
      if (QWidget* fields = alert.accessoryWidget()) {
        QList<QLineEdit*> edits = fields->findChildren<QLineEdit*>();
        if (auto* single = qobject_cast<QLineEdit*>(fields)) edits.prepend(single);
        for (int i = 0; i < edits.size() && i < typed.size(); ++i) edits[i]->setText(typed[i]);
        return button;
      }
      return 0;
    });
  }
  ~PasswordAnswers() { Alert::setTestResponder({}); }
};

// Answers the prompts one after the other, each step typing its texts over the fields' (none: the
// fields keep what they hold) and pressing its button; records each prompt's texts and what its
// fields held when it showed.
struct PasswordSteps {
  struct Step {
    std::optional<QStringList> typed;
    int button;
  };
  QStringList shown;
  QStringList held;
  PasswordSteps(std::vector<Step> steps) {
    Alert::setTestResponder([this, steps, next = size_t(0)](Alert& alert) mutable -> std::optional<int> {
      shown << alert.messageText() + ": " + alert.informativeText();
      QWidget* fields = alert.accessoryWidget();
      if (!fields || next >= steps.size()) return 1;
      QList<QLineEdit*> edits = fields->findChildren<QLineEdit*>();
      if (auto* single = qobject_cast<QLineEdit*>(fields)) edits.prepend(single);
      QStringList texts;
      for (const QLineEdit* edit : edits) texts << edit->text();
      held << texts.join(" / ");
      const Step& step = steps[next++];
      if (step.typed)
        for (int i = 0; i < edits.size() && i < step.typed->size(); ++i) edits[i]->setText((*step.typed)[i]);
      return step.button;
    });
  }
  ~PasswordSteps() { Alert::setTestResponder({}); }
};

}  // namespace

// Compress from the context menu: the archive is named after the first selected entry and lands in
// the shown folder; opening it extracts it beside itself.
TEST_F(PaneFileCommands, CompressedSelectionsOpenAgainAsTheyWere) {
  writeFile(root + "/a.txt", "ay");
  writeFile(root + "/b.txt", "bee");
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.resize(600, 300);
  pane.show();
  show(pane, root);

  struct Case {
    QString entry;
    QString archive;
  };
  const Case cases[] = {{"ZIP", "a.txt.zip"}, {"TAR", "a.txt.tar"}, {"TAR.GZ / TGZ", "a.txt.tar.gz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.toStdString());
    selectNames(pane, {"a.txt", "b.txt"});
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    ASSERT_TRUE(chooseFromContextMenu(pane, c.entry));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root + "/" + c.archive) && loaded.count() > 0; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return pane.selectedItem() && pane.selectedItem()->name == c.archive; }));
    // Opened, it unpacks into a new folder beside itself (named after it, numbered when taken). The
    // entries arrive one after the other: wait for the whole content, not for the first file. A ZIP
    // is unpacked in a hidden staging folder first, which is not the result.
    const QStringList before = entries(root);
    pane.commands()->openFile();
    QString folder;
    ASSERT_TRUE(waitUntil(
        [&] {
          for (const QString& name : entries(root))
            if (!before.contains(name) && !name.startsWith(QLatin1Char('.')) &&
                fileContents(root + "/" + name + "/a.txt") == "ay" &&
                fileContents(root + "/" + name + "/b.txt") == "bee")
              folder = name;
          return !folder.isEmpty();
        },
        15000));
    EXPECT_EQ(fileContents(root + "/" + folder + "/a.txt"), QByteArray("ay"));
    EXPECT_EQ(fileContents(root + "/" + folder + "/b.txt"), QByteArray("bee"));
  }
  EXPECT_TRUE(Alert::shownForTesting().empty());
}

// ZIP with Password: the password is used exactly as typed (blanks included), asked for again on
// opening; a wrong one is said so and leaves nothing; the prompt's own checks come first.
TEST_F(PaneFileCommands, PasswordsAreAskedForAndUsedExactlyAsTyped) {
  writeFile(root + "/secret.txt", "hush");
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.resize(600, 300);
  pane.show();
  show(pane, root);
  const QString password = QStringLiteral("  p\u00e4ssw\u00f6rd\t ");

  // A refused password is asked for again, naming the archive, with what was typed kept; Cancel
  // then makes nothing.
  struct Refusal {
    QStringList typed;
    QString problem;
  };
  for (const Refusal& r :
       {Refusal{{"", ""}, "Password cannot be empty."}, Refusal{{"one", "two"}, "Passwords do not match."}}) {
    SCOPED_TRACE(r.problem.toStdString());
    selectNames(pane, {"secret.txt"});
    PasswordSteps steps({{r.typed, 0}, {std::nullopt, 1}});
    ASSERT_TRUE(chooseFromContextMenu(pane, QStringLiteral("ZIP with Password\u2026")));
    EXPECT_EQ(steps.shown,
              QStringList({"Create ZIP with Password: Enter a password to protect \u201Csecret.txt.zip\u201D.",
                           "Create ZIP with Password: " + r.problem +
                               " Enter a password to protect \u201Csecret.txt.zip\u201D."}));
    EXPECT_EQ(steps.held, QStringList({" / ", r.typed.join(" / ")}));
  }
  EXPECT_EQ(entries(root), QStringList({"secret.txt"}));
  // Mended in the second field, the archive is made.
  {
    selectNames(pane, {"secret.txt"});
    PasswordSteps steps({{QStringList{"one", "tow"}, 0}, {QStringList{"one", "one"}, 0}});
    ASSERT_TRUE(chooseFromContextMenu(pane, QStringLiteral("ZIP with Password\u2026")));
    ASSERT_TRUE(waitUntil([&] { return pane.selectedItem() && pane.selectedItem()->name == "secret.txt.zip"; }, 15000));
    EXPECT_EQ(run("unzip", {"-P", "one", "-t", root + "/secret.txt.zip"}), 0);
    ASSERT_TRUE(QFile::remove(root + "/secret.txt.zip"));
    show(pane, root);
  }

  selectNames(pane, {"secret.txt"});
  {
    PasswordAnswers answers({password, password}, 0);
    ASSERT_TRUE(chooseFromContextMenu(pane, QStringLiteral("ZIP with Password\u2026")));
    ASSERT_TRUE(waitUntil([&] { return pane.selectedItem() && pane.selectedItem()->name == "secret.txt.zip"; }, 15000));
  }
  // The system's own unzip opens it with the same characters, and refuses them trimmed.
  EXPECT_EQ(run("unzip", {"-P", password, "-t", root + "/secret.txt.zip"}), 0);
  EXPECT_NE(run("unzip", {"-P", password.trimmed(), "-t", root + "/secret.txt.zip"}), 0);

  // Cancel: nothing happens. A wrong password: said so, nothing left. The right one: extracted.
  {
    PasswordAnswers answers({password}, 1);
    pane.commands()->openFile();
    ASSERT_TRUE(waitUntil([&] { return answers.shown.size() == 1; }));
    EXPECT_EQ(answers.shown.front(),
              "Password Required: \u201Csecret.txt.zip\u201D is protected. Please enter the password to extract it.");
  }
  QTest::qWait(50);
  EXPECT_EQ(entries(root), QStringList({"secret.txt", "secret.txt.zip"}));
  // A wrong password is asked for again, the archive named and what was typed kept; Cancel then
  // leaves nothing and says nothing more.
  {
    PasswordSteps steps({{QStringList{password.trimmed()}, 0}, {std::nullopt, 1}});
    pane.commands()->openFile();
    ASSERT_TRUE(waitUntil([&] { return steps.shown.size() == 2; }, 15000));
    EXPECT_EQ(steps.shown.back(),
              "Password Required: The password for \u201Csecret.txt.zip\u201D is incorrect. Please try again.");
    EXPECT_EQ(steps.held, QStringList({"", password.trimmed()}));
    QTest::qWait(100);
    EXPECT_EQ(steps.shown.size(), 2);
  }
  EXPECT_EQ(entries(root), QStringList({"secret.txt", "secret.txt.zip"}));
  QString folder;
  {
    // Wrong, then mended in the same prompt: extracted.
    PasswordSteps steps({{QStringList{password.trimmed()}, 0}, {QStringList{password}, 0}});
    pane.commands()->openFile();
    ASSERT_TRUE(waitUntil(
        [&] {
          for (const QString& name : entries(root))
            if (!name.startsWith(QLatin1Char('.')) && QFileInfo(root + "/" + name).isDir()) folder = name;
          return !folder.isEmpty() && QFileInfo::exists(root + "/" + folder + "/secret.txt");
        },
        15000));
  }
  EXPECT_EQ(fileContents(root + "/" + folder + "/secret.txt"), QByteArray("hush"));
}

// Both password prompts, as they show on screen, carry the desktop's password padlock: asking for a
// password is no warning. The password is typed at once: the first field has the keyboard, and a
// screen reader hears each field's name.
TEST_F(PaneFileCommands, ThePasswordPromptsShowAPadlockNotAWarning) {
  writeFile(root + "/secret.txt", "hush");
  DetailViewController pane;
  pane.resize(600, 300);
  pane.show();
  show(pane, root);
  const auto pixels = [](const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); };
  const QImage warning = pixels(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
  const QImage padlock =
      pixels(Symbols::image(QStringLiteral("lock.fill"), 48, QApplication::palette().windowText().color()));
  ASSERT_FALSE(padlock.isNull());

  struct Prompt {
    QString message;
    std::function<void()> open;
  };
  const Prompt prompts[] = {
      {"Create ZIP with Password",
       [&] {
         selectNames(pane, {"secret.txt"});
         pane.commands()->compressAsZipWithPassword();
       }},
      {"Password Required", [&] { pane.commands()->parts().archives->promptPassword([](const QString&) {}); }},
  };
  for (const Prompt& prompt : prompts) {
    SCOPED_TRACE(prompt.message.toStdString());
    QString message;
    QImage icon;
    QString focused;
    QStringList fieldNames;
    // Looked at while it runs, then closed as the user would with Escape.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* shown = QApplication::activeModalWidget();
      if (!shown) return;
      look.stop();
      message = shown->findChild<QLabel*>("alertMessage")->text();
      icon = pixels(shown->findChild<QLabel*>("alertIcon")->pixmap());
      // (The widget of the prompt that has its keyboard, whether or not its window is active here.)
      focused = shown->focusWidget() ? shown->focusWidget()->accessibleName() : QString();
      for (const QLineEdit* field : shown->findChildren<QLineEdit*>()) fieldNames << field->accessibleName();
      QTest::keyClick(shown, Qt::Key_Escape);
    });
    look.start(10);
    prompt.open();
    EXPECT_EQ(message, prompt.message);
    EXPECT_NE(icon, warning);
    EXPECT_EQ(icon, padlock);
    EXPECT_EQ(focused.toStdString(), "Password");
    EXPECT_FALSE(fieldNames.isEmpty());
    EXPECT_FALSE(fieldNames.contains(QString())) << fieldNames.join(u", ").toStdString();
  }
  EXPECT_EQ(entries(root), QStringList({"secret.txt"}));
}

// Compress in Recents: no folder to put the archive in.
TEST_F(PaneFileCommands, CompressWithoutAShownFolderIsRefused) {
  writeFile(privateHome() + "/x.txt", "x");
  DetailViewController pane;
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  Alert::clearShownForTesting();
  pane.commands()->parts().archives->compress({FileItem::fromLocalURL(Url::fromLocalFile(privateHome() + "/x.txt"))},
                                              pane.currentFolder(), ArchiveManager::Format::zip());
  ASSERT_EQ(Alert::shownForTesting().size(), 1u);
  EXPECT_EQ(Alert::shownForTesting().front().informativeText, QStringLiteral("Permission denied."));
}

// Duplicate: each entry beside itself under the first free copy name, folders with everything in
// them; an entry that vanished meanwhile is named, the others are still duplicated.
TEST_F(PaneFileCommands, DuplicateCopiesBesideUnderTheFirstFreeCopyName) {
  writeFile(root + "/report.pdf", "r");
  writeFile(root + "/report copy.pdf", "older copy");
  writeFile(root + "/Dir/inner.txt", "i");
  writeFile(root + "/README", "m");
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.resize(600, 300);
  pane.show();
  show(pane, root);

  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  selectNames(pane, {"report.pdf", "Dir", "README"});
  ASSERT_TRUE(chooseFromContextMenu(pane, QStringLiteral("Duplicate")));
  ASSERT_TRUE(waitUntil([&] { return names(pane).contains("README copy") && loaded.count() > 0; }));
  EXPECT_EQ(entries(root), QStringList({"Dir", "Dir copy", "README", "README copy", "report copy 2.pdf",
                                        "report copy.pdf", "report.pdf"}));
  EXPECT_EQ(fileContents(root + "/Dir copy/inner.txt"), QByteArray("i"));
  EXPECT_EQ(fileContents(root + "/report copy.pdf"), QByteArray("older copy"));
  EXPECT_EQ(fileContents(root + "/report copy 2.pdf"), QByteArray("r"));

  QStringList errors;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    errors << alert.informativeText();
    return 0;
  });
  selectNames(pane, {"README", "report.pdf"});
  ASSERT_TRUE(QFile::remove(root + "/README"));
  ASSERT_TRUE(chooseFromContextMenu(pane, QStringLiteral("Duplicate")));
  ASSERT_TRUE(waitUntil([&] { return errors.size() == 1; }));
  EXPECT_TRUE(errors.front().startsWith("Could not duplicate one or more items: ")) << errors.front().toStdString();
  EXPECT_TRUE(errors.front().contains("README"));
  EXPECT_TRUE(QFileInfo::exists(root + "/report copy 3.pdf"));
}

// Rename with several entries selected asks the owner for the batch rename sheet; the sheet's pairs
// are renamed as one undo step, and what failed is listed.
TEST_F(PaneFileCommands, BatchRenameOfAThousandFilesIsOneUndoStep) {
  QStringList originals;
  for (int i = 0; i < 1000; ++i) {
    originals << QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
    writeFile(root + "/" + originals.back(), QByteArray::number(i));
  }
  DetailViewController pane;
  pane.setUndoManager(&undo);
  pane.resize(600, 300);
  pane.show();
  show(pane, root);

  std::vector<FileItemList> requested;
  QObject::connect(pane.commands(), &PaneCommands::batchRenameRequested,
                   [&](const FileItemList& items) { requested.push_back(items); });
  selectNames(pane, {"f0001.txt", "f0002.txt"});
  pane.commands()->rename();
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested.front().size(), 2u);
  EXPECT_FALSE(pane.view()->isEditingName());

  std::vector<FileOperationManager::RenamePair> pairs;
  QStringList renamed;
  for (const FileItemPtr& item : pane.items()) {
    renamed << "renamed " + item->name;
    pairs.emplace_back(item, renamed.back());
  }
  ASSERT_TRUE(QFile::remove(root + "/f0000.txt"));  // gone before the rename reaches it
  QStringList errors;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    errors << alert.informativeText();
    return 0;
  });
  pane.commands()->performBatchRename(pairs);
  ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 20000));
  EXPECT_EQ(errors.front(), QStringLiteral("Failed to rename 1 item(s):\nf0000.txt"));
  renamed.removeFirst();
  EXPECT_EQ(entries(root), renamed);
  EXPECT_EQ(fileContents(root + "/renamed f0999.txt"), QByteArray("999"));

  undo.undo();
  originals.removeFirst();
  // The step back is registered once the names are back.
  EXPECT_TRUE(waitUntil([&] { return entries(root) == originals && undo.canRedo(); }, 20000));
  undo.redo();
  EXPECT_TRUE(waitUntil([&] { return entries(root) == renamed; }, 20000));
}
