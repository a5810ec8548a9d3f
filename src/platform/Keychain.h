// Generic passwords by (service, account) in the Secret Service (gnome-keyring, KWallet), through
// QtKeychain. Calls are synchronous for the caller, from any thread. There is no plain-file
// fallback: without a Secret Service nothing is stored and the caller gets an error saying so.
// Secrets are never logged.
#pragma once

#include <QString>
#include <optional>

#include "platform/Error.h"

namespace korvale {

struct KeychainResult {
  enum class Status { Found, NotFound, Failed };
  Status status = Status::NotFound;
  QString secret;              // set when Found
  std::optional<Error> error;  // set when Failed

  bool found() const { return status == Status::Found; }
  // The secret when found; nothing when absent or unreadable.
  std::optional<QString> value() const { return found() ? std::optional<QString>(secret) : std::nullopt; }
};

class Keychain {
 public:
  static constexpr auto kErrorDomain = "Keychain";
  enum Code { Unavailable = 1, TimedOut = 2, AccessDenied = 3, Failed = 4 };

  // Stores the secret, replacing an item of the same service and account.
  static std::optional<Error> setPassword(const QString& service, const QString& account, const QString& secret);
  static KeychainResult readPassword(const QString& service, const QString& account);
  // Removes the item; an item that does not exist is not an error.
  static std::optional<Error> deletePassword(const QString& service, const QString& account);

  // Whether a Secret Service can be reached on the session bus (running or activatable).
  static bool isAvailable();

  // How long a call waits for the Secret Service (it may be showing an unlock prompt).
  static void setTimeout(int milliseconds);
  static int timeout();
};

}  // namespace korvale
