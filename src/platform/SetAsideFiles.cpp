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

void add(Entry entry) {
  std::lock_guard lock(entriesMutex());
  untold().append(std::move(entry));
}

}  // namespace

void record(const QString& what, const QString& asidePath) {
  add({Entry::Kind::setAside, what, asidePath, {}});
}

void recordLeftAlone(const QString& what, const QString& path, const QString& reason) {
  add({Entry::Kind::leftAlone, what, path, reason});
}

void recordKeptRecords(const QString& what, const QString& key) {
  add({Entry::Kind::keptRecords, what, key, {}});
}

QList<Entry> takeAll() {
  std::lock_guard lock(entriesMutex());
  return std::exchange(untold(), {});
}

QString sentence(const Entry& entry) {
  // "settings" are plural, "transfer list" is not.
  const bool plural = entry.what.endsWith(QLatin1Char('s'));
  const QString were = plural ? QStringLiteral("were") : QStringLiteral("was");
  switch (entry.kind) {
    case Entry::Kind::setAside:
      return QStringLiteral("The %1 could not be read and %2 set aside as \u201C%3\u201D.")
          .arg(entry.what, were, entry.path);
    case Entry::Kind::leftAlone:
      return QStringLiteral(
                 "The %1 could not be read (%2) and %3 left as %4 in \u201C%5\u201D. Nothing is saved over "
                 "%6 until the file can be read: make it readable, then open Korvale again.")
          .arg(entry.what, entry.reason, were, plural ? QStringLiteral("they are") : QStringLiteral("it is"),
               entry.path, plural ? QStringLiteral("them") : QStringLiteral("it"));
    case Entry::Kind::keptRecords:
      return QStringLiteral("Some %1 could not be read; they are kept in the settings under \u201C%2\u201D.")
          .arg(entry.what, entry.path);
  }
  return {};
}

}  // namespace korvale::SetAsideFiles
