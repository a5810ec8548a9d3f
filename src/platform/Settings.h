// Every user setting Korvale keeps: its key in the defaults file and its value when nothing usable
// is stored, named here once. Read and write them through these helpers, never by key text. A
// stored value of another type than the setting's counts as absent (the default).
//
// Only the shell and the user-interface layers read settings; files/ and the lower layers take
// what they need as parameters.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvale::Settings {

template <typename T>
struct Key {
  QString name;
  T defaultValue;
};

// Whether entries whose names start with a dot are listed.
inline const Key<bool> showHiddenFiles{QStringLiteral("ShowHiddenFiles"), false};
// The user has read the warning before hidden files show, and went on: it is not asked again.
inline const Key<bool> hiddenFilesWarningAccepted{QStringLiteral("HiddenFilesWarningAccepted"), false};
// The three toggles of a tab's navigation bar, restored in every new tab.
inline const Key<bool> isDualPaneActive{QStringLiteral("IsDualPaneActive"), false};
inline const Key<bool> isQuicklookActive{QStringLiteral("IsQuicklookActive"), false};
// Read leniently: a stored number counts (non-zero = true), any other type is the default.
inline const Key<bool> isTransferBarEnabled{QStringLiteral("IsTransferBarEnabled"), true};
// The welcome window has been completed once.
inline const Key<bool> hasCompletedFirstRunSetup{QStringLiteral("hasCompletedFirstRunSetup"), false};
// The window theme's stored text ("solid" or "glass").
inline const Key<QString> appTheme{QStringLiteral("com.korvale.appearance.theme"), QString()};
// The version whose "What's New" the user has seen.
inline const Key<QString> lastSeenVersion{QStringLiteral("com.velmorath.korvale.lastSeenVersion"), QString()};
// The first main window's frame (MainWindow's saved geometry).
inline const Key<QByteArray> mainWindowFrame{QStringLiteral("KorvaleMainWindow"), QByteArray()};
// The column layout of the panes' lists (QHeaderView's saved state).
inline const Key<QByteArray> detailOutlineViewSettings{QStringLiteral("DetailOutlineViewSettings"), QByteArray()};
// The saved server connections (JSON data).
inline const Key<QByteArray> remoteConnections{QStringLiteral("RemoteConnections_v1"), QByteArray()};
// What Delete and Forward Delete do in a pane: 1 goes back one history step, anything else deletes.
inline const Key<int> deleteKeyBehavior{QStringLiteral("DeleteKeyBehavior"), 0};
// The terminal program "Open in Terminal" and "Open SSH Terminal" start (a name on PATH or a path);
// empty for the system's x-terminal-emulator.
inline const Key<QString> terminalApplication{QStringLiteral("TerminalApplication"), QString()};
// The pinned folders of Quick Access, in sidebar order, and whether they have been seeded once.
inline const Key<QStringList> quickAccessPaths{QStringLiteral("QuickAccessPaths"), QStringList()};
inline const Key<bool> quickAccessInitialized{QStringLiteral("QuickAccessInitialized"), false};
// The pinned folders of older versions: read once when Quick Access is seeded, never written.
inline const Key<QStringList> pinnedFolders{QStringLiteral("PinnedFolders"), QStringList()};
// Whether changing a special folder (the home folder, Desktop, Documents, ...) asks first; only a
// stored false turns the question off.
inline const Key<bool> specialFolderWarningsEnabled{QStringLiteral("SpecialFolderWarningsEnabled"), true};
// The OAuth client of each cloud service, as the user registered it with the service (the sign-in
// and every token refresh send it). Empty: that service cannot be signed in to.
inline const Key<QString> googleDriveClientID{QStringLiteral("GoogleDriveClientID"), QString()};
inline const Key<QString> oneDriveClientID{QStringLiteral("OneDriveClientID"), QString()};
inline const Key<QString> dropboxAppKey{QStringLiteral("DropboxAppKey"), QString()};
// Google gives an installed application a client secret that is no secret (it ships with the
// application) and wants it with every code exchange and refresh.
inline const Key<QString> googleDriveClientSecret{QStringLiteral("GoogleDriveClientSecret"), QString()};
// Dropbox accepts only a redirect address registered with it, port included: the loopback port of
// its sign-in is chosen once (0 until then) and kept, so that the registered address stays right.
inline const Key<int> dropboxRedirectPort{QStringLiteral("DropboxRedirectPort"), 0};

bool value(const Key<bool>& key);
// The lenient reading described at isTransferBarEnabled.
bool convertibleValue(const Key<bool>& key);
QString value(const Key<QString>& key);
// The stored text, or nothing when none (or a value of another type) is stored.
std::optional<QString> storedValue(const Key<QString>& key);
QByteArray value(const Key<QByteArray>& key);
std::optional<QByteArray> storedValue(const Key<QByteArray>& key);
// A stored number that is not a whole number counts as absent.
int value(const Key<int>& key);
// The stored list, or nothing when none is stored or the value is not a list of strings only.
std::optional<QStringList> storedValue(const Key<QStringList>& key);

void setValue(const Key<bool>& key, bool value);
void setValue(const Key<QString>& key, const QString& value);
void setValue(const Key<QByteArray>& key, const QByteArray& value);
void setValue(const Key<int>& key, int value);
// A stored value that is not a list of strings is first kept aside under the key's name followed
// by ".corrupt-" and the time, so that replacing it loses nothing the user could recover.
void setValue(const Key<QStringList>& key, const QStringList& value);

// The one most read: whether hidden files are shown.
inline bool showsHiddenFiles() {
  return value(showHiddenFiles);
}

}  // namespace korvale::Settings
