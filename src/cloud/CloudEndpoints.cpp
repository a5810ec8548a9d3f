#include "cloud/CloudEndpoints.h"

#include <QHostAddress>
#include <QUrl>
#include <mutex>

#include "platform/Log.h"

namespace korvale::CloudEndpoints {

bool isLoopbackAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) return false;
  if (!url.userInfo().isEmpty()) return false;
  QHostAddress address;
  // Only a literal address: a name such as "localhost" is whatever the resolver says it is.
  return address.setAddress(url.host()) && address.isLoopback();
}

QString testEndpoint() {
  // Never destroyed: requests are built on the network thread and the workers up to the program's end.
  static QString& endpoint = *new QString;
  static std::once_flag once;
  std::call_once(once, [] {
    const QString value = qEnvironmentVariable("KORVALE_CLOUD_TEST_ENDPOINT");
    if (value.isEmpty()) return;
    if (!isLoopbackAddress(value)) {
      Log::write(QStringLiteral("[Korvale] KORVALE_CLOUD_TEST_ENDPOINT ignored: only a loopback address is accepted"));
      return;
    }
    endpoint = value;
    while (endpoint.endsWith(QLatin1Char('/'))) endpoint.chop(1);
  });
  return endpoint;
}

namespace {
QString pick(const char* realHost) {
  const QString test = testEndpoint();
  return test.isEmpty() ? QString::fromLatin1(realHost) : test;
}
}  // namespace

QString googleAuthorize() {
  return pick("https://accounts.google.com");
}
QString googleToken() {
  return pick("https://oauth2.googleapis.com");
}
QString googleApi() {
  return pick("https://www.googleapis.com");
}
QString microsoftLogin() {
  return pick("https://login.microsoftonline.com");
}
QString graph() {
  return pick("https://graph.microsoft.com");
}
QString dropboxWeb() {
  return pick("https://www.dropbox.com");
}
QString dropboxApi() {
  return pick("https://api.dropboxapi.com");
}
QString dropboxContent() {
  return pick("https://content.dropboxapi.com");
}

}  // namespace korvale::CloudEndpoints
