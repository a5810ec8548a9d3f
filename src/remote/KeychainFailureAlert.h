// Tells the user that the keyring (Secret Service) could not store or remove a server password,
// instead of going on as if it had: a locked keyring, one that refused, or none at all. Without a
// Secret Service the user is told once per run; every other failure each time it happens.
#pragma once

#include <QString>
#include <QUuid>

#include "platform/Error.h"

class QWidget;

namespace korvale {

class KeychainFailureAlert {
 public:
  // Saving failed: the password is used until Korvale quits, but not kept.
  static void passwordNotSaved(const Error& error, QWidget* window);
  // Deleting failed: the item is still in the keyring, under this account.
  static void passwordNotRemoved(const Error& error, const QUuid& connectionId, QWidget* window);

  static inline const QString notSavedMessage = QStringLiteral("The password was not saved");
  static inline const QString notRemovedMessage = QStringLiteral("The saved password was not removed");

  // Tests: forget that the missing keyring was mentioned already.
  static void resetForTesting();
};

}  // namespace korvale
