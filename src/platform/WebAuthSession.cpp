#include "platform/WebAuthSession.h"

#include <QDesktopServices>
#include <QMutex>

namespace korvale {

namespace {
QMutex g_openerMutex;
std::function<bool(const QUrl&)> g_opener;
}  // namespace

WebAuthSession::WebAuthSession(const QUrl& authorizationURL, const QString& callbackScheme, QObject* parent)
    : QObject(parent), authorizationURL_(authorizationURL), callbackScheme_(callbackScheme.toLower()) {}

void WebAuthSession::setBrowserOpenerForTesting(std::function<bool(const QUrl&)> opener) {
  QMutexLocker lock(&g_openerMutex);
  g_opener = std::move(opener);
}

bool WebAuthSession::start() {
  active_ = true;
  std::function<bool(const QUrl&)> opener;
  {
    QMutexLocker lock(&g_openerMutex);
    opener = g_opener;
  }
  const bool opened = opener ? opener(authorizationURL_) : QDesktopServices::openUrl(authorizationURL_);
  if (!opened) {
    active_ = false;
    Q_EMIT failed(QStringLiteral("Could not open the sign-in page in the web browser."));
  }
  return opened;
}

bool WebAuthSession::deliver(const QUrl& callbackURL) {
  if (!active_ || callbackURL.scheme().toLower() != callbackScheme_) return false;
  active_ = false;
  Q_EMIT completed(callbackURL);
  return true;
}

void WebAuthSession::cancel() {
  if (!active_) return;
  active_ = false;
  Q_EMIT cancelled();
}

}  // namespace korvale

#include "moc_WebAuthSession.cpp"
