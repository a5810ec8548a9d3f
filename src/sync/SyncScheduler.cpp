#include "sync/SyncScheduler.h"

#include <QCoreApplication>

namespace korvale {

SyncScheduler& SyncScheduler::shared() {
  // Parented to the application so that its timer is stopped while the event loop still exists.
  static QPointer<SyncScheduler> instance;
  if (!instance) instance = new SyncScheduler(QCoreApplication::instance());
  return *instance;
}

SyncScheduler::SyncScheduler(QObject* parent) : QObject(parent) {}

void SyncScheduler::checkDueProfiles() {
  ++checkCount_;
}

}  // namespace korvale

#include "moc_SyncScheduler.cpp"
