#include "cloud/CloudAuthManager.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrlQuery>
#include <algorithm>
#include <utility>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudFormBody.h"
#include "cloud/CloudHttp.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/KeychainManager.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/WebAuthSession.h"

namespace korvale {

namespace {

QByteArray randomBytes(int count) {
  // The system generator is the kernel's cryptographic one (getrandom).
  QByteArray bytes(count, Qt::Uninitialized);
  for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return bytes;
}

QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Completions reach the caller on the main thread, where the settings panel shows them.
void complete(const CloudAuthManager::Completion& completion, bool success, const QString& message) {
  runOnMain([completion, success, message] {
    if (completion) completion(success, message);
  });
}

}  // namespace

CloudAuthManager& CloudAuthManager::shared() {
  static CloudAuthManager* manager = new CloudAuthManager;  // lives as long as the process
  return *manager;
}

const Settings::Key<QString>* CloudAuthManager::clientIDSetting(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return &Settings::googleDriveClientID;
    case CloudProvider::oneDrive:
      return &Settings::oneDriveClientID;
    case CloudProvider::dropbox:
      return &Settings::dropboxAppKey;
    case CloudProvider::mockCloud:
      return nullptr;
  }
  return nullptr;
}

QString CloudAuthManager::clientID(CloudProvider provider) {
  // Pasted ids often carry a blank or a line break; the services know the id without them.
  const Settings::Key<QString>* setting = clientIDSetting(provider);
  return setting ? Settings::value(*setting).trimmed() : QString();
}

QString CloudAuthManager::clientSecret(CloudProvider provider) {
  if (provider != CloudProvider::googleDrive) return {};
  return Settings::value(Settings::googleDriveClientSecret).trimmed();
}

std::optional<CloudRequest> CloudAuthManager::tokenRequest(CloudProvider provider,
                                                           const QList<QPair<QString, QString>>& grant) {
  CloudRequest request;
  request.method = "POST";
  switch (provider) {
    case CloudProvider::googleDrive:
      request.url = QUrl(CloudEndpoints::googleToken() + QStringLiteral("/token"));
      break;
    case CloudProvider::oneDrive:
      request.url = QUrl(CloudEndpoints::microsoftLogin() + QStringLiteral("/common/oauth2/v2.0/token"));
      break;
    default:
      request.url = QUrl(CloudEndpoints::dropboxApi() + QStringLiteral("/oauth2/token"));
      break;
  }
  if (!request.url.isValid()) return std::nullopt;
  request.setHeader("Content-Type", "application/x-www-form-urlencoded");
  // The same client id the sign-in sent: a refresh with another spelling of it is refused.
  QList<QPair<QString, QString>> form{{QStringLiteral("client_id"), clientID(provider)}};
  form += grant;
  const QString secret = clientSecret(provider);
  if (!secret.isEmpty()) form.append({QStringLiteral("client_secret"), secret});
  request.body = CloudFormBody::encode(form);
  return request;
}

CloudAuthManager::Pkce CloudAuthManager::makePkce() {
  Pkce pkce;
  pkce.verifier = base64Url(randomBytes(32));
  pkce.challenge = base64Url(QCryptographicHash::hash(pkce.verifier.toUtf8(), QCryptographicHash::Sha256));
  pkce.state = base64Url(randomBytes(16));
  return pkce;
}

QUrl CloudAuthManager::authorizationURL(CloudProvider provider, const QString& challenge, const QString& state,
                                        const QString& redirectURI) {
  const QString id = QString::fromLatin1(QUrl::toPercentEncoding(clientID(provider)));
  const QString redirect = QString::fromLatin1(QUrl::toPercentEncoding(redirectURI));
  QString text;
  switch (provider) {
    case CloudProvider::googleDrive:
      text = CloudEndpoints::googleAuthorize() + QStringLiteral("/o/oauth2/v2/auth?client_id=") + id +
             QStringLiteral("&redirect_uri=") + redirect + QStringLiteral("&response_type=code") +
             QStringLiteral("&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive") +
             QStringLiteral("&code_challenge=") + challenge + QStringLiteral("&code_challenge_method=S256") +
             QStringLiteral("&state=") + state + QStringLiteral("&access_type=offline") +
             // Google hands out a refresh token only when the user consents, not to a grant made
             // before (another machine, a keyring emptied): without one the sign-in would last an
             // hour. Asked for consent every time, the user always gets one.
             QStringLiteral("&prompt=consent");
      break;
    case CloudProvider::oneDrive:
      text = CloudEndpoints::microsoftLogin() + QStringLiteral("/common/oauth2/v2.0/authorize?client_id=") + id +
             QStringLiteral("&response_type=code") + QStringLiteral("&redirect_uri=") + redirect +
             // User.Read lets the sign-in read who the account is (/me).
             QStringLiteral("&scope=Files.ReadWrite.All%20User.Read%20offline_access") +
             QStringLiteral("&code_challenge=") + challenge + QStringLiteral("&code_challenge_method=S256") +
             QStringLiteral("&state=") + state;
      break;
    default:
      text = CloudEndpoints::dropboxWeb() + QStringLiteral("/oauth2/authorize?client_id=") + id +
             QStringLiteral("&response_type=code") + QStringLiteral("&redirect_uri=") + redirect +
             QStringLiteral("&token_access_type=offline") + QStringLiteral("&code_challenge=") + challenge +
             QStringLiteral("&code_challenge_method=S256") +
             // account_info.read lets the sign-in read who the account is (get_current_account).
             QStringLiteral(
                 "&scope=account_info.read%20files.metadata.read%20files.content.read%20files.content."
                 "write") +
             QStringLiteral("&state=") + state;
      break;
  }
  return QUrl(text, QUrl::StrictMode);
}

quint16 CloudAuthManager::redirectPort(CloudProvider provider) {
  return provider == CloudProvider::dropbox ? WebAuthSession::keptPort(Settings::dropboxRedirectPort) : 0;
}

QString CloudAuthManager::redirectToRegister(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      // A "Desktop app" client takes any loopback port without registering one.
      return {};
    case CloudProvider::oneDrive:
      // The identity platform ignores the port of a loopback redirect.
      return QStringLiteral("http://127.0.0.1/");
    case CloudProvider::dropbox:
      return QStringLiteral("http://127.0.0.1:%1/").arg(redirectPort(provider));
    case CloudProvider::mockCloud:
      break;
  }
  return {};
}

void CloudAuthManager::revokeGrant(CloudProvider provider, const std::optional<QString>& accessToken,
                                   const std::optional<QString>& refreshToken) {
  CloudRequest request;
  request.method = "POST";
  if (provider == CloudProvider::googleDrive) {
    // Revoking the refresh token ends the whole grant, its access tokens with it.
    const std::optional<QString> token = refreshToken ? refreshToken : accessToken;
    if (!token) return;
    request.url = QUrl(CloudEndpoints::googleToken() + QStringLiteral("/revoke"));
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = CloudFormBody::encode({{QStringLiteral("token"), *token}});
    CloudHttp::shared().send(std::move(request), [](CloudResponse) {});
    return;
  }
  // Microsoft has no revocation for a public client's grant: its tokens are only forgotten here.
  if (provider != CloudProvider::dropbox || !accessToken) return;
  // Dropbox revokes the token the call is signed with, and with it the refresh token it came from.
  request.url = QUrl(CloudEndpoints::dropboxApi() + QStringLiteral("/2/auth/token/revoke"));
  request.setBearer(*accessToken);
  CloudHttp::shared().send(std::move(request), [refreshToken](CloudResponse response) {
    if (response.status != 401 || !refreshToken) return;
    // The access token had expired: a fresh one from the refresh token signs the revocation.
    std::optional<CloudRequest> refresh =
        tokenRequest(CloudProvider::dropbox, {{QStringLiteral("refresh_token"), *refreshToken},
                                              {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    if (!refresh) return;
    CloudHttp::shared().send(std::move(*refresh), [](CloudResponse answer) {
      const QString renewed =
          QJsonDocument::fromJson(answer.body).object().value(QLatin1String("access_token")).toString();
      if (!answer.isSuccess() || renewed.isEmpty()) return;
      revokeGrant(CloudProvider::dropbox, renewed, std::nullopt);
    });
  });
}

void CloudAuthManager::signIn(CloudProvider provider, Completion completion,
                              CloudServices::SignInWaitingHandler waiting) {
  if (provider == CloudProvider::mockCloud)
    return complete(completion, false, QStringLiteral("Invalid authentication URL."));
  const QString service = CloudItemSupport::serviceName(provider);
  if (clientID(provider).isEmpty())
    return complete(completion, false,
                    QStringLiteral("Signing in to %1 needs %2 of your own, and none is set. Register one with %3 "
                                   "and enter it in Settings > Cloud Accounts.")
                        .arg(service,
                             provider == CloudProvider::dropbox ? QStringLiteral("an app key")
                                                                : QStringLiteral("an OAuth client ID"),
                             provider == CloudProvider::googleDrive ? QStringLiteral("Google")
                             : provider == CloudProvider::oneDrive  ? QStringLiteral("Microsoft")
                                                                    : QStringLiteral("Dropbox")));
  // Google refuses the code exchange of a desktop client without its secret; saying so now spares
  // the user a browser round trip that can only fail.
  if (provider == CloudProvider::googleDrive && clientSecret(provider).isEmpty())
    return complete(completion, false,
                    QStringLiteral("Signing in to Google Drive needs the client secret that Google shows with your "
                                   "client ID. Enter it in Settings > Cloud Accounts."));
  const Pkce pkce = makePkce();
  currentCodeVerifier_ = pkce.verifier;
  pendingState_ = pkce.state;
  // A sign-in still waiting is replaced: its page can no longer complete anything, and its port
  // closes.
  if (authSession_) {
    authSession_->disconnect(this);
    authSession_->cancel();
    authSession_->deleteLater();
  }
  auto* session = new WebAuthSession(this);
  authSession_ = session;
  const quint16 port = redirectPort(provider);
  const QString redirect = session->listen(port);
  if (redirect.isEmpty()) {
    finishSession();
    return complete(
        completion, false,
        port ? QStringLiteral("Korvale could not receive the sign-in's answer: port %1 of this computer, "
                              "which %2 sends it to, is in use by another program. Close that program "
                              "and try again.")
                   .arg(port)
                   .arg(service)
             : QStringLiteral("Korvale could not receive the sign-in's answer: no local port could be opened."));
  }
  session->setExpectedState(pkce.state);
  pendingRedirect_ = redirect;
  const QUrl url = authorizationURL(provider, pkce.challenge, pkce.state, redirect);
  if (!url.isValid()) {
    finishSession();
    return complete(completion, false, QStringLiteral("Invalid authentication URL."));
  }

  pendingProvider_ = provider;
  pendingCompletion_ = completion;
  connect(session, &WebAuthSession::completed, this,
          [this, provider, completion](const QUrl& callback) { handleCallback(callback, provider, completion); });
  connect(session, &WebAuthSession::cancelled, this, [this, completion] {
    finishSession();
    complete(completion, false, QStringLiteral("Login was cancelled by the user."));
  });
  connect(session, &WebAuthSession::failed, this, [this, completion](const QString& message) {
    finishSession();
    complete(completion, false, message);
  });
  // Without a browser the page still works in one the user starts: the sign-in waits for them.
  const bool browserStarted = session->start(url);
  if (waiting) waiting({url, browserStarted});
}

bool CloudAuthManager::isWaiting() const {
  return authSession_ && authSession_->isActive();
}

void CloudAuthManager::cancelSignIn() {
  if (authSession_) authSession_->cancel();
}

void CloudAuthManager::finishSession() {
  if (authSession_) {
    authSession_->disconnect(this);
    authSession_->cancel();
    authSession_->deleteLater();
  }
  authSession_.clear();
  pendingState_.reset();
  pendingCompletion_ = nullptr;
}

void CloudAuthManager::handleCallback(const QUrl& callbackURL, CloudProvider provider, const Completion& completion) {
  const std::optional<QString> expectedState = pendingState_;
  finishSession();
  if (!callbackURL.isValid()) return complete(completion, false, QStringLiteral("Invalid callback URL."));
  const QUrlQuery query(callbackURL);
  const auto items = query.queryItems(QUrl::FullyDecoded);
  const auto first = [&items](const QString& name) -> std::optional<QString> {
    for (const auto& [key, value] : items)
      if (key == name) return value;
    return std::nullopt;
  };
  const auto state = first(QStringLiteral("state"));
  if (!expectedState || !state || state->isEmpty() || *state != *expectedState)
    return complete(completion, false, QStringLiteral("Authentication failed: state mismatch (possible CSRF attack)."));
  // The service says why it gave no code (the user declined, the app is not allowed): that is what
  // the user needs to read.
  if (const auto refusal = first(QStringLiteral("error")); refusal && !refusal->isEmpty()) {
    // The description is form-encoded text: a "+" stands for a blank (and "%2B" for a plus).
    std::optional<QString> description;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded))
      if (key == QLatin1String("error_description")) {
        description = QUrl::fromPercentEncoding(value.toUtf8().replace('+', "%20"));
        break;
      }
    QString reason = description && !description->trimmed().isEmpty() ? description->trimmed() : *refusal;
    if (!reason.endsWith(QLatin1Char('.'))) reason += QLatin1Char('.');
    currentCodeVerifier_.reset();
    return complete(completion, false,
                    QStringLiteral("%1 did not grant access: %2").arg(CloudItemSupport::serviceName(provider), reason));
  }
  const auto code = first(QStringLiteral("code"));
  if (!code || code->isEmpty())
    return complete(completion, false, QStringLiteral("Failed to extract authorization code."));
  exchangeCode(provider, *code, completion);
}

void CloudAuthManager::exchangeCode(CloudProvider provider, const QString& code, const Completion& completion) {
  const std::optional<QString> verifier = std::exchange(currentCodeVerifier_, std::nullopt);
  // The token endpoint checks that the redirect named here is the one the code was sent to.
  const QString redirect = std::exchange(pendingRedirect_, std::nullopt).value_or(QString());
  if (!verifier) return complete(completion, false, QStringLiteral("PKCE verifier missing."));
  std::optional<CloudRequest> request =
      tokenRequest(provider, {{QStringLiteral("code"), code},
                              {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                              {QStringLiteral("redirect_uri"), redirect},
                              {QStringLiteral("code_verifier"), *verifier}});
  if (!request) return complete(completion, false, QStringLiteral("Invalid token URL."));
  CloudHttp::shared().send(std::move(*request), [this, provider, completion](CloudResponse response) {
    handleTokenAnswer(provider, response, completion);
  });
}

void CloudAuthManager::handleTokenAnswer(CloudProvider provider, const CloudResponse& response,
                                         const Completion& completion) {
  if (response.transportError) {
    switch (provider) {
      case CloudProvider::googleDrive:
        return complete(completion, false, QStringLiteral("Network error: ") + response.transportError->message);
      case CloudProvider::oneDrive:
        return complete(completion, false, QStringLiteral("No data received from Microsoft."));
      default:
        return complete(completion, false, QStringLiteral("No data received from Dropbox."));
    }
  }
  const QJsonObject object = QJsonDocument::fromJson(response.body).object();
  const QJsonValue access = object.value(QLatin1String("access_token"));
  const QJsonValue expires = object.value(QLatin1String("expires_in"));
  const QJsonValue refresh = object.value(QLatin1String("refresh_token"));
  const bool decodes =
      access.isString() && expires.isDouble() && expires.toDouble() == static_cast<double>(expires.toInteger()) &&
      object.value(QLatin1String("scope")).isString() && object.value(QLatin1String("token_type")).isString() &&
      (refresh.isUndefined() || refresh.isNull() || refresh.isString());
  // An error answer of the service is no token, whatever it holds. Its description is what the user
  // can act on (a code that expired, a client id the service does not know); Microsoft's goes on with
  // lines of trace and correlation ids, which are not.
  const QString refusal =
      object.value(QLatin1String("error_description")).toString().section(QLatin1Char('\n'), 0, 0).trimmed();
  if (!response.isSuccess() && !refusal.isEmpty())
    return complete(completion, false,
                    QStringLiteral("Authentication failed: ") + refusal +
                        (refusal.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")));
  if (!response.isSuccess() || !decodes || access.toString().isEmpty())
    return complete(completion, false, QStringLiteral("Authentication failed. Please try again."));
  const QString accessToken = access.toString();
  const std::optional<QString> refreshToken =
      refresh.isString() && !refresh.toString().isEmpty() ? std::optional<QString>(refresh.toString()) : std::nullopt;
  fetchAccountID(provider, accessToken,
                 [this, provider, accessToken, refreshToken, completion](std::optional<QString> id, QString failure) {
                   // Tokens stored under a made-up account would name no real account, and a
                   // second account of the service would land on the same name.
                   if (!id)
                     return complete(completion, false,
                                     QStringLiteral("%1 could not be connected: the signed-in account could not be "
                                                    "identified (%2).")
                                         .arg(CloudItemSupport::serviceName(provider), failure));
                   storeTokens(provider, accessToken, refreshToken, *id, completion);
                 });
}

void CloudAuthManager::fetchAccountID(CloudProvider provider, const QString& accessToken,
                                      std::function<void(std::optional<QString>, QString)> callback) {
  CloudRequest request;
  request.setBearer(accessToken);
  switch (provider) {
    case CloudProvider::googleDrive:
      // The user-info endpoint wants scopes the sign-in does not ask for; Drive's "about" tells the
      // account's address under the drive scope.
      request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/about?fields=user(emailAddress)"));
      break;
    case CloudProvider::oneDrive:
      request.url = QUrl(CloudEndpoints::graph() + QStringLiteral("/v1.0/me?$select=mail,userPrincipalName"));
      break;
    default:
      request.method = "POST";
      request.url = QUrl(CloudEndpoints::dropboxApi() + QStringLiteral("/2/users/get_current_account"));
      request.setHeader("Dropbox-API-Arg", "null");
      break;
  }
  CloudHttp::shared().send(std::move(request), [provider, callback](CloudResponse response) {
    const QJsonObject object = QJsonDocument::fromJson(response.body).object();
    const auto text = [&object](const char* key) -> std::optional<QString> {
      const QJsonValue v = object.value(QLatin1String(key));
      return v.isString() && !v.toString().isEmpty() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    if (response.transportError) return callback(std::nullopt, response.transportError->message);
    if (!response.isSuccess()) return callback(std::nullopt, QStringLiteral("HTTP %1").arg(response.status));
    std::optional<QString> id;
    switch (provider) {
      case CloudProvider::googleDrive: {
        const QJsonValue email = object.value(QLatin1String("user")).toObject().value(QLatin1String("emailAddress"));
        if (email.isString() && !email.toString().isEmpty()) id = email.toString().toLower();
        break;
      }
      case CloudProvider::oneDrive:
        if (auto mail = text("mail"))
          id = mail->toLower();
        else if (auto upn = text("userPrincipalName"))
          id = upn->toLower();
        break;
      default:
        if (auto email = text("email"))
          id = email->toLower();
        else
          id = text("account_id");
        break;
    }
    callback(id, id ? QString() : QStringLiteral("the service's answer named no account"));
  });
}

void CloudAuthManager::storeTokens(CloudProvider provider, const QString& accessToken,
                                   const std::optional<QString>& refreshToken, const QString& account,
                                   const Completion& completion) {
  auto& keychain = KeychainManager::shared();
  // The tokens first: the account id names the signed-in account only once its tokens are stored.
  if (auto error = keychain.save(accessToken, QString::fromLatin1(KeychainManager::kAccessToken), provider, account))
    return complete(completion, false,
                    QStringLiteral("%1 could not be connected: the sign-in could not be stored in the keyring (%2).")
                        .arg(CloudItemSupport::serviceName(provider), error->message));
  if (refreshToken) {
    if (auto error =
            keychain.save(*refreshToken, QString::fromLatin1(KeychainManager::kRefreshToken), provider, account))
      return complete(completion, false,
                      QStringLiteral("%1 could not be connected: the sign-in could not be stored in the keyring (%2).")
                          .arg(CloudItemSupport::serviceName(provider), error->message));
  }
  keychain.setSignedOut(provider, account, false);
  // One account per service: the one this sign-in replaces is signed out, its tokens removed, so
  // that nothing of it stays in the keyring where no window shows it. Its grant at the service is
  // left alone (the same account may be signed in elsewhere with this client).
  const QString replaced = UserDefaults::standard().stringForKey(KeychainManager::accountDefaultsKey(provider));
  if (!replaced.isEmpty() && replaced != account)
    for (const char* key : {KeychainManager::kAccessToken, KeychainManager::kRefreshToken})
      if (auto error = keychain.remove(QString::fromLatin1(key), provider, replaced))
        Log::write(QStringLiteral("[Korvale] The %1 sign-in of the account Korvale no longer uses could not be "
                                  "removed from the keyring: %2")
                       .arg(CloudItemSupport::serviceName(provider), error->message));
  runOnMain([provider, account, completion] {
    UserDefaults::standard().setString(KeychainManager::accountDefaultsKey(provider), account);
    // The caller announces the account ("CloudAccountsDidUpdate") once the user has seen the
    // result: announced from here, the settings window would replace the panel that is about to
    // show it.
    if (completion) completion(true, CloudItemSupport::serviceName(provider) + QStringLiteral(" connected."));
  });
}

}  // namespace korvale

#include "moc_CloudAuthManager.cpp"
