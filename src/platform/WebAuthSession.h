// A web sign-in: opens the authorisation page in the user's browser and receives the service's
// redirect on a loopback address (http://127.0.0.1:<free port>/), which desktop applications use
// because a custom scheme's redirect does not reach them. The listener takes the one redirect of
// this sign-in, answers the browser with a short page that sends the user back to Korvale, and
// stops listening then, on cancel, on a time-out, or when the session is destroyed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace korvale {

class WebAuthSession : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTimeoutMs = 10 * 60 * 1000;

  explicit WebAuthSession(QObject* parent = nullptr);
  ~WebAuthSession() override;

  // Starts listening; the redirect address the authorisation request must name, empty when no
  // loopback port could be opened.
  QString listen();
  // Opens the page; false when no browser could be started (failed() is emitted as well).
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
  QTimer timeout_;
  bool active_ = false;
};

}  // namespace korvale
