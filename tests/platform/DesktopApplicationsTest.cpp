#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include "platform/DesktopApplications.h"
#include "platform/DesktopEntry.h"
#include "platform/widgets/Workspace.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
namespace test = korvale::test;

namespace {

// Points the system-wide XDG folders at the test's own, so that the machine's applications and
// mimeapps.list never take part; restores them afterwards.
class PrivateXdgFolders {
 public:
  PrivateXdgFolders()
      : dataDirs_(qgetenv("XDG_DATA_DIRS")),
        configDirs_(qgetenv("XDG_CONFIG_DIRS")),
        desktop_(qgetenv("XDG_CURRENT_DESKTOP")) {
    // The MIME database lives in the data folders too: keep the system's.
    QDir().mkpath(system_.path() + "/share");
    QFile::link("/usr/share/mime", system_.path() + "/share/mime");
    qputenv("XDG_DATA_DIRS", (system_.path() + "/share").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (system_.path() + "/etc").toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
  }
  ~PrivateXdgFolders() {
    restore("XDG_DATA_DIRS", dataDirs_);
    restore("XDG_CONFIG_DIRS", configDirs_);
    restore("XDG_CURRENT_DESKTOP", desktop_);
  }
  QString systemApplications() const { return system_.path() + "/share/applications"; }
  QString userApplications() const { return test::privateHome() + "/.local/share/applications"; }
  QString userConfig() const { return test::privateHome() + "/.config"; }

 private:
  static void restore(const char* name, const QByteArray& value) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  QTemporaryDir system_;
  QByteArray dataDirs_;
  QByteArray configDirs_;
  QByteArray desktop_;
};

QString writeEntry(const QString& folder, const QString& file, const QString& name, const QString& exec,
                   const QString& mimeTypes, const QString& extra = {}) {
  return test::writeFile(folder + "/" + file, QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                                             "MimeType=%3\n%4")
                                                  .arg(name, exec, mimeTypes, extra)
                                                  .toUtf8());
}

QStringList idsOf(const std::vector<DesktopEntry>& entries) {
  QStringList ids;
  for (const DesktopEntry& entry : entries) ids << entry.id();
  return ids;
}

TEST(DesktopEntry, SplitsExecLinesAsTheFormatQuotesThem) {
  const struct {
    const char* exec;
    QStringList args;
  } good[] = {
      {"editor %f", {"editor", "%f"}},
      {"  viewer\t--new-window   %U ", {"viewer", "--new-window", "%U"}},
      {R"("/opt/My App/run" "say \"hi\" \$HOME \\ \`x\`" %u)", {"/opt/My App/run", R"(say "hi" $HOME \ `x`)", "%u"}},
      {"tool --name=%c --file=%f %%", {"tool", "--name=%c", "--file=%f", "%%"}},
      {"tool a|b;c>d", {"tool", "a|b;c>d"}},  // never a shell: these are plain characters
  };
  for (const auto& c : good) {
    const auto args = DesktopEntry::splitExec(QString::fromUtf8(c.exec));
    ASSERT_TRUE(args.has_value()) << c.exec;
    EXPECT_EQ(*args, c.args) << c.exec;
  }
  const char* malformed[] = {
      "",                     // no program
      "   ",                  // no program
      "\"\" %f",              // an empty program
      "%f",                   // a field code as the program
      "editor \"open quote",  // quote never closed
      "editor \"bad \\q\"",   // an escape the quoting does not know
      "editor a\\ b",         // a backslash outside quotes
      "editor %z",            // unknown field code
      "editor %",             // a field code cut short
      "editor --files=%F",    // a list code inside an argument
      "editor \"%U\"",        // a list code quoted
  };
  for (const char* exec : malformed) EXPECT_FALSE(DesktopEntry::splitExec(QString::fromUtf8(exec)).has_value()) << exec;
}

TEST(DesktopEntry, ExpandsFieldCodesForAFile) {
  QTemporaryDir dir;
  const QString file = "/home/u/My Notes/caf\u00e9 #1.txt";
  const QString url = "file:///home/u/My%20Notes/caf%C3%A9%20%231.txt";
  const struct {
    const char* exec;
    QStringList command;
  } cases[] = {
      {"editor %f", {"editor", file}},
      {"editor %F", {"editor", file}},
      {"viewer %u", {"viewer", url}},
      {"viewer --new %U", {"viewer", "--new", url}},
      {"tool %i --title=%c --open=%f 100%%", {"tool", "--icon", "tool-icon", "--title=Tool", "--open=" + file, "100%"}},
      {"tool %d %n %m %f", {"tool", file}},         // deprecated codes vanish
      {"tool --plain", {"tool", "--plain", file}},  // no file code: the file goes last
  };
  for (const auto& c : cases) {
    const QString path =
        writeEntry(dir.path(), "tool.desktop", "Tool", QString::fromUtf8(c.exec), "text/plain;", "Icon=tool-icon\n");
    const auto entry = DesktopEntry::load(path, "tool.desktop");
    ASSERT_TRUE(entry.has_value()) << c.exec;
    EXPECT_EQ(entry->commandForFile(file), c.command) << c.exec;
  }
  const QString withPath = writeEntry(dir.path(), "k.desktop", "K", "k %k", "text/plain;");
  EXPECT_EQ(DesktopEntry::load(withPath, "k.desktop")->commandForFile(file), (QStringList{"k", withPath, file}));
}

TEST(DesktopEntry, RefusesEntriesThatCannotOpenFiles) {
  QTemporaryDir dir;
  const struct {
    const char* what;
    QString text;
  } refused[] = {
      {"a link, not an application", "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.com\n"},
      {"hidden", "[Desktop Entry]\nType=Application\nName=H\nExec=h %f\nHidden=true\n"},
      {"no Exec", "[Desktop Entry]\nType=Application\nName=N\n"},
      {"malformed Exec", "[Desktop Entry]\nType=Application\nName=M\nExec=m \"%f\n"},
      {"TryExec not installed", "[Desktop Entry]\nType=Application\nName=T\nExec=t %f\nTryExec=korvale-no-such-tool\n"},
      {"Exec in another group", "[Desktop Action new]\nExec=x %f\n[Desktop Entry]\nType=Application\nName=X\n"},
  };
  for (const auto& c : refused) {
    const QString path = test::writeFile(dir.path() + "/e.desktop", c.text.toUtf8());
    EXPECT_FALSE(DesktopEntry::load(path, "e.desktop").has_value()) << c.what;
  }
  // The main group's keys win over an action group's; escapes and lists are read as the format says.
  const QString good = test::writeFile(dir.path() + "/g.desktop",
                                       "[Desktop Entry]\r\nType=Application\r\nName=Good\\sOne\r\nExec=good %f\r\n"
                                       "MimeType=text/plain;text/x-a\\;b;\r\nTerminal=true\r\nTryExec=sh\r\n"
                                       "[Desktop Action x]\r\nExec=other\r\n");
  const auto entry = DesktopEntry::load(good, "g.desktop");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->name(), "Good One");
  EXPECT_EQ(entry->mimeTypes(), (QStringList{"text/plain", "text/x-a;b"}));
  EXPECT_TRUE(entry->runsInTerminal());
  EXPECT_EQ(entry->commandForFile("/f"), (QStringList{"good", "/f"}));
}

TEST(DesktopApplications, ListsTheDefaultThenTheOthersByEntryId) {
  PrivateXdgFolders xdg;
  const QString sys = xdg.systemApplications();
  for (const char* id : {"Zed", "about", "Alpha", "Editor", "Removed"})
    writeEntry(sys, QString::fromUtf8(id) + ".desktop", QString::fromUtf8(id), QString::fromUtf8(id).toLower() + " %F",
               "text/plain;");
  writeEntry(sys + "/vendor", "sub.desktop", "Vendor Sub", "sub %f", "text/plain;");
  writeEntry(sys, "broken.desktop", "Broken", "broken \"%f", "text/plain;");
  writeEntry(sys, "secret.desktop", "Secret", "secret %f", "text/plain;", "NoDisplay=true\n");
  writeEntry(sys, "images.desktop", "Images", "images %f", "image/png;");
  writeEntry(sys, "extra.desktop", "Extra", "extra %f", "application/x-other;");
  // The user's own entry of the same id hides the system's.
  writeEntry(xdg.userApplications(), "gone.desktop", "Gone", "gone %f", "text/plain;", "Hidden=true\n");
  writeEntry(sys, "gone.desktop", "Gone", "gone %f", "text/plain;");
  test::writeFile(xdg.userConfig() + "/mimeapps.list",
                  "[Default Applications]\ntext/plain=notinstalled.desktop;Editor.desktop;\n"
                  "[Added Associations]\ntext/plain=extra.desktop;\n"
                  "[Removed Associations]\ntext/plain=Removed.desktop;\n");

  const QMimeDatabase mimes;
  const auto plain = DesktopApplications::forMimeType(mimes.mimeTypeForName("text/plain"));
  ASSERT_TRUE(plain.defaultApplication.has_value());
  EXPECT_EQ(plain.defaultApplication->id(), "Editor.desktop");
  // Plain text order: upper case before lower case; hidden, broken, removed and NoDisplay entries left out.
  EXPECT_EQ(idsOf(plain.others),
            (QStringList{"Alpha.desktop", "Zed.desktop", "about.desktop", "extra.desktop", "vendor-sub.desktop"}));

  // A C source file is a text file too: the text applications open it, the default included.
  const auto source = DesktopApplications::forMimeType(mimes.mimeTypeForName("text/x-csrc"));
  ASSERT_TRUE(source.defaultApplication.has_value());
  EXPECT_EQ(source.defaultApplication->id(), "Editor.desktop");

  // No stated default: the first association is the default; nothing opens an unknown kind.
  const auto png = DesktopApplications::forMimeType(mimes.mimeTypeForName("image/png"));
  ASSERT_TRUE(png.defaultApplication.has_value());
  EXPECT_EQ(png.defaultApplication->id(), "images.desktop");
  EXPECT_TRUE(png.others.empty());
  const auto font = DesktopApplications::forMimeType(mimes.mimeTypeForName("font/ttf"));
  EXPECT_FALSE(font.defaultApplication.has_value());
  EXPECT_TRUE(font.others.empty());
}

TEST(DesktopApplications, ADesktopsOwnListComesFirst) {
  PrivateXdgFolders xdg;
  qputenv("XDG_CURRENT_DESKTOP", "Test:Other");
  writeEntry(xdg.systemApplications(), "a.desktop", "A", "a %f", "text/plain;");
  writeEntry(xdg.systemApplications(), "b.desktop", "B", "b %f", "text/plain;");
  test::writeFile(xdg.userConfig() + "/mimeapps.list", "[Default Applications]\ntext/plain=a.desktop\n");
  test::writeFile(xdg.userConfig() + "/test-mimeapps.list", "[Default Applications]\ntext/plain=b.desktop\n");
  const auto plain = DesktopApplications::forFile(test::writeFile(test::privateHome() + "/n.txt", "text"));
  ASSERT_TRUE(plain.defaultApplication.has_value());
  EXPECT_EQ(plain.defaultApplication->id(), "b.desktop");
  EXPECT_EQ(idsOf(plain.others), QStringList{"a.desktop"});
}

TEST(Workspace, OpenWithStartsTheApplicationWithTheFileAsOneArgument) {
  QTemporaryDir dir;
  const QString out = dir.path() + "/out";
  const QString program = test::writeFile(
      dir.path() + "/bin/show-args", ("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" +
                                      out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n")
                                         .toUtf8());
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // A name a shell would act on: it must reach the program as it is, and nothing may run.
  const QString file = test::writeFile(dir.path() + "/docs/it's \"a\" $(touch pwned); `id`.txt", "x");
  const QString entryPath =
      writeEntry(dir.path(), "show.desktop", "Show", "\"" + program + "\" --open %f", "text/plain;");
  const auto entry = DesktopEntry::load(entryPath, "show.desktop");
  ASSERT_TRUE(entry.has_value());

  Workspace::clearRecordedUrlsForTesting();
  Workspace::setLaunchingForTesting(true);
  EXPECT_TRUE(Workspace::openFileWithApplication(file, *entry));
  Workspace::setLaunchingForTesting(false);
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(out); }));
  QFile result(out);
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(result.readAll()), dir.path() + "/docs\n[--open]\n[" + file + "]\n");
  EXPECT_FALSE(QFile::exists(dir.path() + "/docs/pwned"));
  EXPECT_FALSE(QFile::exists(dir.path() + "/pwned"));
}

TEST(Workspace, TerminalEntriesAndTheTerminalRunInTheConfiguredTerminal) {
  QTemporaryDir dir;
  const QString file = test::writeFile(dir.path() + "/notes.txt", "x");
  const auto entry = DesktopEntry::load(
      writeEntry(dir.path(), "vi.desktop", "Vi", "vi %f", "text/plain;", "Terminal=true\n"), "vi.desktop");
  ASSERT_TRUE(entry.has_value());
  Workspace::clearRecordedUrlsForTesting();
  EXPECT_TRUE(Workspace::openFileWithApplication(file, *entry));
  EXPECT_TRUE(Workspace::openFileWithApplication(file, *entry, "kitty"));
  EXPECT_TRUE(Workspace::openTerminal(dir.path()));
  EXPECT_TRUE(Workspace::openTerminal(dir.path(), "/opt/term/bin/term"));
  EXPECT_FALSE(Workspace::openTerminal(dir.path() + "/gone"));
  const auto launches = Workspace::recordedLaunchesForTesting();
  ASSERT_EQ(launches.size(), 4);
  EXPECT_EQ(launches[0].command, (QStringList{"x-terminal-emulator", "-e", "vi", file}));
  EXPECT_EQ(launches[0].workingDirectory, dir.path());
  EXPECT_EQ(launches[1].command, (QStringList{"kitty", "-e", "vi", file}));
  EXPECT_EQ(launches[2].command, QStringList{"x-terminal-emulator"});
  EXPECT_EQ(launches[2].workingDirectory, dir.path());
  EXPECT_EQ(launches[3].command, QStringList{"/opt/term/bin/term"});
}

}  // namespace
