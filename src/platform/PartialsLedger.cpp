#include "platform/PartialsLedger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/NativeFileSystem.h"
#include "platform/TempFolder.h"

namespace korvale {

namespace {

namespace nfs = NativeFileSystem;

// When this run began, by the clock that stamps files (the coarse real-time clock), taken as the
// program is loaded: what changed last before this was written by an earlier run.
timespec startOfRun() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}
const timespec kStartOfRun = startOfRun();

bool isBefore(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The file system the folder lies on: its own, or, while it is not made yet, that of the nearest
// folder above it, where it will be made. nullopt when not even "/" answers.
std::optional<dev_t> fileSystemOf(QByteArray path) {
  for (;;) {
    struct stat st {};
    if (::stat(path.isEmpty() ? "/" : path.constData(), &st) == 0) return st.st_dev;
    if (path.isEmpty()) return std::nullopt;
    path.truncate(std::max<qsizetype>(path.lastIndexOf('/'), 0));
  }
}

// A line of the file: the folder, then the prefix and the file system the folder was on (the last
// two missing in lines an earlier version wrote).
struct Recorded {
  QByteArray folder;
  QByteArray prefix;
  std::optional<dev_t> fileSystem;
};

Recorded parse(const QByteArray& key) {
  const QList<QByteArray> fields = key.split(' ');
  Recorded recorded{QByteArray::fromPercentEncoding(fields.value(0)), QByteArray::fromPercentEncoding(fields.value(1)),
                    std::nullopt};
  bool ok = false;
  const qulonglong device = fields.value(2).toULongLong(&ok);
  if (ok) recorded.fileSystem = dev_t(device);
  return recorded;
}

}  // namespace

PartialsLedger::Registration::Registration(Registration&& other) noexcept
    : ledger_(std::exchange(other.ledger_, nullptr)), key_(std::move(other.key_)) {}

PartialsLedger::Registration& PartialsLedger::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    if (ledger_) ledger_->release(key_);
    ledger_ = std::exchange(other.ledger_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

PartialsLedger::Registration::~Registration() {
  if (ledger_) ledger_->release(key_);
}

PartialsLedger& PartialsLedger::shared() {
  static PartialsLedger ledger{QString()};
  return ledger;
}

QString PartialsLedger::filePath() const {
  if (!filePath_.isEmpty()) return filePath_;
  // Beside the private temporary folder, not in it: nothing there is kept from one run to the next.
  const std::optional<QString> temporary = TempFolder::path();
  return temporary ? QFileInfo(*temporary).absolutePath() + QStringLiteral("/partial-folders") : QString();
}

PartialsLedger::PartialsLedger(QString filePath) : filePath_(std::move(filePath)) {}

PartialsLedger::Registration PartialsLedger::record(const QByteArray& folder, const QByteArray& prefix,
                                                    std::optional<dev_t> fileSystem) {
  // One folder a line, percent-encoded: a folder's name may hold any byte but "/" and NUL.
  QByteArray key = folder.toPercentEncoding("/") + ' ' + prefix.toPercentEncoding();
  // A folder on a disk that comes and goes (a stick, a share) may be there at the next start as
  // the empty folder it is mounted on: only the file system it was on here may say what is left.
  if (!fileSystem) fileSystem = fileSystemOf(folder);
  if (fileSystem) key += ' ' + QByteArray::number(qulonglong(*fileSystem));
  std::lock_guard lock(mutex_);
  ++live_[key];
  if (!written_.contains(key)) save();
  return Registration(this, key);
}

void PartialsLedger::release(const QByteArray& key) {
  std::lock_guard lock(mutex_);
  auto it = live_.find(key);
  if (it == live_.end()) return;
  if (--it.value() == 0) live_.erase(it);
}

void PartialsLedger::save() {
  const QString path = filePath();
  if (path.isEmpty()) return;
  QSet<QByteArray> keys(live_.keyBegin(), live_.keyEnd());
  keys.unite(unreached_);
  QByteArray text;
  for (const QByteArray& key : std::as_const(keys)) text += key + '\n';
  // Not synced: the ledger must outlive a killed run, and a sync at the start of a copy or a
  // download waited for whatever else the disk was writing.
  if (NativeFileSystem::replaceWhole(QFile::encodeName(path), text, {.synced = false}) != 0) return;
  written_ = std::move(keys);
}

QList<QByteArray> PartialsLedger::load() const {
  const QString path = filePath();
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  QList<QByteArray> keys;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) keys << line;
  return keys;
}

void PartialsLedger::removeLeftovers() {
  const QList<QByteArray> recorded = load();
  QSet<QByteArray> unreached;
  for (const QByteArray& key : recorded) {
    const Recorded entry = parse(key);
    if (!removeStaleItemsIfReachable(entry.folder, entry.prefix, entry.fileSystem)) unreached.insert(key);
  }
  std::lock_guard lock(mutex_);
  // What is still recorded now is this run's own, and the folders this start could not reach; with
  // nothing recorded before nor now, the file has nothing to lose and is not written at every start.
  unreached_ = std::move(unreached);
  if (!recorded.isEmpty() || !live_.isEmpty()) save();
}

bool PartialsLedger::isOurPartialName(const QByteArray& name) {
  // The partial item of a copy or move, the staging folder of a ZIP extraction, a partial download.
  // Not ".korvale_replaced_" nor ".korvale_moving_": those hold the user's own items.
  static const QRegularExpression partialDownload(QStringLiteral("^\\..*\\.korvale-[0-9a-f]{32}\\.part$"),
                                                  QRegularExpression::DotMatchesEverythingOption);
  return name.startsWith(".korvale_partial_") || name.startsWith(".korvale_unzip_") ||
         partialDownload.match(QString::fromLatin1(name)).hasMatch();
}

int PartialsLedger::removeStaleItems(const QByteArray& folder, const QByteArray& prefix) {
  return removeStaleItemsIfReachable(folder, prefix, std::nullopt).value_or(0);
}

std::optional<int> PartialsLedger::removeStaleItemsIfReachable(const QByteArray& folder, const QByteArray& prefix,
                                                               std::optional<dev_t> fileSystem) {
  // Opened without following a link: a folder replaced by a link (or by a file) since is not ours
  // to clean, now or later. Any other failure may pass: a disk that is not mounted now (the folder
  // is missing), a server that does not answer, rights that change back.
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? std::optional<int>(0) : std::nullopt;
  // Reached, but on another file system than the one written to: the folder a disk is mounted on,
  // left empty while the disk is out. What was left on the disk is still there, unseen.
  struct stat reached {};
  if (fileSystem && (::fstat(fd, &reached) != 0 || reached.st_dev != *fileSystem)) {
    ::close(fd);
    return std::nullopt;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return std::nullopt;
  }
  QList<QByteArray> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (prefix.isEmpty() ? !isOurPartialName(name) : name.size() <= prefix.size() || !name.startsWith(prefix)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (isBefore(st.st_ctim, kStartOfRun)) stale << name;
  }
  ::closedir(dir);
  int removed = 0;
  for (const QByteArray& name : stale)
    if (nfs::removeTree(folder + '/' + name, /*makeWritable=*/true) == 0) ++removed;
  return removed;
}

}  // namespace korvale
