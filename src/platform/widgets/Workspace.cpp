#include "platform/widgets/Workspace.h"

#include <QCoreApplication>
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

}  // namespace

bool Workspace::openUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  // A test run never starts the user's applications.
  if (g_recording || QStandardPaths::isTestModeEnabled()) {
    recorded().append(url);
    return true;
  }
  return QDesktopServices::openUrl(url);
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
}

}  // namespace korvale
