#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <optional>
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
