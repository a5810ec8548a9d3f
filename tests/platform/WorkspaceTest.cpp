#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <vector>

#include "PlatformTestPrinters.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "support/TestSupport.h"

using korvale::Workspace;
namespace test = korvale::test;

TEST(Workspace, OpeningInTestsRecordsTheUrlsInsteadOfLaunching) {
  Workspace::clearRecordedUrlsForTesting();
  const QUrl mail("mailto:support@example.com?subject=Korvale%20Feedback");
  const QUrl file = QUrl::fromLocalFile(test::writeFile(test::privateHome() + "/a b.txt", "x"));
  EXPECT_TRUE(Workspace::openUrl(mail));
  EXPECT_TRUE(Workspace::openUrl(file));
  EXPECT_FALSE(Workspace::openUrl(QUrl()));
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), (QList<QUrl>{mail, file}));
}

TEST(Workspace, GivesAnIconForFilesAndFolders) {
  const QString file = test::writeFile(test::privateHome() + "/notes.txt", "text");
  for (const QString& path : {test::privateHome(), file})
    EXPECT_FALSE(Workspace::iconForFile(path).pixmap(32).isNull()) << path.toStdString();
}

namespace {

// Points the desktop-entry search at folders of the test's own home only, for the life of the
// object, so that what the machine has installed does not change the answer.
class IsolatedDesktop {
 public:
  IsolatedDesktop() {
    for (const char* name : kVariables) saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    // The system's own shared data folder, holding only the MIME database (file types are still
    // recognised) and whatever applications a case puts there.
    const QString share = test::privateHome() + "/system-share";
    QDir().mkpath(share);
    if (!QFileInfo::exists(share + "/mime")) QFile::link("/usr/share/mime", share + "/mime");
    qputenv("XDG_DATA_DIRS", share.toUtf8());
    qputenv("XDG_CONFIG_DIRS", (test::privateHome() + "/system-config").toUtf8());
  }
  ~IsolatedDesktop() {
    for (const Saved& s : saved_) {
      if (s.wasSet)
        qputenv(s.name, s.value);
      else
        qunsetenv(s.name);
    }
  }
  // A desktop entry in the user's applications folder.
  static void install(const QString& id, const QString& mimeTypes) {
    test::writeFile(
        qEnvironmentVariable("XDG_DATA_HOME") + "/applications/" + id,
        "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %u\nMimeType=" + mimeTypes.toUtf8() + "\n");
  }

 private:
  static constexpr const char* kVariables[] = {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};
  struct Saved {
    const char* name;
    QByteArray value;
    bool wasSet;
  };
  std::vector<Saved> saved_;
};

}  // namespace

TEST(Workspace, FindsAnApplicationOnlyWhereADesktopEntryOrAssociationDeclaresTheType) {
  const QString home = test::privateHome();
  const QUrl text = QUrl::fromLocalFile(test::writeFile(home + "/notes.txt", "plain words\n"));
  const QUrl source = QUrl::fromLocalFile(test::writeFile(home + "/main.c", "int main(void) { return 0; }\n"));
  const QUrl mail("mailto:someone@example.com");
  struct Case {
    const char* name;
    std::function<void()> setUp;
    bool text, source, mail;
  };
  const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
  const Case cases[] = {
      {"nothing installed", [] {}, false, false, false},
      {"an entry for plain text also opens C source, which is a kind of text",
       [] { IsolatedDesktop::install("viewer.desktop", "text/plain;"); }, true, true, false},
      {"a mail program declares the mailto scheme",
       [] { IsolatedDesktop::install("mail.desktop", "x-scheme-handler/mailto;"); }, false, false, true},
      {"a default in mimeapps.list counts only when its entry exists",
       [&] {
         test::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
                         "[Default Applications]\ntext/plain=gone.desktop;\nx-scheme-handler/mailto=mail.desktop\n");
         test::writeFile(apps + "/mail.desktop", "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n");
       },
       false, false, true},
      {"a system folder's mimeinfo.cache",
       [&] {
         test::writeFile(home + "/system-share/applications/mimeinfo.cache",
                         "[MIME Cache]\ntext/plain=viewer.desktop;\n");
       },
       true, true, false},
  };
  for (const Case& c : cases) {
    IsolatedDesktop desktop;
    QDir(apps).removeRecursively();
    QDir(home + "/system-share/applications").removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list");
    c.setUp();
    EXPECT_EQ(Workspace::hasApplicationFor(text), c.text) << c.name;
    EXPECT_EQ(Workspace::hasApplicationFor(source), c.source) << c.name;
    EXPECT_EQ(Workspace::hasApplicationFor(mail), c.mail) << c.name;
  }
}

TEST(Workspace, OpeningAFileNothingOpensSaysSoInsteadOfFailingSilently) {
  IsolatedDesktop desktop;
  Workspace::clearRecordedUrlsForTesting();
  korvale::Alert::clearShownForTesting();
  korvale::Alert::setTestResponder([](korvale::Alert&) { return 0; });
  const QUrl file = QUrl::fromLocalFile(test::writeFile(test::privateHome() + "/Report 2026.txt", "words"));

  EXPECT_FALSE(Workspace::openFile(file, nullptr));
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
  const auto shown = korvale::Alert::lastShownForTesting();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->messageText, "No Application Found");
  EXPECT_TRUE(shown->informativeText.contains(QString::fromUtf8("\u201CReport 2026.txt\u201D")))
      << shown->informativeText.toStdString();

  // Once an application declares the type, the file is handed on and nothing is said.
  korvale::Alert::clearShownForTesting();
  IsolatedDesktop::install("viewer.desktop", "text/plain;");
  EXPECT_TRUE(Workspace::openFile(file, nullptr));
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{file});
  EXPECT_FALSE(korvale::Alert::lastShownForTesting());
  korvale::Alert::setTestResponder({});
}
