#include "compare/FolderComparisonEngine.h"

#include <sys/stat.h>

#include <QFile>
#include <QPointer>
#include <QSet>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "compare/ComparisonItemCopy.h"
#include "files/operations/FileOperationError.h"
#include "platform/Dispatch.h"
#include "platform/HeapPolicy.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

namespace nfs = NativeFileSystem;

// One comparison: both sides are scanned at the same time, then merged, on one worker.
struct FolderComparisonEngine::Run {
  std::atomic<bool> dropped{false};  // cancelled, superseded or its folders changed
  Side sides[2];
  QByteArray nativeFolders[2];
};

namespace {

bool datesDiffer(qint64 a, qint64 b) {
  if (a == FolderScanner::kUnknownTime || b == FolderScanner::kUnknownTime) return a != b;
  const qint64 delta = a > b ? a - b : b - a;  // both within ±2^62 ns of 1970: no overflow
  return delta >= FolderComparisonEngine::kDateToleranceNs;
}

// Whether two trees hold the same: the same paths, each of the same kind, files of the same size
// and date. The dates of folders play no part: a folder's date moves whenever an entry inside it is
// added or removed, and a copied folder gets a new one.
bool sameTree(const FolderScanner::Result& l, const FolderScanner::Result& r) {
  if (l.error || r.error || l.cancelled || r.cancelled || l.items.size() != r.items.size()) return false;
  for (size_t k = 0; k < l.items.size(); ++k) {
    const FolderScanner::Item& a = l.items[k];
    const FolderScanner::Item& b = r.items[k];
    if (a.isDirectory != b.isDirectory || l.path(a) != r.path(b)) return false;
    if (!a.isDirectory && (a.size != b.size || datesDiffer(a.modifiedNs, b.modifiedNs))) return false;
  }
  return true;
}

QString folderPath(const Url& folder) {
  QString path = folder.toLocalFile();
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

QByteArray joined(const QByteArray& folder, const QByteArray& relative) {
  return folder.endsWith('/') ? folder + relative : folder + '/' + relative;
}

QString unreadableFolderMessage(const Url& folder, int error) {
  const QString name = QStringLiteral("\u201C") + folder.lastPathComponent() + QStringLiteral("\u201D");
  if (error == ENOENT) return QStringLiteral("The folder ") + name + QStringLiteral(" is no longer there.");
  return QStringLiteral("The folder ") + name + QStringLiteral(" couldn't be read because ") +
         FileOperationError::reason(error) + QLatin1Char('.');
}

}  // namespace

FolderComparisonEngine::FolderComparisonEngine(QObject* parent) : QObject(parent) {}

FolderComparisonEngine::~FolderComparisonEngine() {
  dropRunningComparison();
}

void FolderComparisonEngine::setLeftURL(const std::optional<Url>& url) {
  setFolder(&leftURL_, url, &FolderComparisonEngine::leftURLChanged);
}

void FolderComparisonEngine::setRightURL(const std::optional<Url>& url) {
  setFolder(&rightURL_, url, &FolderComparisonEngine::rightURLChanged);
}

void FolderComparisonEngine::setFolder(std::optional<Url>* slot, const std::optional<Url>& url,
                                       void (FolderComparisonEngine::*changed)()) {
  if (*slot == url) return;
  *slot = url;
  if (run_) isCancelled_ = true;
  dropRunningComparison();
  setEntries({});
  setPhase(ComparisonPhase::idle());
  Q_EMIT(this->*changed)();
}

void FolderComparisonEngine::setIncludeSubfolders(bool include) {
  if (includeSubfolders_ == include) return;
  includeSubfolders_ = include;
  Q_EMIT includeSubfoldersChanged();
}

void FolderComparisonEngine::setFilter(ComparisonFilter filter) {
  if (filter_ == filter) return;
  filter_ = filter;
  Q_EMIT filterChanged();
}

void FolderComparisonEngine::setPhase(const ComparisonPhase& phase) {
  if (phase_ == phase) return;
  phase_ = phase;
  Q_EMIT phaseChanged();
}

void FolderComparisonEngine::setEntries(std::vector<ComparisonEntry> entries) {
  if (entries.empty() && entries_.empty()) return;
  entries_ = std::move(entries);
  Q_EMIT entriesChanged();
}

void FolderComparisonEngine::dropRunningComparison() {
  if (run_) run_->dropped.store(true, std::memory_order_relaxed);
  run_.reset();
}

void FolderComparisonEngine::cancel() {
  isCancelled_ = true;
  dropRunningComparison();
  setPhase(ComparisonPhase::idle());
}

void FolderComparisonEngine::compare() {
  if (!leftURL_ || !rightURL_) return;
  dropRunningComparison();  // an earlier run still going publishes nothing
  isCancelled_ = false;
  setEntries({});
  // Both sides are read on the disk: a server's or a drive's folder has no path there, and would
  // read as a folder that is gone.
  if (!leftURL_->isLocalFile() || !rightURL_->isLocalFile()) {
    setPhase(ComparisonPhase::failed(
        QStringLiteral("Folder Comparison compares folders on this computer; a folder on a server or a cloud drive "
                       "cannot be compared.")));
    return;
  }
  setPhase(ComparisonPhase::scanning());

  auto run = std::make_shared<Run>();
  run_ = run;
  const Url folders[2] = {*leftURL_, *rightURL_};
  const bool subfolders = includeSubfolders_;
  QPointer<FolderComparisonEngine> self(this);
  for (int side = 0; side < 2; ++side) {
    run->sides[side].folder = folders[side];
    run->nativeFolders[side] = nfs::encode(folderPath(folders[side]));
  }
  runInBackground([run, subfolders, self] {
    std::array<FolderScanner::Result, 2> scanned = FolderScanner::scanTogether(
        run->nativeFolders, subfolders, [&run] { return run->dropped.load(std::memory_order_relaxed); });
    if (run->dropped.load(std::memory_order_relaxed)) return;
    // This worker merges too; the main thread only publishes.
    std::optional<QString> failure;
    std::vector<ComparisonEntry> merged;
    for (int s = 0; s < 2; ++s) run->sides[s].scanned = std::move(scanned[s]);
    for (int s = 0; s < 2 && !failure; ++s)
      if (const int error = run->sides[s].scanned.error) failure = unreadableFolderMessage(run->sides[s].folder, error);
    if (!failure)
      merged = merge(std::move(run->sides[0]), std::move(run->sides[1]), subfolders,
                     [&run] { return run->dropped.load(std::memory_order_relaxed); });
    runOnMain([run, self, failure, merged = std::move(merged)]() mutable {
      if (!self || self->run_ != run || run->dropped.load(std::memory_order_relaxed)) return;
      self->run_.reset();
      if (failure) {
        self->setPhase(ComparisonPhase::failed(*failure));
        return;
      }
      self->setEntries(std::move(merged));
      self->setPhase(ComparisonPhase::done());
    });
  });
}

std::vector<ComparisonEntry> FolderComparisonEngine::merge(Side left, Side right, bool withSubfolders,
                                                           const std::function<bool()>& shouldStop) {
  const QByteArray roots[2] = {nfs::encode(folderPath(left.folder)), nfs::encode(folderPath(right.folder))};
  auto listing = std::make_shared<ComparisonListing>();
  listing->folders[0] = std::move(left.folder);
  listing->folders[1] = std::move(right.folder);
  listing->scanned[0] = std::move(left.scanned);
  listing->scanned[1] = std::move(right.scanned);
  const FolderScanner::Result& l = listing->scanned[0];
  const FolderScanner::Result& r = listing->scanned[1];
  const std::shared_ptr<const ComparisonListing> shared = listing;

  // Both lists are sorted by their bytes: one pass in step gives the union in order.
  std::vector<ComparisonEntry> entries;
  entries.reserve(l.items.size() + r.items.size());  // the most the union can hold: never moved
  std::vector<QByteArrayView> paths;                 // of each entry, in the listing's blocks
  paths.reserve(entries.capacity());
  // The union holds at least the larger side's entries: those pages are written in any case, and
  // taken in one call rather than a fault each.
  HeapPolicy::faultIn(entries.data(), std::max(l.items.size(), r.items.size()) * sizeof(ComparisonEntry));
  HeapPolicy::faultIn(paths.data(), std::max(l.items.size(), r.items.size()) * sizeof(QByteArrayView));
  std::vector<size_t> sharedFolders;  // entries that are a folder on both sides
  size_t i = 0, j = 0;
  while (i < l.items.size() || j < r.items.size()) {
    const FolderScanner::Item* li = i < l.items.size() ? &l.items[i] : nullptr;
    const FolderScanner::Item* ri = j < r.items.size() ? &r.items[j] : nullptr;
    if (li && ri) {
      const int c = l.path(*li).compare(r.path(*ri));
      if (c < 0) ri = nullptr;
      if (c > 0) li = nullptr;
    }
    paths.push_back(li ? l.path(*li) : r.path(*ri));
    ComparisonEntry& entry =
        entries.emplace_back(shared, li ? static_cast<int>(i++) : -1, ri ? static_cast<int>(j++) : -1);
    if (li && ri && li->isDirectory && ri->isDirectory) {
      entry.status = ComparisonStatus::identical;  // until their content says otherwise, below
      sharedFolders.push_back(entries.size() - 1);
    } else if (li && ri) {
      entry.status =
          li->isDirectory != ri->isDirectory || li->size != ri->size || datesDiffer(li->modifiedNs, ri->modifiedNs)
              ? ComparisonStatus::different
              : ComparisonStatus::identical;
    } else {
      entry.status = li ? ComparisonStatus::leftOnly : ComparisonStatus::rightOnly;
    }
  }
  if (sharedFolders.empty()) return entries;

  if (withSubfolders) {
    // Every entry below a folder is listed: the folder differs when one of them does.
    QSet<QByteArrayView> changed;
    for (size_t k = 0; k < entries.size(); ++k) {
      if (entries[k].status == ComparisonStatus::identical) continue;
      const QByteArrayView path = paths[k];
      for (qsizetype slash = path.lastIndexOf('/'); slash > 0; slash = path.first(slash).lastIndexOf('/'))
        changed.insert(path.first(slash));
    }
    for (size_t k : sharedFolders)
      if (changed.contains(paths[k])) entries[k].status = ComparisonStatus::different;
    return entries;
  }
  // Only the top level was listed: the two trees of each shared folder are read now.
  for (size_t k : sharedFolders) {
    if (shouldStop && shouldStop()) break;
    const QByteArray relative = paths[k].toByteArray();
    const QByteArray folders[2] = {joined(roots[0], relative), joined(roots[1], relative)};
    const std::array<FolderScanner::Result, 2> trees = FolderScanner::scanTogether(folders, true, shouldStop);
    if (!sameTree(trees[0], trees[1])) entries[k].status = ComparisonStatus::different;
  }
  return entries;
}

std::vector<ComparisonEntry> FolderComparisonEngine::filteredEntries() const {
  if (filter_ == ComparisonFilter::all) return entries_;
  const ComparisonStatus wanted = filter_ == ComparisonFilter::different   ? ComparisonStatus::different
                                  : filter_ == ComparisonFilter::leftOnly  ? ComparisonStatus::leftOnly
                                  : filter_ == ComparisonFilter::rightOnly ? ComparisonStatus::rightOnly
                                                                           : ComparisonStatus::identical;
  std::vector<ComparisonEntry> result;
  for (const ComparisonEntry& entry : entries_)
    if (entry.status == wanted) result.push_back(entry);
  return result;
}

ComparisonStatusCounts FolderComparisonEngine::statusCounts() const {
  ComparisonStatusCounts counts;
  for (const ComparisonEntry& entry : entries_) {
    switch (entry.status) {
      case ComparisonStatus::identical:
        ++counts.identical;
        break;
      case ComparisonStatus::different:
        ++counts.different;
        break;
      case ComparisonStatus::leftOnly:
        ++counts.leftOnly;
        break;
      case ComparisonStatus::rightOnly:
        ++counts.rightOnly;
        break;
    }
  }
  return counts;
}

bool FolderComparisonEngine::isShown(const ComparisonEntry& entry) const {
  for (const ComparisonEntry& shown : entries_)
    if (shown.id == entry.id) return true;
  return false;
}

JobPtr FolderComparisonEngine::copyToRight(const ComparisonEntry& entry) {
  return copyAcross(entry, ComparisonSide::left);
}

JobPtr FolderComparisonEngine::copyToLeft(const ComparisonEntry& entry) {
  return copyAcross(entry, ComparisonSide::right);
}

JobPtr FolderComparisonEngine::copyAcross(const ComparisonEntry& entry, ComparisonSide from) {
  const bool fromLeft = from == ComparisonSide::left;
  const std::optional<Url>& targetFolder = fromLeft ? rightURL_ : leftURL_;
  const std::optional<Url>& sourceFolder = fromLeft ? leftURL_ : rightURL_;
  if (!(fromLeft ? entry.hasLeft() : entry.hasRight()) || !targetFolder || !sourceFolder) return {};
  // A row of a result that is no longer shown was made from other folders.
  if (!isShown(entry)) return {};
  const QByteArray source = joined(nfs::encode(folderPath(*sourceFolder)), entry.nativeRelativePath());
  const QByteArray target = joined(nfs::encode(folderPath(*targetFolder)), entry.nativeRelativePath());
  const JobPtr job = startAction(QStringLiteral("Copying"));
  QPointer<FolderComparisonEngine> self(this);
  const QString actionName = fromLeft ? QStringLiteral("Copy to Right") : QStringLiteral("Copy to Left");
  const FolderScanner::Item* seen = entry.scannedItem(fromLeft ? ComparisonSide::right : ComparisonSide::left);
  const std::optional<FolderScanner::Item> seenTarget = seen ? std::optional<FolderScanner::Item>(*seen) : std::nullopt;
  const QString name = entry.name();
  runInBackground([self, job, source, target, actionName, seenTarget, name] {
    std::optional<Trash::Entry> replaced;
    std::optional<Error> error;
    // The row shows the target as the comparison found it; a file written there since (a newer
    // version, or one that appeared) is not what the user chose to replace.
    struct stat now {};
    if (nfs::entryStat(target, &now) == 0 && !S_ISDIR(now.st_mode) &&
        (!seenTarget || seenTarget->isDirectory || seenTarget->size != static_cast<qint64>(now.st_size) ||
         seenTarget->modifiedNs != static_cast<qint64>(now.st_mtim.tv_sec) * 1000000000LL + now.st_mtim.tv_nsec))
      error = Error::make(FileOperationError::domain, EAGAIN,
                          QStringLiteral("\u201C%1\u201D has changed since the comparison and was not replaced. "
                                         "Compare again to see it as it is now.")
                              .arg(name));
    else
      error = ComparisonItemCopy::copyReplacing(source, target, &replaced);
    runOnMain([self, job, error, replaced, target, actionName] {
      if (self && !error) self->registerUndo(actionName, target, replaced, target);
      finishAction(self, job, error);
    });
  });
  return job;
}

JobPtr FolderComparisonEngine::moveToTrash(const ComparisonEntry& entry, ComparisonSide side) {
  const bool left = side == ComparisonSide::left;
  const std::optional<Url>& folder = left ? leftURL_ : rightURL_;
  if (!(left ? entry.hasLeft() : entry.hasRight()) || !folder || !isShown(entry)) return {};
  const QByteArray path = joined(nfs::encode(folderPath(*folder)), entry.nativeRelativePath());
  const QString name = entry.name();
  const JobPtr job = startAction(QStringLiteral("Moving to Trash"));
  QPointer<FolderComparisonEngine> self(this);
  runInBackground([self, job, path, name] {
    int code = 0;
    const std::optional<Trash::Entry> trashed = Trash::moveToTrash(path, &code);
    std::optional<Error> failure;
    if (!trashed) failure = FileOperationError::make(FileOperationError::Verb::trash, name, code);
    runOnMain([self, job, failure, trashed, path] {
      if (self && trashed) self->registerUndo(QStringLiteral("Move to Trash"), {}, trashed, path);
      finishAction(self, job, failure);
    });
  });
  return job;
}

JobPtr FolderComparisonEngine::startAction(const QString& title) {
  ++actionsInProgress_;
  JobPtr job = Job::create(title, 1);
  // One item, one system call or copy: nothing to stop halfway.
  job->setCancellable(false);
  return job;
}

void FolderComparisonEngine::registerUndo(const QString& actionName, const QByteArray& made,
                                          const std::optional<Trash::Entry>& trashed, const QByteArray& place) {
  if (!undoManager_) return;
  QPointer<FolderComparisonEngine> self(this);
  // Runs on the main thread: both steps are renames within one volume. An item changed or moved
  // meanwhile is left alone (the Trash never restores over an item that took its place).
  // No target: the undo stays good after the panel and its engine have gone.
  const UndoManager::GroupHandle group = undoManager_->beginGroup(actionName);
  undoManager_->registerUndo(group, nullptr, [self, made, trashed, place] {
    if (!made.isEmpty()) Trash::moveToTrash(made);
    if (trashed) Trash::restore(*trashed, place);
    if (self) self->compare();
  });
  undoManager_->endGroup(group);
}

void FolderComparisonEngine::finishAction(QPointer<FolderComparisonEngine> self, const JobPtr& job,
                                          const std::optional<Error>& failure) {
  // The job ends even when the engine went meanwhile: whoever watches it is told.
  JobResult result;
  if (failure) result.errors.push_back(*failure);
  job->finish(std::move(result));
  if (!self) return;
  --self->actionsInProgress_;
  if (failure) Q_EMIT self->actionFailed(failure->message);
  Q_EMIT self->actionFinished();
  self->compare();
}

}  // namespace korvale

#include "moc_FolderComparisonEngine.cpp"
