#include "compare/SnapshotScheduler.h"

#include <QCoreApplication>
#include <algorithm>
#include <vector>

#include "compare/FolderSnapshotConfigStore.h"
#include "compare/SnapshotJob.h"
#include "compare/SnapshotOperations.h"
#include "platform/UserNotifications.h"

namespace korvale {

namespace {
constexpr qint64 kFirstRetrySeconds = 60;
constexpr qint64 kLongestRetrySeconds = 3600;
}  // namespace

// One check: the time it began, whether it is the launch check, and the jobs still to look at.
struct SnapshotScheduler::Check {
  QDateTime now;
  bool isLaunch = false;
  std::vector<QUuid> ids;  // in stored order, as the check found them
  size_t next = 0;
};

SnapshotScheduler& SnapshotScheduler::shared() {
  static QPointer<SnapshotScheduler> instance;
  if (!instance) instance = new SnapshotScheduler(QCoreApplication::instance());
  return *instance;
}

SnapshotScheduler::SnapshotScheduler(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentDateTimeUtc(); }) {}

void SnapshotScheduler::checkAtLaunch() {
  // Nothing to ask permission for here; learning what the notification service shows now spares
  // the first notice the wait.
  UserNotifications::shared().requestAuthorization();
  checkDueConfigs();
}

void SnapshotScheduler::checkDueConfigs() {
  ++checkCount_;
  auto check = std::make_shared<Check>();
  check->now = clock_();
  check->isLaunch = isLaunchCheck;
  isLaunchCheck = false;
  for (const FolderSnapshotConfig& config : FolderSnapshotConfigStore::shared().configs())
    check->ids.push_back(config.id);
  runNext(check);
}

bool SnapshotScheduler::isBackingOff(const FolderSnapshotConfig& config, const QDateTime& now) const {
  const auto it = failures_.constFind(config.id);
  if (it == failures_.constEnd()) return false;
  if (it->sourcePath != config.sourcePath || it->destPath != config.destPath) return false;
  return now < it->retryAfter;
}

void SnapshotScheduler::runNext(const std::shared_ptr<Check>& check) {
  while (check->next < check->ids.size()) {
    // Read again now: an earlier run of this check, or an overlapping check, may have taken a
    // while, and the job may have been run, changed, disabled or removed meanwhile.
    const std::optional<FolderSnapshotConfig> stored =
        FolderSnapshotConfigStore::shared().config(check->ids[check->next++]);
    if (!stored) continue;
    const FolderSnapshotConfig& config = *stored;
    if (!config.scheduleEnabled || config.sourcePath.isEmpty() || config.destPath.isEmpty()) continue;
    if (runningIDs.contains(config.id)) continue;
    if (config.nextRunDate && *config.nextRunDate > check->now) continue;
    if (isBackingOff(config, check->now)) continue;
    const double interval = intervalSeconds(config.scheduleFrequency);
    const bool missed = check->isLaunch && config.nextRunDate &&
                        static_cast<double>(config.nextRunDate->msecsTo(check->now)) / 1000.0 > interval;
    runningIDs.insert(config.id);
    const JobPtr job = startSnapshotJob(config, check->now);
    jobs_.insert(config.id, job);
    connect(job.get(), &Job::finished, this, [this, check, config, missed](const JobResult& result) {
      const JobPtr done = jobs_.take(config.id);  // alive until this handler returns
      finishRun(check, config, missed, result);
      runNext(check);
    });
    return;  // one job at a time: the next is looked at when this one has ended
  }
  Q_EMIT checkFinished();
}

void SnapshotScheduler::finishRun(const std::shared_ptr<Check>& check, const FolderSnapshotConfig& config, bool missed,
                                  const JobResult& result) {
  FolderSnapshotConfigStore& store = FolderSnapshotConfigStore::shared();
  const bool succeeded = result.succeeded() && !result.processed.empty();
  if (succeeded) {
    failures_.remove(config.id);
    // The job as it is stored now, not the copy the check started from: a job removed during the
    // copy stays removed, and one disabled or edited keeps those changes.
    if (std::optional<FolderSnapshotConfig> current = store.config(config.id)) {
      current->lastRunDate = check->now;
      current->nextRunDate =
          check->now.addMSecs(static_cast<qint64>(intervalSeconds(current->scheduleFrequency) * 1000.0));
      store.upsert(*current);
    }
    SnapshotOperations::postSnapshotNotification(config, missed, true, std::nullopt, check->now);
  } else {
    Failure& failure = failures_[config.id];
    if (failure.sourcePath != config.sourcePath || failure.destPath != config.destPath) failure = Failure{};
    ++failure.count;
    failure.sourcePath = config.sourcePath;
    failure.destPath = config.destPath;
    const qint64 longest =
        std::min<qint64>(kLongestRetrySeconds, static_cast<qint64>(intervalSeconds(config.scheduleFrequency)));
    qint64 pause = kFirstRetrySeconds;
    for (int i = 1; i < failure.count && pause < longest; ++i) pause *= 2;
    // A few seconds early, so that a timer tick that comes a little before the minute is not missed.
    failure.retryAfter = check->now.addSecs(std::min(pause, longest) - 5);
    const std::optional<QString> text =
        result.errors.empty() ? std::nullopt : std::optional<QString>(result.errors.front().message);
    SnapshotOperations::postSnapshotNotification(config, missed, false, text, check->now);
  }
  runningIDs.remove(config.id);
  Q_EMIT runFinished(config.id, succeeded);
}

}  // namespace korvale

#include "moc_SnapshotScheduler.cpp"
