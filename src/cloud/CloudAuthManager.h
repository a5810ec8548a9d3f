// Connects a Google Drive, OneDrive or Dropbox account: the OAuth 2 authorisation-code flow with
// PKCE (S256) in the user's browser, its redirect received on a loopback address of this sign-in
// (WebAuthSession), the code exchange at the service's token endpoint, the account lookup, and the
// storing of the tokens (Secret Service) and of the account id (defaults). One sign-in waits at a
// time; a new one replaces it. The OAuth client ids (and Google's client secret, which an installed
// application cannot keep secret) are settings whose built-in value is empty until the project
// registers its own; without a client id, sign-in says so.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/Settings.h"

namespace korvale {

class WebAuthSession;
struct CloudResponse;

class CloudAuthManager : public QObject {
  Q_OBJECT
 public:
  // success, message ("Google Drive connected." or what went wrong); always on the main thread.
  using Completion = std::function<void(bool, QString)>;

  static CloudAuthManager& shared();

  void signInGoogleDrive(Completion completion) { signIn(CloudProvider::googleDrive, std::move(completion)); }
  void signInOneDrive(Completion completion) { signIn(CloudProvider::oneDrive, std::move(completion)); }
  void signInDropbox(Completion completion) { signIn(CloudProvider::dropbox, std::move(completion)); }
  // `waiting` is told the page once it is open in the browser, or once no browser could be started
  // for it: the sign-in then waits for the user to open it themselves.
  void signIn(CloudProvider provider, Completion completion, CloudServices::SignInWaitingHandler waiting = {});

  // Withdraws the account's grant at the service where it has a way to (Google's revocation
  // endpoint, Dropbox's token revocation); sent and forgotten, the tokens being gone from the
  // keyring already. Microsoft has none for a public client: nothing is sent.
  static void revokeGrant(CloudProvider provider, const std::optional<QString>& accessToken,
                          const std::optional<QString>& refreshToken);

  // The user gave up on the page (the settings panel's Cancel).
  void cancelSignIn();
  bool isWaiting() const;

  // The setting that holds the provider's client id; null for a provider that has none.
  static const Settings::Key<QString>* clientIDSetting(CloudProvider provider);
  static QString clientID(CloudProvider provider);
  // The client secret sent with the code exchange and the refreshes: Google's setting; empty for
  // the services that have none for an application like this.
  static QString clientSecret(CloudProvider provider);
  // A request to the service's token endpoint: a form of the client id, the grant's own fields, and
  // the client secret where there is one. The code exchange and every refresh send it; nullopt when
  // the endpoint's address is none.
  static std::optional<CloudRequest> tokenRequest(CloudProvider provider, const QList<QPair<QString, QString>>& grant);
  // The loopback port a service's sign-in listens on: Dropbox's kept one (it matches redirects
  // exactly), 0 (any free port) for the services that accept any loopback port.
  static quint16 redirectPort(CloudProvider provider);
  // The redirect address to register with the service for this copy of Korvale; empty when the
  // service needs none registered (Google's desktop clients).
  static QString redirectToRegister(CloudProvider provider);
  // The loopback address the waiting sign-in receives its redirect on; empty when none waits.
  QString pendingRedirectURI() const { return pendingRedirect_.value_or(QString()); }

  struct Pkce {
    QString verifier;   // 43 characters
    QString challenge;  // 43 characters: base64url of SHA-256(verifier)
    QString state;      // 22 characters
  };
  static Pkce makePkce();
  static QUrl authorizationURL(CloudProvider provider, const QString& challenge, const QString& state,
                               const QString& redirectURI);

 private:
  CloudAuthManager() = default;
  void handleCallback(const QUrl& callbackURL, CloudProvider provider, const Completion& completion);
  void exchangeCode(CloudProvider provider, const QString& code, const Completion& completion);
  void handleTokenAnswer(CloudProvider provider, const CloudResponse& response, const Completion& completion);
  // The account's id, or none and why not (a transport error, an HTTP status, an answer without it).
  void fetchAccountID(CloudProvider provider, const QString& accessToken,
                      std::function<void(std::optional<QString>, QString)> callback);
  void storeTokens(CloudProvider provider, const QString& accessToken, const std::optional<QString>& refreshToken,
                   const QString& account, const Completion& completion);
  void finishSession();

  QPointer<WebAuthSession> authSession_;
  std::optional<QString> currentCodeVerifier_;
  std::optional<QString> pendingState_;
  // The redirect address of the latest sign-in, named again in its code exchange.
  std::optional<QString> pendingRedirect_;
  CloudProvider pendingProvider_ = CloudProvider::googleDrive;
  Completion pendingCompletion_;
};

}  // namespace korvale
