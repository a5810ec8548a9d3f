// A web sign-in: opens the authorisation page in the user's browser and waits for the redirect to
// come back. On Linux the redirect reaches Korvale through the desktop entry's scheme handler,
// which starts `korvale <url>`; that start hands the URL to the running instance, which passes it to
// deliver(). The session accepts only a redirect of its own callback scheme.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace korvale {

class WebAuthSession : public QObject {
  Q_OBJECT
 public:
  WebAuthSession(const QUrl& authorizationURL, const QString& callbackScheme, QObject* parent = nullptr);

  // Opens the page; false when no browser could be started (failed() is emitted as well).
  bool start();
  // Offers a redirect; true when it had this session's callback scheme and ended the session.
  bool deliver(const QUrl& callbackURL);
  // Ends the session as cancelled by the user.
  void cancel();

  QString callbackScheme() const { return callbackScheme_; }
  bool isActive() const { return active_; }

  // Tests watch the browser being asked to open a page instead of starting one.
  static void setBrowserOpenerForTesting(std::function<bool(const QUrl&)> opener);

 Q_SIGNALS:
  void completed(const QUrl& callbackURL);
  void cancelled();
  void failed(const QString& message);

 private:
  QUrl authorizationURL_;
  QString callbackScheme_;
  bool active_ = false;
};

}  // namespace korvale
