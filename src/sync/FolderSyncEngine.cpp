#include "sync/FolderSyncEngine.h"

#include <QElapsedTimer>
#include <QSet>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/HeapPolicy.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/SyncContentComparison.h"
#include "sync/SyncError.h"
#include "sync/SyncExecution.h"
#include "sync/SyncPlanner.h"

namespace korvale {

namespace {

// Texts of a scan reach the panel at most this often: a tree of 100,000 items would otherwise
// queue 100,000 redraws.
constexpr qint64 kScanMessageIntervalMs = 50;
// Scans of both sides together this big give their freed pages back once the plan is made.
constexpr size_t kItemsWorthReleasing = 100000;

QSet<QUuid>& runningProfiles() {
  static QSet<QUuid> running;
  return running;
}

// What a run writes back. The scheduler's run writes only the run's date onto the profile as
// stored now; a panel's run stores the panel's profile, keeping the schedule as stored. Neither
// brings back a profile deleted during the run.
void stampProfile(const FolderSyncProfile& profile, const QDateTime& now, bool datesOnly, bool wasStored) {
  FolderSyncProfileStore& store = FolderSyncProfileStore::shared();
  std::optional<FolderSyncProfile> stored = store.profile(profile.id);
  if (!stored && (wasStored || datesOnly)) return;
  FolderSyncProfile updated = datesOnly ? *stored : profile;
  if (!datesOnly && stored) updated.schedule = stored->schedule;
  updated.lastRunDate = now;
  store.upsert(updated);
}

}  // namespace

// Reports of a worker, delivered to the engine on the main thread in batches.
struct FolderSyncEngine::Mailbox : std::enable_shared_from_this<FolderSyncEngine::Mailbox> {
  // The mode and rules a scan plans with: those of the profile when both scans have ended.
  struct PlanSettings {
    std::mutex mutex;
    SyncMode mode;
    SyncRules rules;
  };

  QPointer<FolderSyncEngine> engine;
  std::shared_ptr<PlanSettings> settings;

  std::mutex mutex;
  bool queued = false;
  std::vector<std::pair<int, SyncEntryStatus>> statuses;
  std::optional<QString> scanMessage;
  std::optional<QString> transferName;
  std::optional<double> transferProgress;
  std::optional<double> progress;

  static constexpr int kReportIntervalMs = 25;

  template <class Change>
  void post(Change change) {
    std::lock_guard lock(mutex);
    change();
    if (queued) return;
    queued = true;
    // Reports gather for a moment: a run of small files would otherwise wake the main thread (and
    // contend for this lock) once per file, slowing the copies it reports on.
    runOnMainAfter(kReportIntervalMs, [self = shared_from_this()] {
      if (FolderSyncEngine* target = self->engine; target && target->mailbox_ == self) target->applyReports();
    });
  }
};

FolderSyncEngine::FolderSyncEngine(const FolderSyncProfile& profile, QObject* parent)
    : QObject(parent), profile_(profile) {}

FolderSyncEngine::~FolderSyncEngine() {
  if (mailbox_) mailbox_->engine = nullptr;
  if (!holdsRun_) return;
  if (job_ && phase_.is(SyncPhase::Kind::syncing)) {
    // The run goes on without its panel: its end still writes the run's date and frees the profile.
    const FolderSyncProfile profile = profile_;
    const bool datesOnly = unattended_;
    const bool wasStored = wasStored_;
    QObject::connect(job_.get(), &Job::finished, job_.get(), [profile, datesOnly, wasStored] {
      stampProfile(profile, QDateTime::currentDateTimeUtc(), datesOnly, wasStored);
      runningProfiles().remove(profile.id);
    });
    return;
  }
  runningProfiles().remove(profile_.id);
}

bool FolderSyncEngine::isRunning(const QUuid& profileID) {
  return runningProfiles().contains(profileID);
}

bool FolderSyncEngine::isAnyRunning() {
  return !runningProfiles().isEmpty();
}

bool FolderSyncEngine::claimRun() {
  if (holdsRun_) return true;
  if (runningProfiles().contains(profile_.id)) return false;
  runningProfiles().insert(profile_.id);
  holdsRun_ = true;
  return true;
}

void FolderSyncEngine::releaseRun() {
  if (!holdsRun_) return;
  holdsRun_ = false;
  runningProfiles().remove(profile_.id);
}

void FolderSyncEngine::setProfile(const FolderSyncProfile& profile) {
  profile_ = profile;
  if (mailbox_ && mailbox_->settings) {
    std::lock_guard lock(mailbox_->settings->mutex);
    mailbox_->settings->mode = profile.mode;
    mailbox_->settings->rules = profile.rules;
  }
  Q_EMIT profileChanged();
  if (phase_.is(SyncPhase::Kind::scanning) || phase_.is(SyncPhase::Kind::syncing)) return;
  planNote_.clear();
  setEntries({});
  setPhase(SyncPhase{});
}

void FolderSyncEngine::setPhase(const SyncPhase& phase) {
  if (phase_ == phase) return;
  phase_ = phase;
  Q_EMIT phaseChanged();
}

void FolderSyncEngine::setEntries(std::vector<SyncEntry> entries) {
  if (entries.empty() && entries_.empty()) return;
  entries_ = std::move(entries);
  Q_EMIT entriesReset();
}

void FolderSyncEngine::setBusy(const JobPtr& job) {
  const bool was = isBusy();
  job_ = job;
  if (was != isBusy()) Q_EMIT busyChanged(isBusy());
}

bool FolderSyncEngine::setEntryAction(int index, SyncAction action) {
  if (!phase_.is(SyncPhase::Kind::preview) || index < 0 || index >= static_cast<int>(entries_.size())) return false;
  SyncEntry& entry = entries_[static_cast<size_t>(index)];
  if (entry.action == action) return false;
  entry.action = action;
  Q_EMIT entriesChanged(index, index);
  return true;
}

void FolderSyncEngine::scan() {
  if (phase_.is(SyncPhase::Kind::scanning) || phase_.is(SyncPhase::Kind::syncing) || isBusy()) return;
  isCancelled_ = false;
  planNote_.clear();
  setEntries({});
  progress_ = 0;
  scanProgressMessage_.clear();
  Q_EMIT progressChanged();
  Q_EMIT scanProgressMessageChanged();
  setPhase(SyncPhase{SyncPhase::Kind::scanning, {}});
  leftFS_.reset();
  rightFS_.reset();

  if (std::optional<Error> overlap = SyncPlanner::checkSeparate(profile_.leftEndpoint, profile_.rightEndpoint))
    return setPhase(SyncPhase::failed(overlap->message));
  auto leftMade = SyncPlanner::makeFileSystem(profile_.leftEndpoint);
  if (const Error* error = std::get_if<Error>(&leftMade)) return setPhase(SyncPhase::failed(error->message));
  auto rightMade = SyncPlanner::makeFileSystem(profile_.rightEndpoint);
  if (const Error* error = std::get_if<Error>(&rightMade)) return setPhase(SyncPhase::failed(error->message));
  SyncFileSystemPtr left = std::get<SyncFileSystemPtr>(leftMade);
  SyncFileSystemPtr right = std::get<SyncFileSystemPtr>(rightMade);

  const quint64 generation = ++generation_;
  auto mailbox = std::make_shared<Mailbox>();
  mailbox->engine = this;
  mailbox->settings = std::make_shared<Mailbox::PlanSettings>();
  mailbox->settings->mode = profile_.mode;
  mailbox->settings->rules = profile_.rules;
  mailbox_ = mailbox;
  const JobPtr job = Job::create(QStringLiteral("Scanning"));
  auto plan = std::make_shared<std::vector<SyncEntry>>();
  auto documents = std::make_shared<int>(0);
  connect(job.get(), &Job::finished, this, [this, generation, plan, documents, left, right](const JobResult& result) {
    finishScan(generation, result, std::move(*plan), *documents, left, right);
  });
  setBusy(job);

  const FolderSyncProfile profile = profile_;
  runInBackground([job, left, right, mailbox, plan, documents, profile] {
    const auto messages = [mailbox](const QString& prefix) {
      auto timer = std::make_shared<QElapsedTimer>();
      return [mailbox, prefix, timer](const QString& path) {
        if (timer->isValid() && timer->elapsed() < kScanMessageIntervalMs) return;
        timer->start();
        mailbox->post([&] { mailbox->scanMessage = prefix + path; });
      };
    };
    // The two sides are read at the same time: a slow server does not add its time to the disk's.
    // The right side gets a thread of its own (not the pool's: this worker waits for it).
    auto rightStop = std::make_shared<std::atomic<bool>>(false);
    SyncFileSystem::ScanResult rightScan = SyncScan();
    std::thread rightThread([&rightScan, job, right, rightStop, progress = messages(QStringLiteral("\u2192 "))] {
      rightScan = right->scan(progress, [job, rightStop] { return job->isCancelled() || *rightStop; });
    });
    SyncFileSystem::ScanResult leftScan =
        left->scan(messages(QStringLiteral("\u2190 ")), [job] { return job->isCancelled(); });
    JobResult result;
    if (const Error* error = std::get_if<Error>(&leftScan)) {
      *rightStop = true;
      rightThread.join();
      result.errors.push_back(*error);
      return job->finish(std::move(result));
    }
    rightThread.join();
    if (const Error* error = std::get_if<Error>(&rightScan)) {
      result.errors.push_back(*error);
      return job->finish(std::move(result));
    }
    if (job->isCancelled()) return job->finish(std::move(result));
    SyncMode mode;
    SyncRules rules;
    {
      std::lock_guard lock(mailbox->settings->mutex);
      mode = mailbox->settings->mode;
      rules = mailbox->settings->rules;
    }
    // A side that ignores letter case holds one item where the other may spell its name otherwise:
    // the two must be one entry, or a mirror would copy "Report.txt" beside "report.txt" (the
    // drive renaming it "Report (1).txt") and then delete "report.txt".
    if (left->namesIgnoreCase() || right->namesIgnoreCase()) {
      std::get<SyncScan>(leftScan).ignoreCase();
      std::get<SyncScan>(rightScan).ignoreCase();
    }
    FolderSyncProfile current = profile;
    current.mode = mode;
    if (std::optional<Error> empty =
            SyncPlanner::checkMirrorSource(std::get<SyncScan>(leftScan), std::get<SyncScan>(rightScan), current)) {
      result.errors.push_back(*empty);
      return job->finish(std::move(result));
    }
    *plan = SyncPlanner::plan(std::get<SyncScan>(leftScan), std::get<SyncScan>(rightScan), mode, rules,
                              left->localRoot() && right->localRoot(), documents.get());
    if (rules.useChecksum)
      SyncContentComparison::apply(
          *plan, mode, *left, *right, [job] { return job->isCancelled(); },
          messages(QStringLiteral("Comparing contents: ")));
    job->finish(std::move(result));
    // The scans' paths lay in the heap among those the plan keeps: the pages they free go back,
    // or a scan of two million items left some 170 MB resident beside a plan it no longer needs.
    // A small scan's few pages are not worth a walk of every heap.
    const size_t items = std::get<SyncScan>(leftScan).size() + std::get<SyncScan>(rightScan).size();
    leftScan = SyncScan();
    rightScan = SyncScan();
    if (items >= kItemsWorthReleasing) HeapPolicy::releaseFreePages();
  });
}

void FolderSyncEngine::finishScan(quint64 generation, const JobResult& result, std::vector<SyncEntry> plan,
                                  int documentsLeftOut, SyncFileSystemPtr left, SyncFileSystemPtr right) {
  if (generation != generation_) return;
  applyReports();
  setBusy(nullptr);
  if (!result.errors.empty()) {
    setPhase(SyncPhase::failed(result.errors.front().message));
    return endUnattended();
  }
  if (isCancelled_ || result.cancelled) return endUnattended();
  leftFS_ = std::move(left);
  rightFS_ = std::move(right);
  // Google Docs and Forms, OneNote notebooks, Paper documents: each lives only on its drive.
  planNote_ = documentsLeftOut == 0 ? QString()
              : documentsLeftOut == 1
                  ? QStringLiteral(
                        "1 drive document without file content is not synced: such a document lives only on its "
                        "drive, which opens it.")
                  : QStringLiteral(
                        "%1 drive documents without file content are not synced: such documents live only on their "
                        "drive, which opens them.")
                        .arg(documentsLeftOut);
  setEntries(std::move(plan));
  scanProgressMessage_.clear();
  Q_EMIT scanProgressMessageChanged();
  setPhase(SyncPhase{SyncPhase::Kind::preview, {}});
  if (!unattended_) return;
  startSync();
  if (!phase_.is(SyncPhase::Kind::syncing)) endUnattended();
}

void FolderSyncEngine::startSync() {
  if (!phase_.is(SyncPhase::Kind::preview) || isBusy()) return;
  const bool hasWork =
      std::any_of(entries_.begin(), entries_.end(), [](const SyncEntry& e) { return e.action != SyncAction::skip; });
  if (!hasWork) return setPhase(SyncPhase{SyncPhase::Kind::completed, {}});
  if (!claimRun()) return setPhase(SyncPhase::failed(SyncError::alreadyRunning(profile_.name).message));
  // The sides must still be there: a connection removed or an account signed out since the scan.
  for (const SyncEndpoint* endpoint : {&profile_.leftEndpoint, &profile_.rightEndpoint}) {
    auto made = SyncPlanner::makeFileSystem(*endpoint);
    if (const Error* error = std::get_if<Error>(&made)) {
      if (!unattended_) releaseRun();
      return setPhase(SyncPhase::failed(error->message));
    }
  }

  isCancelled_ = false;
  progress_ = 0;
  Q_EMIT progressChanged();
  setPhase(SyncPhase{SyncPhase::Kind::syncing, {}});
  wasStored_ = FolderSyncProfileStore::shared().profile(profile_.id).has_value();
  const quint64 generation = ++generation_;
  auto mailbox = std::make_shared<Mailbox>();
  mailbox->engine = this;
  mailbox_ = mailbox;
  auto execution = std::make_shared<SyncExecution>(leftFS_, rightFS_, entries_);
  const JobPtr job = Job::create(QStringLiteral("Syncing"), static_cast<qint64>(execution->order().size()));
  connect(job.get(), &Job::finished, this, [this, generation](const JobResult&) { finishRun(generation); });
  setBusy(job);

  runInBackground([job, execution, mailbox] {
    SyncExecution::Observer observer;
    observer.entryStarted = [&mailbox](int index, const QString& name) {
      mailbox->post([&] {
        mailbox->statuses.emplace_back(index, SyncEntryStatus{SyncEntryStatus::Kind::inProgress, {}});
        mailbox->transferName = name;
        mailbox->transferProgress = 0.0;
      });
    };
    observer.transferProgress = [&mailbox](double fraction) {
      mailbox->post([&] { mailbox->transferProgress = fraction; });
    };
    observer.entryFinished = [&mailbox](int index, const SyncEntryStatus& status, double progress) {
      mailbox->post([&] {
        mailbox->statuses.emplace_back(index, status);
        mailbox->progress = progress;
      });
    };
    execution->run([job] { return job->isCancelled(); }, observer);
    job->finish({});
  });
}

void FolderSyncEngine::finishRun(quint64 generation) {
  if (generation != generation_) return;
  applyReports();
  setBusy(nullptr);
  currentTransferName_.clear();
  currentTransferProgress_ = 0;
  Q_EMIT progressChanged();
  bool changed = false;
  for (SyncEntry& entry : entries_) {
    if (entry.action != SyncAction::skip) continue;
    entry.setStatus(SyncEntryStatus{SyncEntryStatus::Kind::skipped, {}});
    changed = true;
  }
  if (changed) Q_EMIT entriesChanged(0, static_cast<int>(entries_.size()) - 1);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  stampProfile(profile_, now, unattended_, wasStored_);
  profile_.lastRunDate = now;
  Q_EMIT profileChanged();
  releaseRun();
  setPhase(SyncPhase{SyncPhase::Kind::completed, {}});
  endUnattended();
}

void FolderSyncEngine::cancel() {
  isCancelled_ = true;
  if (phase_.is(SyncPhase::Kind::scanning) || phase_.is(SyncPhase::Kind::syncing)) setPhase(SyncPhase{});
  currentTransferName_.clear();
  currentTransferProgress_ = 0;
  Q_EMIT progressChanged();
  if (job_) job_->cancel();
}

void FolderSyncEngine::applyReports() {
  const std::shared_ptr<Mailbox> mailbox = mailbox_;
  if (!mailbox) return;
  std::vector<std::pair<int, SyncEntryStatus>> statuses;
  std::optional<QString> scanMessage, transferName;
  std::optional<double> transferProgress, progress;
  {
    std::lock_guard lock(mailbox->mutex);
    mailbox->queued = false;
    statuses.swap(mailbox->statuses);
    scanMessage = std::exchange(mailbox->scanMessage, std::nullopt);
    transferName = std::exchange(mailbox->transferName, std::nullopt);
    transferProgress = std::exchange(mailbox->transferProgress, std::nullopt);
    progress = std::exchange(mailbox->progress, std::nullopt);
  }
  if (scanMessage && phase_.is(SyncPhase::Kind::scanning)) {
    scanProgressMessage_ = *scanMessage;
    Q_EMIT scanProgressMessageChanged();
  }
  int first = -1, last = -1;
  for (const auto& [index, status] : statuses) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) continue;
    entries_[static_cast<size_t>(index)].setStatus(status);
    first = first < 0 ? index : std::min(first, index);
    last = std::max(last, index);
  }
  if (first >= 0) Q_EMIT entriesChanged(first, last);
  // After a cancel the panel shows no transfer, though the entry in flight still reports.
  const bool showsTransfer = !isCancelled_;
  bool moved = false;
  if (transferName && showsTransfer) currentTransferName_ = *transferName, moved = true;
  if (transferProgress && showsTransfer) currentTransferProgress_ = *transferProgress, moved = true;
  if (progress) progress_ = *progress, moved = true;
  if (moved) Q_EMIT progressChanged();
}

void FolderSyncEngine::runUnattended(std::function<void()> done) {
  unattended_ = true;
  unattendedDone_ = std::move(done);
  if (!claimRun()) {
    setPhase(SyncPhase::failed(SyncError::alreadyRunning(profile_.name).message));
    return endUnattended();
  }
  scan();
  if (!phase_.is(SyncPhase::Kind::scanning)) endUnattended();
}

void FolderSyncEngine::endUnattended() {
  if (!unattended_) return;
  unattended_ = false;
  releaseRun();
  if (std::function<void()> done = std::exchange(unattendedDone_, {})) runOnMain(std::move(done));
}

}  // namespace korvale

#include "moc_FolderSyncEngine.cpp"
