// A web sign-in: opens the authorisation page in the user's browser and receives the service's
// redirect on a loopback address (http://127.0.0.1:<port>/), which desktop applications use
// because a custom scheme's redirect does not reach them. The port is a free one of the system's
// choosing, or one kept for a service that accepts only the exact address registered with it. The
// listener takes the one redirect of this sign-in, the request that carries the session's `state`:
// anything else that reaches the port (another page, another program) gets an error page and the
// listener waits on. It answers the browser with a short page that sends the user back to Korvale,
// and stops listening then, on cancel, on a time-out, or when the session is destroyed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "platform/Settings.h"

class QTcpServer;
class QTcpSocket;

namespace korvale {

class WebAuthSession : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTimeoutMs = 10 * 60 * 1000;

  explicit WebAuthSession(QObject* parent = nullptr);
  ~WebAuthSession() override;

  // Starts listening on `port` (0: a free one); the redirect address the authorisation request must
  // name, empty when that loopback port could not be opened.
  QString listen(quint16 port = 0);
  // The `state` the authorisation request carries: only the redirect with exactly this value
  // completes the session. Set before start().
  void setExpectedState(const QString& state) { expectedState_ = state; }
  // A free loopback port kept in `setting`: chosen once, on first use, and the same ever after, so
  // that the address can be registered with a service that matches redirects exactly.
  static quint16 keptPort(const Settings::Key<int>& setting);
  // Opens the page and waits for its redirect; false when no browser could be started, in which
  // case it waits all the same, for the user to open the page in a browser of their own.
  bool start(const QUrl& authorizationURL);
  // Ends the session as cancelled by the user.
  void cancel();

  QString redirectURI() const { return redirectURI_; }
  bool isActive() const { return active_; }
  bool isListening() const;

  // Tests watch the browser being asked to open a page instead of starting one.
  static void setBrowserOpenerForTesting(std::function<bool(const QUrl&)> opener);
  // Tests shorten the time-out.
  void setTimeoutForTesting(int milliseconds) { timeout_.setInterval(milliseconds); }

 Q_SIGNALS:
  // The redirect as the browser sent it, with its query (code, state, or error).
  void completed(const QUrl& callbackURL);
  void cancelled();
  void failed(const QString& message);

 private:
  void readRequest(QTcpSocket* socket);
  void stopListening();

  QTcpServer* server_ = nullptr;
  QString redirectURI_;
  QString expectedState_;
  QTimer timeout_;
  bool active_ = false;
};

}  // namespace korvale
