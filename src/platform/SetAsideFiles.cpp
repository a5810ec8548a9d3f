#include "platform/SetAsideFiles.h"

#include <mutex>
#include <utility>

namespace korvale::SetAsideFiles {

namespace {

std::mutex& entriesMutex() {
  static std::mutex mutex;
  return mutex;
}

QList<Entry>& untold() {
  static QList<Entry> entries;
  return entries;
}

}  // namespace

void record(const QString& what, const QString& asidePath) {
  std::lock_guard lock(entriesMutex());
  untold().append({what, asidePath});
}

QList<Entry> takeAll() {
  std::lock_guard lock(entriesMutex());
  return std::exchange(untold(), {});
}

QString sentence(const Entry& entry) {
  // "settings" are plural, "transfer list" is not.
  const bool plural = entry.what.endsWith(QLatin1Char('s'));
  return QStringLiteral("The %1 could not be read and %2 set aside as \u201C%3\u201D.")
      .arg(entry.what, plural ? QStringLiteral("were") : QStringLiteral("was"), entry.asidePath);
}

}  // namespace korvale::SetAsideFiles
