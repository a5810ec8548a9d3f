// The question asked before anything is deleted for good: Delete Permanently on the disk, Empty
// Trash, a cloud drive's delete and a server's. It names what goes, and its Cancel is the default
// button, so that a Return meant for the list a moment earlier deletes nothing.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace korvale {

class PermanentDeleteQuestion {
 public:
  // "Permanently delete "notes.txt"?" for one item, "Permanently delete 3 items?" for more.
  static QString message(const QStringList& names);
  // Asks modally over `window` with the buttons `confirmTitle` and "Cancel"; true when the user
  // chose to delete.
  static bool ask(const QString& message, const QString& informative, const QString& confirmTitle, QWidget* window);
};

}  // namespace korvale
