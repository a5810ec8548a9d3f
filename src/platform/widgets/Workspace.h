// The desktop's workspace services: opening URLs in their default application and the icon the
// desktop shows for a file. Main thread only.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "platform/DesktopEntry.h"

class QWidget;

namespace korvale {

class Workspace {
 public:
  // Opens the URL with the desktop's default handler (xdg-open). Answers whether it was handed on.
  // In tests (QStandardPaths test mode, or after startRecordingForTesting) nothing is launched: the
  // URL is recorded and the call answers true.
  static bool openUrl(const QUrl& url);

  // The MIME type the desktop picks an application by: the file's type for a local file, and
  // "x-scheme-handler/<scheme>" for any other URL ("x-scheme-handler/mailto").
  static QString handlerTypeFor(const QUrl& url);

  // Whether an installed application declares that it opens the URL (its handler type, or a type
  // the file's type inherits from), as the freedesktop desktop entries and mimeapps.list files of
  // $XDG_DATA_HOME, $XDG_DATA_DIRS and $XDG_CONFIG_HOME say. xdg-open starts without complaint even
  // when nothing can open the URL, so this is asked first, also in tests.
  static bool hasApplicationFor(const QUrl& url);

  // Opens a file in its default application, or tells the user in an alert (a sheet on `window`)
  // that no application opens files of its type or that the application could not be started,
  // naming the file by `displayName` when given (a copy's own name means nothing to the user).
  // Answers whether the file was handed on.
  static bool openFile(const QUrl& url, QWidget* window, const QString& displayName = {});

  // Opens a file fetched from a server or a cloud drive, as a document only: nothing from outside
  // is ever run. A desktop entry, a script or a program (by its MIME type, or by an execute bit)
  // opens in the application for plain text when it is text, and is not opened at all otherwise;
  // then an alert over `window` tells the user why, naming the file by `displayName` (the name
  // the user knows it by; the local file's own name when empty). Any other file opens as openFile
  // opens it. Answers whether the file was handed to an application.
  static bool openFetchedFile(const QString& path, QWidget* window, const QString& displayName = {});
  // Whether a file would be run rather than read if the desktop opened it as it is.
  static bool isProgram(const QString& path);

  // Shows the item selected in the desktop's file manager (org.freedesktop.FileManager1), or opens
  // its folder where no file manager offers that. Recorded like openUrl in tests.
  static bool revealItem(const QUrl& url);

  // The desktop's icon for a file or folder at its path.
  static QIcon iconForFile(const QString& path);

  // Asks the desktop's file manager (org.freedesktop.FileManager1 on the session bus) to show the
  // items selected in a folder window. The completion tells whether a file manager took the request.
  // In tests the call is recorded instead ("ShowItems <url>") and succeeds.
  static void showItems(const QList<QUrl>& urls, std::function<void(bool handled)> completion = {});

  // Asks the desktop's file manager to open the properties window of the local item at `path`. The
  // path travels as a file URI argument of the D-Bus call, never through a shell. When no file manager
  // takes the request (none installed, or it refuses the item), an alert over `window` says so; the
  // completion then gets false. In tests the call is recorded ("ShowItemProperties <url>") unless
  // a bus was set with setFileManagerBusForTesting.
  static void showItemProperties(const QString& path, QWidget* window,
                                 std::function<void(bool handled)> completion = {});

  // Opens the local file with the application of the desktop entry: its Exec line with the field
  // codes expanded, started as an argument list (never through a shell), detached, in the entry's
  // working folder or the file's. An entry meant for a terminal runs inside `terminalProgram`
  // (x-terminal-emulator when empty). Answers whether the program started.
  static bool openFileWithApplication(const QString& filePath, const DesktopEntry& application,
                                      const QString& terminalProgram = {});
  // Starts the terminal program (x-terminal-emulator when empty) in the folder. Answers whether it started.
  static bool openTerminal(const QString& folder, const QString& terminalProgram = {});

  // What was started (or, in tests, would have been): the argument list and the working folder.
  struct Launch {
    QStringList command;
    QString workingDirectory;
  };
  static QList<Launch> recordedLaunchesForTesting();
  // Tests: start programs for real even in test mode, to see what reaches them.
  static void setLaunchingForTesting(bool launch);

  static QStringList recordedFileManagerCallsForTesting();
  // Tests: send the file manager calls to this named bus connection (a private bus with a mocked
  // service) instead of recording them; an empty name records again.
  static void setFileManagerBusForTesting(const QString& connectionName);

  static void startRecordingForTesting();
  static QList<QUrl> recordedUrlsForTesting();
  static void clearRecordedUrlsForTesting();
};

}  // namespace korvale
