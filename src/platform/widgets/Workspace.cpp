#include "platform/widgets/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace korvale {
namespace {

bool g_recording = false;

QList<QUrl>& recorded() {
  static QList<QUrl> urls;
  return urls;
}

QStringList& recordedCalls() {
  static QStringList calls;
  return calls;
}

QString& testBusName() {
  static QString name;
  return name;
}

void callFileManager(const QString& method, const QList<QUrl>& urls, std::function<void(bool)> completion) {
  if (testBusName().isEmpty() && (g_recording || QStandardPaths::isTestModeEnabled())) {
    for (const QUrl& url : urls) recordedCalls() << method + QLatin1Char(' ') + url.toString();
    if (completion) completion(true);
    return;
  }
  QStringList uris;
  for (const QUrl& url : urls) uris << QString::fromUtf8(url.toEncoded());
  QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                        QStringLiteral("/org/freedesktop/FileManager1"),
                                                        QStringLiteral("org.freedesktop.FileManager1"), method);
  message << uris << QString();
  QDBusConnection bus = testBusName().isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(testBusName());
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, completion] {
    const bool handled = !watcher->isError();
    watcher->deleteLater();
    if (completion) completion(handled);
  });
}

}  // namespace

void Workspace::showItems(const QList<QUrl>& urls, std::function<void(bool)> completion) {
  callFileManager(QStringLiteral("ShowItems"), urls, std::move(completion));
}

void Workspace::showItemProperties(const QList<QUrl>& urls, std::function<void(bool)> completion) {
  callFileManager(QStringLiteral("ShowItemProperties"), urls, std::move(completion));
}

void Workspace::setFileManagerBusForTesting(const QString& connectionName) {
  testBusName() = connectionName;
}

QStringList Workspace::recordedFileManagerCallsForTesting() {
  return recordedCalls();
}

bool Workspace::openUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  // A test run never starts the user's applications.
  if (g_recording || QStandardPaths::isTestModeEnabled()) {
    recorded().append(url);
    return true;
  }
  return QDesktopServices::openUrl(url);
}

bool Workspace::revealItem(const QUrl& url) {
  if (!url.isValid()) return false;
  if (g_recording || QStandardPaths::isTestModeEnabled()) {
    recorded().append(url);
    return true;
  }
  const QString service = QStringLiteral("org.freedesktop.FileManager1");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(url.toEncoded())} << QString();
    bus.asyncCall(call);
    return true;
  }
  return QDesktopServices::openUrl(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
}

QIcon Workspace::iconForFile(const QString& path) {
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  static QFileIconProvider provider;
  return provider.icon(QFileInfo(path));
}

void Workspace::startRecordingForTesting() {
  g_recording = true;
}
QList<QUrl> Workspace::recordedUrlsForTesting() {
  return recorded();
}
void Workspace::clearRecordedUrlsForTesting() {
  recorded().clear();
  recordedCalls().clear();
}

}  // namespace korvale
