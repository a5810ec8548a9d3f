#include "cloud/CloudTokenRefreshGate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "cloud/CloudAuthManager.h"
#include "cloud/CloudHttp.h"
#include "cloud/KeychainManager.h"
#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace korvale {

CloudTokenRefreshGate& CloudTokenRefreshGate::shared() {
  static CloudTokenRefreshGate* gate = new CloudTokenRefreshGate;  // lives as long as the process
  return *gate;
}

QString CloudTokenRefreshGate::clientID(CloudProvider provider) {
  // The same id the sign-in sent: a refresh with another spelling of it is refused by the service.
  return CloudAuthManager::clientID(provider);
}

void CloudTokenRefreshGate::refresh(CloudProvider provider, const QString& accountID, Completion completion) {
  const QString key = rawValue(provider) + QLatin1Char('_') + accountID;
  {
    std::lock_guard guard(lock_);
    if (active_.value(key)) {
      pending_[key].push_back(std::move(completion));
      return;
    }
    active_[key] = true;
    // The first caller waits in the same list, ahead of everyone who comes later.
    pending_[key].push_back(std::move(completion));
  }

  if (provider == CloudProvider::mockCloud) return finish(false, key);
  const auto refreshToken =
      KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kRefreshToken), provider, accountID);
  // A sign-in the service answered without a refresh token (or one removed since) ends with its
  // access token: no refresh can work.
  if (!refreshToken) {
    markSignedOut(provider, accountID);
    return finish(false, key);
  }

  std::optional<CloudRequest> request =
      CloudAuthManager::tokenRequest(provider, {{QStringLiteral("refresh_token"), *refreshToken},
                                                {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
  if (!request) return finish(false, key);
  CloudHttp::shared().send(std::move(*request), [this, provider, accountID, key](CloudResponse response) {
    handleResponse(provider, accountID, key, response);
  });
}

void CloudTokenRefreshGate::handleResponse(CloudProvider provider, const QString& accountID, const QString& key,
                                           const CloudResponse& response) {
  if (response.hasAnswer() && response.status >= 400) {
    const char* name = provider == CloudProvider::googleDrive ? "Google"
                       : provider == CloudProvider::oneDrive  ? "OneDrive"
                                                              : "Dropbox";
    Log::write(QStringLiteral("[Korvale] %1 token refresh HTTP %2").arg(QLatin1String(name)).arg(response.status));
    // "invalid_grant" is the services' word for a refresh token that expired or was revoked, and
    // "invalid_client" or "unauthorized_client" for one sent with another client id than it was
    // given to (the id was changed in the settings): no later refresh can work, the user must sign
    // in again, and the settings and the sidebars must say so rather than show the drive connected.
    const QString error = QJsonDocument::fromJson(response.body).object().value(QLatin1String("error")).toString();
    if (error == QLatin1String("invalid_grant") || error == QLatin1String("invalid_client") ||
        error == QLatin1String("unauthorized_client"))
      markSignedOut(provider, accountID);
    return finish(false, key);
  }
  if (!response.hasAnswer()) return finish(false, key);
  const QJsonDocument doc = QJsonDocument::fromJson(response.body);
  if (!doc.isObject()) return finish(false, key);
  const QJsonObject object = doc.object();
  const QJsonValue access = object.value(QLatin1String("access_token"));
  if (!access.isString() || access.toString().isEmpty()) return finish(false, key);

  auto& keychain = KeychainManager::shared();
  // A token that could not be stored is no refresh: the caller's repeat would fail the same way.
  if (keychain.save(access.toString(), QString::fromLatin1(KeychainManager::kAccessToken), provider, accountID))
    return finish(false, key);
  const QJsonValue refreshToken = object.value(QLatin1String("refresh_token"));
  if (provider != CloudProvider::googleDrive && refreshToken.isString() && !refreshToken.toString().isEmpty())
    keychain.save(refreshToken.toString(), QString::fromLatin1(KeychainManager::kRefreshToken), provider, accountID);
  // The service took the grant after all (the user allowed Korvale again on its site).
  if (keychain.isSignedOut(provider)) keychain.setSignedOut(provider, accountID, false);
  finish(true, key);
}

void CloudTokenRefreshGate::markSignedOut(CloudProvider provider, const QString& accountID) {
  KeychainManager& keychain = KeychainManager::shared();
  // Every refused request of the account comes here: the windows hear of it once.
  if (KeychainManager::accountID(provider) == accountID && keychain.isSignedOut(provider)) return;
  keychain.setSignedOut(provider, accountID, true);
  runOnMain([] { Notifications::postCloudAccountsDidUpdate(); });
}

void CloudTokenRefreshGate::finish(bool result, const QString& key) {
  std::vector<Completion> waiting;
  {
    std::lock_guard guard(lock_);
    active_[key] = false;
    waiting = pending_.take(key);
  }
  for (auto& completion : waiting)
    if (completion) completion(result);
}

}  // namespace korvale
