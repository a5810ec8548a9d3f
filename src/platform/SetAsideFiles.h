// Files of Korvale's own that could not be read at start and were set aside under another name
// (the settings, the transfer list), recorded so that the first main window can tell the user once:
// starting with defaults without a word looks like a lost configuration.
#pragma once

#include <QList>
#include <QString>

namespace korvale::SetAsideFiles {

struct Entry {
  QString what;       // "settings", "transfer list": what could not be read
  QString asidePath;  // where it was put
};

// Any thread.
void record(const QString& what, const QString& asidePath);
// The entries not yet told, in the order recorded; they are not answered again.
QList<Entry> takeAll();
// The sentence that tells of one: "The settings could not be read and were set aside as “path”."
QString sentence(const Entry& entry);

}  // namespace korvale::SetAsideFiles
