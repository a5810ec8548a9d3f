// Lists of Korvale's own that could not be read at start (the settings, the transfer list, saved
// records), recorded so that the first main window can tell the user once: starting with defaults
// without a word looks like a lost configuration.
#pragma once

#include <QList>
#include <QString>

namespace korvale::SetAsideFiles {

struct Entry {
  enum class Kind {
    setAside,    // damaged: moved to `path`, and a fresh one begun
    leftAlone,   // unreadable (no permission, an I/O error): left as it is at `path`, never saved over
    keptRecords  // some records could not be read: kept in the settings under the key `path`
  };
  Kind kind = Kind::setAside;
  QString what;    // "settings", "transfer list", "sync profiles": what could not be read
  QString path;    // see Kind
  QString reason;  // leftAlone: why it could not be read
};

// Any thread.
void record(const QString& what, const QString& asidePath);
void recordLeftAlone(const QString& what, const QString& path, const QString& reason);
void recordKeptRecords(const QString& what, const QString& key);
// The entries not yet told, in the order recorded; they are not answered again.
QList<Entry> takeAll();
// The sentence that tells of one: "The settings could not be read and were set aside as “path”."
QString sentence(const Entry& entry);

}  // namespace korvale::SetAsideFiles
