#include "platform/widgets/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include "platform/DesktopApplications.h"
#include "platform/widgets/Alert.h"

namespace korvale {
namespace {

bool g_recording = false;
bool g_launchingInTests = false;

QList<Workspace::Launch>& recordedLaunches() {
  static QList<Workspace::Launch> launches;
  return launches;
}

QString terminalOrDefault(const QString& terminalProgram) {
  return terminalProgram.isEmpty() ? QStringLiteral("x-terminal-emulator") : terminalProgram;
}

bool launch(const QStringList& command, const QString& workingDirectory) {
  if (command.isEmpty()) return false;
  const bool testing = g_recording || QStandardPaths::isTestModeEnabled();
  if (testing) recordedLaunches().append({command, workingDirectory});
  if (testing && !g_launchingInTests) return true;
  QProcess process;
  process.setProgram(command.front());
  process.setArguments(command.mid(1));
  process.setWorkingDirectory(workingDirectory);
  // A desktop program has no terminal to read from; it must not take over ours.
  process.setStandardInputFile(QProcess::nullDevice());
  return process.startDetached();
}

QString& testBusName() {
  static QString name;
  return name;
}

bool recordsFileManagerCalls() {
  return testBusName().isEmpty() && (g_recording || QStandardPaths::isTestModeEnabled());
}

QList<QUrl>& recorded() {
  static QList<QUrl> urls;
  return urls;
}

QStringList& recordedCalls() {
  static QStringList calls;
  return calls;
}

void callFileManager(const QString& method, const QList<QUrl>& urls, std::function<void(bool)> completion) {
  if (recordsFileManagerCalls()) {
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
  if (!bus.isConnected()) {
    if (completion) completion(false);
    return;
  }
  // A file manager that is D-Bus activatable may take a few seconds to start; one that never answers
  // must not leave the request pending for the bus's default 25 seconds.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 10000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, completion] {
    const bool handled = !watcher->isError();
    watcher->deleteLater();
    if (completion) completion(handled);
  });
}

// The folders a colon-separated XDG variable lists, or those of its default (itself such a list) when
// it is unset: a desktop session without XDG_DATA_DIRS still has /usr/local/share and /usr/share.
QStringList searchDirs(const char* variable, const QString& fallback) {
  QStringList dirs = qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  if (dirs.isEmpty()) dirs = fallback.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return dirs;
}

QString homeDir(const char* variable, const QString& underHome) {
  const QString dir = qEnvironmentVariable(variable);
  return dir.isEmpty() ? QDir::homePath() + underHome : dir;
}

// The folders that hold desktop entries, the user's first.
QStringList applicationDirs() {
  QStringList dirs{homeDir("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/applications")};
  for (const QString& dir : searchDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
    dirs << dir + QStringLiteral("/applications");
  return dirs;
}

// The values of `key` (a list separated by ";") in `section` of a desktop-entry style file.
QStringList listValues(const QString& path, const QString& section, const QString& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList values;
  bool inSection = false;
  const QString prefix = key + QLatin1Char('=');
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
      continue;
    }
    if (inSection && line.startsWith(prefix))
      values << line.mid(prefix.size()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  }
  return values;
}

// The ids of the desktop entries that some mimeapps.list names for the type (default or added).
QStringList associatedEntries(const QString& type) {
  QStringList lists{homeDir("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/mimeapps.list")};
  for (const QString& dir : searchDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
    lists << dir + QStringLiteral("/mimeapps.list");
  for (const QString& dir : applicationDirs()) lists << dir + QStringLiteral("/mimeapps.list");
  QStringList ids;
  for (const QString& list : lists)
    for (const char* section : {"Default Applications", "Added Associations"})
      ids << listValues(list, QString::fromLatin1(section), type);
  return ids;
}

bool entryExists(const QString& id) {
  for (const QString& dir : applicationDirs())
    if (QFileInfo::exists(dir + QLatin1Char('/') + id)) return true;
  return false;
}

// Whether a desktop entry (a file of its own, or the folder's mimeinfo.cache) declares the type.
bool entryDeclares(const QString& type) {
  for (const QString& dir : applicationDirs()) {
    if (!listValues(dir + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"), type).isEmpty()) return true;
    const QFileInfoList entries =
        QDir(dir).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& entry : entries) {
      const QString path = entry.absoluteFilePath();
      if (listValues(path, QStringLiteral("Desktop Entry"), QStringLiteral("MimeType")).contains(type) &&
          listValues(path, QStringLiteral("Desktop Entry"), QStringLiteral("Hidden")) !=
              QStringList{QStringLiteral("true")})
        return true;
    }
  }
  return false;
}

}  // namespace

QString Workspace::handlerTypeFor(const QUrl& url) {
  if (url.isLocalFile()) return QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
  return QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
}

bool Workspace::hasApplicationFor(const QUrl& url) {
  if (!url.isValid()) return false;
  QStringList types{handlerTypeFor(url)};
  if (url.isLocalFile()) types << QMimeDatabase().mimeTypeForName(types.first()).allAncestors();
  for (const QString& type : types) {
    for (const QString& id : associatedEntries(type))
      if (entryExists(id)) return true;
    if (entryDeclares(type)) return true;
  }
  return false;
}

bool Workspace::openFile(const QUrl& url, QWidget* window, const QString& displayName) {
  const QString name = !displayName.isEmpty() ? displayName
                       : url.isLocalFile()    ? QFileInfo(url.toLocalFile()).fileName()
                                              : url.fileName();
  auto tell = [window](const QString& message, const QString& informative) {
    auto* alert = new Alert(message, informative, {QStringLiteral("OK")}, Alert::Style::Warning);
    alert->beginSheet(window ? window->window() : nullptr, [alert](int) { delete alert; });
  };
  // A link whose item is gone, or a file removed since it was listed: no application is missing,
  // the item is.
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
    tell(QStringLiteral("The File Could Not Be Opened"),
         QFileInfo(url.toLocalFile()).isSymLink()
             ? QStringLiteral("\u201C%1\u201D is a shortcut to an item that no longer exists.").arg(name)
             : QStringLiteral("\u201C%1\u201D no longer exists.").arg(name));
    return false;
  }
  if (!hasApplicationFor(url)) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile());
    tell(QStringLiteral("No Application Found"),
         QStringLiteral("No application is set up to open \u201C%1\u201D (%2). Install one that opens this kind "
                        "of file.")
             .arg(name, type.comment().isEmpty() ? type.name() : type.comment()));
    return false;
  }
  if (!openUrl(url)) {
    tell(QStringLiteral("The File Could Not Be Opened"),
         QStringLiteral("The application for \u201C%1\u201D could not be started.").arg(name));
    return false;
  }
  return true;
}

bool Workspace::isProgram(const QString& path) {
  const QFileInfo info(path);
  // The execute bit alone lets a desktop start a file that it does not know as a program.
  if (info.isFile() && (info.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))) return true;
  // Scripts of every language and the shared-library kind of programs descend from
  // application/x-executable; the others run through a launcher of their own.
  static const char* const kPrograms[] = {
      "application/x-executable",   "application/x-sharedlib",         "application/x-desktop",
      "application/x-shellscript",  "application/x-ms-dos-executable", "application/vnd.microsoft.portable-executable",
      "application/x-msi",          "application/x-ms-shortcut",       "application/x-java-archive",
      "application/vnd.appimage",   "application/x-iso9660-appimage",  "application/x-flatpak",
      "application/vnd.flatpak.ref"};
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  for (const char* program : kPrograms)
    if (type.inherits(QString::fromLatin1(program))) return true;
  return false;
}

bool Workspace::openFetchedFile(const QString& path, QWidget* window, const QString& displayName) {
  if (!isProgram(path)) return openFile(QUrl::fromLocalFile(path), window, displayName);
  const QString name = displayName.isEmpty() ? QFileInfo(path).fileName() : displayName;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  // A script or a desktop entry is text: the user reads and edits it in the text editor, where it
  // cannot run.
  const QMimeType plainText = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain"));
  if (type.inherits(plainText.name())) {
    if (const std::optional<DesktopEntry> editor = DesktopApplications::forMimeType(plainText).defaultApplication)
      if (openFileWithApplication(path, *editor)) return true;
  }
  auto* alert = new Alert(
      QStringLiteral("“%1” Was Not Opened").arg(name),
      QStringLiteral("“%1” (%2) is a program or can run as one, and it comes from a server or a cloud drive. "
                     "Korvale opens such files only as documents and never runs them. Save it and start it yourself "
                     "only if you trust where it comes from.")
          .arg(name, type.comment().isEmpty() ? type.name() : type.comment()),
      {QStringLiteral("OK")}, Alert::Style::Warning);
  alert->beginSheet(window ? window->window() : nullptr, [alert](int) { delete alert; });
  return false;
}

void Workspace::showItems(const QList<QUrl>& urls, std::function<void(bool)> completion) {
  callFileManager(QStringLiteral("ShowItems"), urls, std::move(completion));
}

void Workspace::showItemProperties(const QString& path, QWidget* window, std::function<void(bool)> completion) {
  const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  QPointer<QWidget> alertWindow(window);
  const bool hadWindow = window != nullptr;
  callFileManager(QStringLiteral("ShowItemProperties"), {url},
                  [alertWindow, hadWindow, completion = std::move(completion)](bool handled) {
                    if (!handled) {
                      Alert alert(QStringLiteral("Permission Denied or Action Failed"),
                                  QStringLiteral("Korvale could not open properties. Please make sure a file "
                                                 "manager that can show item properties is installed."),
                                  {QStringLiteral("OK")});
                      // The window may have closed while the bus was asked; the message still matters.
                      alert.runModal(hadWindow && alertWindow ? alertWindow->window() : nullptr);
                    }
                    if (completion) completion(handled);
                  });
}

bool Workspace::openFileWithApplication(const QString& filePath, const DesktopEntry& application,
                                        const QString& terminalProgram) {
  QStringList command = application.commandForFile(filePath);
  if (application.runsInTerminal())
    command = QStringList{terminalOrDefault(terminalProgram), QStringLiteral("-e")} + command;
  QString folder = application.workingDirectory();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QFileInfo(filePath).absolutePath();
  return launch(command, folder);
}

bool Workspace::openTerminal(const QString& folder, const QString& terminalProgram) {
  if (!QFileInfo(folder).isDir()) return false;
  return launch({terminalOrDefault(terminalProgram)}, folder);
}

QList<QStringList> Workspace::mouseSettingsCommands() {
  // The desktop the user runs usually comes first by being the only one installed; where several
  // are, any of them shows the same system-wide mouse settings.
  return {
      {QStringLiteral("gnome-control-center"), QStringLiteral("mouse")},
      {QStringLiteral("systemsettings"), QStringLiteral("kcm_mouse")},
      {QStringLiteral("systemsettings5"), QStringLiteral("kcm_mouse")},
      {QStringLiteral("xfce4-mouse-settings")},
      {QStringLiteral("cinnamon-settings"), QStringLiteral("mouse")},
      {QStringLiteral("mate-mouse-properties")},
      {QStringLiteral("lxqt-config-input")},
      {QStringLiteral("budgie-control-center"), QStringLiteral("mouse")},
  };
}

bool Workspace::openMouseSettings(QWidget* window) {
  for (QStringList command : mouseSettingsCommands()) {
    const QString program = QStandardPaths::findExecutable(command.front());
    if (program.isEmpty()) continue;
    command.front() = program;
    if (launch(command, QDir::homePath())) return true;
    break;
  }
  auto* alert = new Alert(QStringLiteral("Mouse Settings Not Found"),
                          QStringLiteral("Korvale could not open the mouse and touchpad settings of your desktop. "
                                         "Open them from your desktop's settings application."),
                          {QStringLiteral("OK")}, Alert::Style::Informational);
  alert->beginSheet(window ? window->window() : nullptr, [alert](int) { delete alert; });
  return false;
}

QList<Workspace::Launch> Workspace::recordedLaunchesForTesting() {
  return recordedLaunches();
}

void Workspace::setLaunchingForTesting(bool launchInTests) {
  g_launchingInTests = launchInTests;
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
  const QIcon icon = provider.icon(QFileInfo(path));
  // The provider knows files and folders only: a link whose target is gone, a FIFO or a path removed
  // meanwhile would show nothing at all where the user expects at least a document.
  if (!icon.isNull()) return icon;
  return provider.icon(QAbstractFileIconProvider::File);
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
  recordedLaunches().clear();
}

}  // namespace korvale
