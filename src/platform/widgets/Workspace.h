// The desktop's workspace services: opening URLs in their default application and the icon the
// desktop shows for a file. Main thread only.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace korvale {

class Workspace {
 public:
  // Opens the URL with the desktop's default handler (xdg-open). Answers whether it was handed on.
  // In tests (QStandardPaths test mode, or after startRecordingForTesting) nothing is launched: the
  // URL is recorded and the call answers true.
  static bool openUrl(const QUrl& url);

  // Shows the item selected in the desktop's file manager (org.freedesktop.FileManager1), or opens
  // its folder where no file manager offers that. Recorded like openUrl in tests.
  static bool revealItem(const QUrl& url);

  // The desktop's icon for a file or folder at its path.
  static QIcon iconForFile(const QString& path);

  // Asks the desktop's file manager (org.freedesktop.FileManager1 on the session bus) to show the
  // items selected in a folder window, or their properties window. The completion tells whether a
  // file manager took the request. In tests the call is recorded instead ("ShowItems <url>",
  // "ShowItemProperties <url>") and succeeds.
  static void showItems(const QList<QUrl>& urls, std::function<void(bool handled)> completion = {});
  static void showItemProperties(const QList<QUrl>& urls, std::function<void(bool handled)> completion = {});
  static QStringList recordedFileManagerCallsForTesting();
  // Tests: send the file manager calls to this named bus connection (a private bus with a mocked
  // service) instead of recording them; an empty name records again.
  static void setFileManagerBusForTesting(const QString& connectionName);

  static void startRecordingForTesting();
  static QList<QUrl> recordedUrlsForTesting();
  static void clearRecordedUrlsForTesting();
};

}  // namespace korvale
