#include "compare/SnapshotOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QFile>
#include <QLocale>
#include <algorithm>

#include "platform/BidiText.h"
#include "platform/NativeFileSystem.h"
#include "platform/UserNotifications.h"

namespace korvale {

namespace nfs = NativeFileSystem;

namespace {

// Dots, not colons, between hours and minutes: destinations are often drives formatted for other
// systems, whose file systems refuse ":" in a name.
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH.mm");
constexpr int kStampLength = 16;

QString trimmedPath(const QString& path) {
  QString result = path;
  while (result.size() > 1 && result.endsWith(QLatin1Char('/'))) result.chop(1);
  return result;
}

// The path with every folder that exists resolved (links, ".."), the rest appended as it is.
QByteArray resolvedPath(const QByteArray& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.constData(), resolved)) return QByteArray(resolved);
  const QByteArray parent = nfs::parentPath(path);
  if (parent.isEmpty() || parent == path) return path;
  QByteArray base = resolvedPath(parent);
  if (!base.endsWith('/')) base += '/';
  return base + nfs::lastComponent(path);
}

// Reads "<stamp>)" or "<stamp>) <n>" (n ≥ 2, no leading zero) after the job's prefix.
bool parseSuffix(const QString& rest, QDateTime* taken, int* sequence) {
  if (rest.size() < kStampLength + 1 || rest.at(kStampLength) != QLatin1Char(')')) return false;
  const QString stamp = rest.left(kStampLength);
  const QDateTime time = QDateTime::fromString(stamp, kStampFormat);
  if (!time.isValid() || time.toString(kStampFormat) != stamp) return false;
  const QString tail = rest.mid(kStampLength + 1);
  int number = 1;
  if (!tail.isEmpty()) {
    if (tail.size() < 2 || tail.at(0) != QLatin1Char(' ') || tail.at(1) == QLatin1Char('0')) return false;
    for (qsizetype i = 1; i < tail.size(); ++i)
      if (!tail.at(i).isDigit() || tail.at(i).unicode() > '9') return false;
    bool ok = false;
    number = tail.mid(1).toInt(&ok);
    if (!ok || number < 2) return false;
  }
  *taken = time;
  *sequence = number;
  return true;
}

}  // namespace

namespace SnapshotError {
Error makeInvalidPaths() {
  return Error::make(domain, invalidPaths, QStringLiteral("Please select both a source and a destination folder."));
}
Error makeDestinationInsideSource() {
  return Error::make(domain, destinationInsideSource,
                     QStringLiteral("The backup destination can't be the source folder or a folder inside it."));
}
Error makeCancelled() {
  return Error::make(domain, cancelled, QStringLiteral("The snapshot was cancelled."));
}
}  // namespace SnapshotError

Url SnapshotFolder::url() const {
  return Url::fromLocalFile(NativeFileSystem::decode(path));
}

namespace SnapshotOperations {

QString snapshotName(const QString& sourceName, const QDateTime& localTime, int sequence) {
  QString name = sourceName + QStringLiteral(" (") + localTime.toString(kStampFormat) + QLatin1Char(')');
  if (sequence > 1) name += QLatin1Char(' ') + QString::number(sequence);
  return name;
}

QString sourceName(const FolderSnapshotConfig& config) {
  const QString path = trimmedPath(config.sourcePath);
  if (path == QLatin1String("/")) return path;
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<Error> validate(const FolderSnapshotConfig& config) {
  if (config.sourcePath.isEmpty() || config.destPath.isEmpty()) return SnapshotError::makeInvalidPaths();
  const QByteArray source = resolvedPath(nfs::encode(trimmedPath(config.sourcePath)));
  const QByteArray dest = resolvedPath(nfs::encode(trimmedPath(config.destPath)));
  if (nfs::isSameOrInside(dest, source)) return SnapshotError::makeDestinationInsideSource();
  return std::nullopt;
}

std::vector<SnapshotFolder> listSnapshots(const FolderSnapshotConfig& config) {
  std::vector<SnapshotFolder> result;
  if (config.sourcePath.isEmpty() || config.destPath.isEmpty()) return result;
  const QString prefix = sourceName(config) + QStringLiteral(" (");
  QByteArray folder = nfs::encode(trimmedPath(config.destPath));
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return result;
  if (!folder.endsWith('/')) folder += '/';
  while (const struct dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const QString name = NativeFileSystem::decode(QByteArray(entry->d_name));
    // Undecodable names never match: the text would not give back their bytes.
    if (!name.startsWith(prefix) || nfs::encode(name) != QByteArray(entry->d_name)) continue;
    SnapshotFolder snapshot;
    if (!parseSuffix(name.mid(prefix.size()), &snapshot.taken, &snapshot.sequence)) continue;
    struct stat st {};
    // A link named like a snapshot is not one: it is never followed, listed or deleted.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    snapshot.name = name;
    snapshot.path = folder + entry->d_name;
    result.push_back(std::move(snapshot));
  }
  ::closedir(dir);
  std::sort(result.begin(), result.end(), [](const SnapshotFolder& a, const SnapshotFolder& b) {
    if (a.taken != b.taken) return a.taken > b.taken;
    if (a.sequence != b.sequence) return a.sequence > b.sequence;
    return a.name > b.name;
  });
  return result;
}

int deleteSnapshot(const SnapshotFolder& snapshot) {
  // Our own copy: folders copied read-only are opened up on the way down.
  return nfs::removeTree(snapshot.path, /*makeWritable=*/true);
}

int pruneSnapshots(const FolderSnapshotConfig& config) {
  if (config.maxKeep < 1) return 0;
  const std::vector<SnapshotFolder> snapshots = listSnapshots(config);
  if (snapshots.size() <= static_cast<size_t>(config.maxKeep)) return 0;
  int failed = 0;
  for (size_t i = static_cast<size_t>(config.maxKeep); i < snapshots.size(); ++i)
    if (deleteSnapshot(snapshots[i]) != 0) ++failed;
  return failed;
}

void postSnapshotNotification(const FolderSnapshotConfig& config, bool missed, bool succeeded,
                              const std::optional<QString>& errorText, const QDateTime& now) {
  // The desktop draws the notice: the name goes isolated, its controls shown, so that it reorders
  // none of Korvale's words around it (the notice is plain text, with no markup to say so).
  const QString quotedName = QLatin1Char('"') + BidiText::isolated(config.name) + QLatin1Char('"');
  UserNotification notification;
  if (succeeded && missed) {
    notification.title = QStringLiteral("Missed Snapshot Caught Up");
    notification.body = quotedName + QStringLiteral(" was scheduled while Korvale was closed. ") +
                        QStringLiteral("A snapshot has been created now.");
  } else if (succeeded) {
    notification.title = QStringLiteral("Snapshot Completed");
    notification.body = quotedName + QStringLiteral(" \u2014 new snapshot created successfully.");
  } else {
    notification.title = QStringLiteral("Snapshot Failed");
    notification.body = quotedName + QStringLiteral(": ") +
                        BidiText::shownSentence(errorText.value_or(QStringLiteral("Unknown error.")));
  }
  const double seconds = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;
  notification.identifier = QStringLiteral("korvale.snapshot.") + config.id.toString(QUuid::WithoutBraces).toUpper() +
                            QLatin1Char('.') + QString::number(seconds, 'g', QLocale::FloatingPointShortest);
  UserNotifications::shared().post(notification);
}

}  // namespace SnapshotOperations

}  // namespace korvale
