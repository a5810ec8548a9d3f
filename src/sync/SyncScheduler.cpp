#include "sync/SyncScheduler.h"

#include <QCoreApplication>

#include "platform/BidiText.h"
#include "platform/UserNotifications.h"
#include "sync/FolderSyncEngine.h"
#include "sync/FolderSyncProfileStore.h"

namespace korvale {

// One check: the time it began and the profiles still to look at, in stored order.
struct SyncScheduler::Check {
  QDateTime now;
  std::vector<QUuid> ids;
  size_t next = 0;
};

SyncScheduler& SyncScheduler::shared() {
  // Parented to the application so that its timer is stopped while the event loop still exists.
  static QPointer<SyncScheduler> instance;
  if (!instance) instance = new SyncScheduler(QCoreApplication::instance());
  return *instance;
}

SyncScheduler::SyncScheduler(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentDateTimeUtc(); }) {}

void SyncScheduler::checkDueProfiles() {
  // Learning what the notification service shows spares the first notice the wait.
  if (checkCount_++ == 0) UserNotifications::shared().requestAuthorization();
  auto check = std::make_shared<Check>();
  check->now = clock_();
  for (const FolderSyncProfile& profile : FolderSyncProfileStore::shared().profiles) check->ids.push_back(profile.id);
  runNext(check);
}

void SyncScheduler::runNext(const std::shared_ptr<Check>& check) {
  while (check->next < check->ids.size()) {
    // Read again now: an earlier run of this check, or an overlapping check, may have taken a
    // while, and the profile may have been run, changed, switched off or deleted meanwhile.
    const std::optional<FolderSyncProfile> stored = FolderSyncProfileStore::shared().profile(check->ids[check->next++]);
    if (!stored || !stored->schedule || !stored->schedule->isEnabled) continue;
    if (runningIDs.contains(stored->id)) continue;
    // Being run from a panel: it stays due, and the next check runs it.
    if (FolderSyncEngine::isRunning(stored->id)) continue;
    if (stored->schedule->nextRunDate && *stored->schedule->nextRunDate > check->now) continue;

    const FolderSyncProfile profile = *stored;
    runningIDs.insert(profile.id);
    auto* engine = new FolderSyncEngine(profile, this);
    engine->runUnattended([this, check, engine, profile] {
      const bool succeeded = engine->phase().is(SyncPhase::Kind::completed);
      int synced = 0;
      bool failedEntries = false;
      for (const SyncEntry& entry : engine->entries()) {
        // Entries that did nothing (conflicts) are no synced items.
        if (entry.statusKind() == SyncEntryStatus::Kind::completed && entry.action != SyncAction::conflict) ++synced;
        if (entry.statusKind() == SyncEntryStatus::Kind::failed) failedEntries = true;
      }
      engine->deleteLater();
      // Only the schedule's dates are written, onto the profile as stored now: a profile deleted
      // during its run stays deleted, and one edited or switched off keeps those changes.
      FolderSyncProfileStore& store = FolderSyncProfileStore::shared();
      if (std::optional<FolderSyncProfile> current = store.profile(profile.id); current && current->schedule) {
        current->schedule->lastRunDate = check->now;
        current->schedule->nextRunDate =
            check->now.addSecs(SyncSchedule::intervalSeconds(current->schedule->frequency));
        store.upsert(*current);
      }
      runningIDs.remove(profile.id);
      const bool success = succeeded && !failedEntries;
      postSyncNotification(profile, success, synced);
      Q_EMIT runFinished(profile.id, success, synced);
      runNext(check);
    });
    return;  // one profile at a time: the next is looked at when this one has ended
  }
  Q_EMIT checkFinished();
}

void SyncScheduler::postSyncNotification(const FolderSyncProfile& profile, bool success, int syncedCount) {
  UserNotification notice;
  notice.identifier = QStringLiteral("korvale.sync.") + profile.id.toString(QUuid::WithoutBraces).toUpper();
  // The desktop draws the notice: the name goes isolated, its controls shown, so that it reorders
  // none of Korvale's words (the notice is plain text, with no markup to say so).
  if (success) {
    notice.title = QStringLiteral("Sync Completed \u2014 ") + BidiText::isolated(profile.name);
    notice.body = syncedCount > 0 ? QString::number(syncedCount) + QStringLiteral(" item") +
                                        (syncedCount == 1 ? QString() : QStringLiteral("s")) +
                                        QStringLiteral(" synced successfully.")
                                  : QStringLiteral("Everything is already up to date.");
  } else {
    notice.title = QStringLiteral("Sync Failed \u2014 ") + BidiText::isolated(profile.name);
    notice.body = QStringLiteral("Open Folder Sync for details.");
  }
  UserNotifications::shared().post(notice);
}

}  // namespace korvale

#include "moc_SyncScheduler.cpp"
