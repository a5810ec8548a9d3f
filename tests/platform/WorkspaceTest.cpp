#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <vector>

#include "platform/DesktopApplications.h"
#include "platform/DesktopEntry.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "support/TestPrinters.h"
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
  // What is neither a file nor a folder to Qt still gets the plain document icon: a link whose
  // target is gone, a path deleted meanwhile, a FIFO.
  const QString brokenLink = test::privateHome() + "/broken.txt";
  ASSERT_TRUE(QFile::link(test::privateHome() + "/nowhere", brokenLink));
  const QString fifo = test::privateHome() + "/pipe";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& path : {test::privateHome(), file, brokenLink, test::privateHome() + "/missing.txt", fifo})
    EXPECT_FALSE(Workspace::iconForFile(path).pixmap(32).isNull()) << path.toStdString();
}

namespace {

// A file manager on a private bus of the test's own: the Workspace's calls go over a real bus to it.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList calls;

 public Q_SLOTS:
  void ShowItemProperties(const QStringList& uris, const QString& startupId) {
    calls << QStringLiteral("ShowItemProperties ") + uris.join(QLatin1Char(',')) + QLatin1Char('|') + startupId;
  }
};

class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--address=unix:path=") + dir_.path() + "/bus"});
    if (daemon_.waitForStarted(5000) && test::waitUntil([this] { return daemon_.canReadLine(); }, 10000))
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    Workspace::setFileManagerBusForTesting({});
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("workspace-side"));
    daemon_.kill();
    daemon_.waitForFinished();
  }
  QString address() const { return address_; }
  // Korvale's side of the bus: the connection the Workspace's calls go out on.
  QString workspaceConnection() const {
    QDBusConnection::connectToBus(address_, QStringLiteral("workspace-side"));
    return QStringLiteral("workspace-side");
  }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

struct PropertiesCall {
  bool answered = false;
  bool handled = false;
};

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

// Without XDG_DATA_DIRS (a plain X session sets none) the system's applications are those of
// /usr/local/share and /usr/share: a file that one of them declares is opened, never met with "No
// Application Found" while Open With offers that very application.
TEST(Workspace, WithoutXdgDataDirsTheSystemsApplicationsOpenTheirFiles) {
  const QByteArray saved = qgetenv("XDG_DATA_DIRS");
  const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
  qunsetenv("XDG_DATA_DIRS");
  const QString dir = test::privateHome() + "/system-types";
  QDir().mkpath(dir);
  int tried = 0;
  for (const korvale::DesktopEntry& entry : korvale::DesktopApplications::installed()) {
    if (!entry.path().startsWith("/usr/") || tried >= 5) continue;
    for (const QString& typeName : entry.mimeTypes()) {
      const QMimeType type = QMimeDatabase().mimeTypeForName(typeName);
      if (!type.isValid() || type.name() != typeName || type.preferredSuffix().isEmpty()) continue;
      // Named so that the name alone gives the type (an empty file would be of no type at all).
      const QString path =
          test::writeFile(dir + "/probe-" + QString::number(tried) + "." + type.preferredSuffix(), "x");
      if (QMimeDatabase().mimeTypeForFile(path).name() != type.name()) continue;
      EXPECT_TRUE(Workspace::hasApplicationFor(QUrl::fromLocalFile(path)))
          << entry.path().toStdString() << " declares " << typeName.toStdString();
      ++tried;
      break;
    }
  }
  if (wasSet) qputenv("XDG_DATA_DIRS", saved);
  if (tried == 0) GTEST_SKIP() << "no application under /usr declares a file type here";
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
// A shortcut whose item is gone, or a file removed after it was listed, is not met with advice to
// install an application: the message says what is missing.
TEST(Workspace, OpeningAnItemThatIsGoneSaysSo) {
  IsolatedDesktop desktop;
  IsolatedDesktop::install("viewer.desktop", "text/plain;");
  korvale::Alert::setTestResponder([](korvale::Alert&) { return 0; });
  const QString home = test::privateHome();
  const QString link = home + "/notes shortcut";
  ASSERT_TRUE(QFile::link(home + "/notes.txt", link));
  const QString removed = test::writeFile(home + "/old.txt", "words");
  ASSERT_TRUE(QFile::remove(removed));
  const struct {
    QString path;
    QString informative;
  } cases[] = {
      {link, QString::fromUtf8("\u201Cnotes shortcut\u201D is a shortcut to an item that no longer exists.")},
      {removed, QString::fromUtf8("\u201Cold.txt\u201D no longer exists.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    Workspace::clearRecordedUrlsForTesting();
    korvale::Alert::clearShownForTesting();
    EXPECT_FALSE(Workspace::openFile(QUrl::fromLocalFile(c.path), nullptr));
    EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
    const auto shown = korvale::Alert::lastShownForTesting();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->messageText, "The File Could Not Be Opened");
    EXPECT_EQ(shown->informativeText, c.informative);
  }
  korvale::Alert::setTestResponder({});
}

TEST(Workspace, AFetchedFileOpensAsADocumentAndNeverRuns) {
  IsolatedDesktop desktop;
  IsolatedDesktop::install("viewer.desktop", "text/plain;");
  korvale::Alert::setTestResponder([](korvale::Alert&) { return 0; });
  const QString dir = test::privateHome() + "/fetched";
  enum class Outcome { openedAsDocument, openedAsText, refused };
  const struct {
    QString name;
    QByteArray contents;
    mode_t mode;
    Outcome outcome;
  } cases[] = {
      {"notes.txt", "plain words", 0644, Outcome::openedAsDocument},
      {"run.sh", "#!/bin/sh\necho hi\n", 0644, Outcome::openedAsText},
      {"no-extension", "#!/usr/bin/python3\nprint(1)\n", 0644, Outcome::openedAsText},
      {"app.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=touch /tmp/ran\n", 0644, Outcome::openedAsText},
      {"notes-x.txt", "plain words, marked executable", 0755, Outcome::openedAsText},
      {"tool", {}, 0755, Outcome::refused},  // a copy of /bin/true
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    Workspace::clearRecordedUrlsForTesting();
    korvale::Alert::clearShownForTesting();
    const QString path = dir + "/" + c.name;
    if (c.name == "tool") {
      QDir().mkpath(dir);
      QFile::remove(path);
      ASSERT_TRUE(QFile::copy("/bin/true", path));
    } else {
      test::writeFile(path, c.contents);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);

    const bool opened = Workspace::openFetchedFile(path, nullptr);
    const auto launches = Workspace::recordedLaunchesForTesting();
    const auto urls = Workspace::recordedUrlsForTesting();
    switch (c.outcome) {
      case Outcome::openedAsDocument:
        EXPECT_TRUE(opened);
        EXPECT_EQ(urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        EXPECT_TRUE(launches.isEmpty());
        break;
      case Outcome::openedAsText:
        // Handed to the text editor's own command, never to the desktop's opener (which may run it).
        EXPECT_TRUE(opened);
        EXPECT_TRUE(urls.isEmpty());
        ASSERT_EQ(launches.size(), 1);
        EXPECT_EQ(launches[0].command.value(0), "viewer");
        EXPECT_TRUE(launches[0].command.join(' ').contains(c.name));
        break;
      case Outcome::refused:
        EXPECT_FALSE(opened);
        EXPECT_TRUE(urls.isEmpty());
        EXPECT_TRUE(launches.isEmpty());
        ASSERT_TRUE(korvale::Alert::lastShownForTesting());
        EXPECT_EQ(korvale::Alert::lastShownForTesting()->messageText,
                  QString::fromUtf8("\u201Ctool\u201D Was Not Opened"));
        break;
    }
    if (c.outcome != Outcome::refused) {
      EXPECT_FALSE(korvale::Alert::lastShownForTesting());
    }
  }

  // A script with no text editor to read it in is not opened either, and the user is told.
  IsolatedDesktop bare;
  Workspace::clearRecordedUrlsForTesting();
  korvale::Alert::clearShownForTesting();
  QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/viewer.desktop");
  EXPECT_FALSE(Workspace::openFetchedFile(dir + "/run.sh", nullptr));
  EXPECT_TRUE(Workspace::recordedLaunchesForTesting().isEmpty());
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
  EXPECT_TRUE(korvale::Alert::lastShownForTesting());
  korvale::Alert::setTestResponder({});
}

TEST(Workspace, ShowItemPropertiesHandsTheItemToTheFileManagerOverTheBus) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  QDBusConnection fileManagerSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-file-manager"));
  FakeFileManager fileManager;
  ASSERT_TRUE(fileManagerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                             QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(fileManagerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  Workspace::setFileManagerBusForTesting(bus.workspaceConnection());
  korvale::Alert::clearShownForTesting();

  // A name with a space and a non-ASCII letter arrives as one encoded file URI, never split.
  const QString path = test::writeFile(test::privateHome() + "/Résumé draft.txt", "x");
  PropertiesCall call;
  Workspace::showItemProperties(path, nullptr, [&call](bool handled) {
    call.answered = true;
    call.handled = handled;
  });
  EXPECT_TRUE(test::waitUntil([&] { return call.answered; }));
  EXPECT_TRUE(call.handled);
  EXPECT_EQ(fileManager.calls,
            QStringList{"ShowItemProperties " + QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) + "|"});
  EXPECT_TRUE(korvale::Alert::shownForTesting().empty());
  Workspace::setFileManagerBusForTesting({});
}

TEST(Workspace, ShowItemPropertiesWithoutAFileManagerSaysSo) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  Workspace::setFileManagerBusForTesting(bus.workspaceConnection());
  korvale::Alert::clearShownForTesting();
  korvale::Alert::setTestResponder([](korvale::Alert&) { return std::optional<int>(0); });

  PropertiesCall call;
  Workspace::showItemProperties(test::privateHome(), nullptr, [&call](bool handled) {
    call.answered = true;
    call.handled = handled;
  });
  EXPECT_TRUE(test::waitUntil([&] { return call.answered; }));
  EXPECT_FALSE(call.handled);
  ASSERT_TRUE(korvale::Alert::lastShownForTesting().has_value());
  EXPECT_EQ(korvale::Alert::lastShownForTesting()->messageText, "Permission Denied or Action Failed");
  EXPECT_TRUE(korvale::Alert::lastShownForTesting()->informativeText.contains("file manager"));
  korvale::Alert::setTestResponder({});
  Workspace::setFileManagerBusForTesting({});
}

TEST(Workspace, ShowItemPropertiesInTestsIsRecorded) {
  Workspace::clearRecordedUrlsForTesting();
  Workspace::showItemProperties(test::privateHome(), nullptr);
  EXPECT_EQ(Workspace::recordedFileManagerCallsForTesting(),
            QStringList{"ShowItemProperties " + QUrl::fromLocalFile(test::privateHome()).toString()});
}

#include "WorkspaceTest.moc"
