#include "remote/KeychainFailureAlert.h"

#include <QWidget>

#include "platform/Keychain.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"

namespace korvale {

namespace {

bool g_toldKeyringMissing = false;

// The missing keyring stays missing for the whole run: saying so at every Save would only nag.
bool alreadyTold(const Error& error) {
  if (error.domain != QLatin1String(Keychain::kErrorDomain) || error.code != Keychain::Unavailable) return false;
  if (g_toldKeyringMissing) return true;
  g_toldKeyringMissing = true;
  return false;
}

void show(const QString& message, const QString& informative, QWidget* window) {
  auto* alert = new Alert(message, informative, {QStringLiteral("OK")}, Alert::Style::Warning);
  QWidget* sheetWindow = window ? window->window() : nullptr;
  alert->beginSheet(sheetWindow, [alert](int) { delete alert; });
}

}  // namespace

void KeychainFailureAlert::passwordNotSaved(const Error& error, QWidget* window) {
  if (alreadyTold(error)) return;
  show(notSavedMessage,
       error.message + QStringLiteral(" Korvale uses the password until it quits; unlock or set up the keyring to "
                                      "keep it for later."),
       window);
}

void KeychainFailureAlert::passwordNotRemoved(const Error& error, const QUuid& connectionId, QWidget* window) {
  if (alreadyTold(error)) return;
  show(notRemovedMessage,
       error.message +
           QStringLiteral(" It stays in the keyring as the item \"%1\" of \"%2\" until you remove it.")
               .arg(RemoteConnectionManager::keychainAccount(connectionId), RemoteConnectionManager::keychainService),
       window);
}

void KeychainFailureAlert::resetForTesting() {
  g_toldKeyringMissing = false;
}

}  // namespace korvale
