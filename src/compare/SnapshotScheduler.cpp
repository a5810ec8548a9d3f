#include "compare/SnapshotScheduler.h"

#include <QCoreApplication>

namespace korvale {

SnapshotScheduler& SnapshotScheduler::shared() {
  static QPointer<SnapshotScheduler> instance;
  if (!instance) instance = new SnapshotScheduler(QCoreApplication::instance());
  return *instance;
}

SnapshotScheduler::SnapshotScheduler(QObject* parent) : QObject(parent) {}

void SnapshotScheduler::checkAtLaunch() {
  isLaunchCheck = false;
  ++checkCount_;
}

void SnapshotScheduler::checkDueConfigs() {
  ++checkCount_;
}

}  // namespace korvale
