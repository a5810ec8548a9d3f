#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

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
};

}  // namespace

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
