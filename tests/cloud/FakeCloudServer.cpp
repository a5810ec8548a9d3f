#include "FakeCloudServer.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include "cloud/CloudAccountPause.h"
#include "cloud/CloudRetry.h"
#include "cloud/KeychainManager.h"
#include "platform/UserDefaults.h"

namespace korvale::test {

FakeCloudServer& FakeCloudServer::shared() {
  static FakeCloudServer* server = new FakeCloudServer;  // ends with the program (its stdin closes)
  return *server;
}

FakeCloudServer::FakeCloudServer() {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVALE_FAKE_CLOUD_SERVER)});
  if (!process_.waitForStarted(10000)) qFatal("the fake cloud server did not start");
  while (!process_.canReadLine())
    if (!process_.waitForReadyRead(10000)) qFatal("the fake cloud server gave no port");
  const QByteArray line = process_.readLine().trimmed();
  base_ = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
  qputenv("KORVALE_CLOUD_TEST_ENDPOINT", base_.toUtf8());
  // A service's "wait a second" becomes ten milliseconds: tests see every retry without the wait.
  CloudRetry::setTimeScaleForTesting(0.01);
}

QByteArray FakeCloudServer::control(const QByteArray& method, const QString& path, const QByteArray& body) {
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(base_ + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const QByteArray answer = reply->readAll();
  delete reply;
  return answer;
}

void FakeCloudServer::reset() {
  control("POST", QStringLiteral("/_control/reset"));
  // A pause a service asked of an account ends with the test that met it.
  CloudAccountPause::resetForTesting();
}

void FakeCloudServer::script(const QJsonArray& rules) {
  control("POST", QStringLiteral("/_control/script"),
          QJsonDocument(QJsonObject{{QStringLiteral("rules"), rules}}).toJson(QJsonDocument::Compact));
}

QJsonArray FakeCloudServer::log() {
  return QJsonDocument::fromJson(control("GET", QStringLiteral("/_control/log"))).array();
}

QJsonArray FakeCloudServer::requestsTo(const QString& path) {
  QJsonArray hits;
  for (const auto& entry : log())
    if (entry.toObject().value(QStringLiteral("path")).toString() == path) hits.append(entry);
  return hits;
}

void FakeCloudServer::setDropboxItems(const QJsonObject& items) {
  control("POST", QStringLiteral("/_control/dropbox"),
          QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact));
}

void FakeCloudServer::setAuthorizeAnswer(const QJsonObject& answer) {
  control("POST", QStringLiteral("/_control/authorize"), QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void FakeCloudServer::setKnownTokens(const QJsonObject& tokens) {
  control("POST", QStringLiteral("/_control/tokens"), QJsonDocument(tokens).toJson(QJsonDocument::Compact));
}

void FakeCloudServer::expireTokens(const QStringList& accessTokens, const QStringList& refreshTokens) {
  control("POST", QStringLiteral("/_control/expire"),
          QJsonDocument(QJsonObject{{QStringLiteral("access"), QJsonArray::fromStringList(accessTokens)},
                                    {QStringLiteral("refresh"), QJsonArray::fromStringList(refreshTokens)}})
              .toJson(QJsonDocument::Compact));
}

void FakeCloudServer::registerDropboxRedirects(const QStringList& addresses) {
  control("POST", QStringLiteral("/_control/redirects"),
          QJsonDocument(QJsonObject{{QStringLiteral("dropbox"), QJsonArray::fromStringList(addresses)}})
              .toJson(QJsonDocument::Compact));
}

QJsonObject FakeCloudServer::dropboxItems() {
  return QJsonDocument::fromJson(control("GET", QStringLiteral("/_control/dropbox"))).object();
}

void FakeCloudServer::setGraphCopySteps(int steps) {
  control("POST", QStringLiteral("/_control/copysteps"), QByteArray(R"({"steps": )") + QByteArray::number(steps) + "}");
}

void FakeCloudServer::setSingleRequestLimit(const QString& service, qint64 bytes) {
  control("POST", QStringLiteral("/_control/limits"),
          QJsonDocument(QJsonObject{{service, static_cast<double>(bytes)}}).toJson(QJsonDocument::Compact));
}

void FakeCloudServer::expireDropboxSessions() {
  control("POST", QStringLiteral("/_control/sessions"), "{}");
}

void FakeCloudServer::enableDrives() {
  control("POST", QStringLiteral("/_control/state"), R"({"enabled": true})");
}

void FakeCloudServer::disableDrives() {
  control("POST", QStringLiteral("/_control/state"), R"({"enabled": false})");
}

QString FakeCloudServer::put(const QString& service, const QString& path, const QByteArray& content, bool folder,
                             const QString& modified) {
  QJsonObject request{{QStringLiteral("service"), service},
                      {QStringLiteral("path"), path},
                      {QStringLiteral("content_base64"), QString::fromLatin1(content.toBase64())},
                      {QStringLiteral("folder"), folder}};
  if (!modified.isEmpty()) request.insert(QStringLiteral("modified"), modified);
  return put(request);
}

QString FakeCloudServer::put(const QJsonObject& request) {
  const QByteArray answer =
      control("POST", QStringLiteral("/_control/put"), QJsonDocument(request).toJson(QJsonDocument::Compact));
  return QJsonDocument::fromJson(answer).object().value(QStringLiteral("id")).toString();
}

void FakeCloudServer::move(const QString& service, const QString& path, const QString& to) {
  control(
      "POST", QStringLiteral("/_control/move"),
      QJsonDocument(
          QJsonObject{{QStringLiteral("service"), service}, {QStringLiteral("path"), path}, {QStringLiteral("to"), to}})
          .toJson(QJsonDocument::Compact));
}

void FakeCloudServer::trash(const QString& path) {
  control("POST", QStringLiteral("/_control/trash"),
          QJsonDocument(QJsonObject{{QStringLiteral("path"), path}}).toJson(QJsonDocument::Compact));
}

QJsonObject FakeCloudServer::tree(const QString& service) {
  return QJsonDocument::fromJson(control("GET", QStringLiteral("/_control/tree?service=") + service)).object();
}

QJsonObject rule(const QString& method, const QString& path, int status, const QJsonValue& json) {
  QJsonObject r{{QStringLiteral("method"), method}, {QStringLiteral("path"), path}, {QStringLiteral("status"), status}};
  if (!json.isUndefined() && !json.isNull()) r.insert(QStringLiteral("json"), json);
  return r;
}

QJsonObject rawRule(const QString& method, const QString& path, int status, const QString& body) {
  return {{QStringLiteral("method"), method},
          {QStringLiteral("path"), path},
          {QStringLiteral("status"), status},
          {QStringLiteral("body"), body}};
}

QJsonObject once(QJsonObject r, int times) {
  r.insert(QStringLiteral("times"), times);
  return r;
}

SignedInAccount::SignedInAccount(CloudProvider p, const QString& accessToken,
                                 const std::optional<QString>& refreshToken)
    : provider(p),
      id(QStringLiteral("user-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
         QStringLiteral("@example.com")) {
  FakeCloudServer::shared();
  UserDefaults::standard().setString(KeychainManager::accountDefaultsKey(provider), id);
  // The service knows the account's tokens as its own.
  QJsonObject known{{QStringLiteral("access"), QJsonArray{accessToken}}};
  if (refreshToken) known.insert(QStringLiteral("refresh"), QJsonArray{*refreshToken});
  FakeCloudServer::shared().setKnownTokens(known);
  auto& keychain = KeychainManager::shared();
  keychain.save(accessToken, QStringLiteral("access_token"), provider, id);
  if (refreshToken) keychain.save(*refreshToken, QStringLiteral("refresh_token"), provider, id);
}

SignedInAccount::~SignedInAccount() {
  KeychainManager::shared().remove(QStringLiteral("access_token"), provider, id);
  KeychainManager::shared().remove(QStringLiteral("refresh_token"), provider, id);
}

}  // namespace korvale::test
