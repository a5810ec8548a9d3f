// The Quick Connect form: protocol, host and port, user name and password, an optional remote
// path, "Save as connection" with its label, and the recent servers. Connect builds a new
// connection with fixed defaults and hands it on with the password typed and whether to save it;
// the form itself stores nothing. FTPS offers the editor's choice of explicit or implicit TLS.
#pragma once

#include <QList>
#include <QWidget>

#include "remote/RemoteConnection.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace korvale {

class QuickConnectPopoverView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 380;
  static constexpr int kMaxRecentServers = 8;

  explicit QuickConnectPopoverView(QWidget* parent = nullptr);

  // The connection Connect would hand on now: a new id, the host trimmed, a password login.
  RemoteConnection connectionFromForm() const;
  bool canConnect() const;
  // The Connect action (the button, or Return).
  void connect();
  // Fills protocol, host and port from a recent server, and the login and kind of FTPS it was
  // reached with where it keeps them; the rest of the form stays.
  void chooseRecentServer(const RecentServer& server);
  const QList<RecentServer>& recentServers() const { return recentServers_; }
  // The rows of the "Recent" group, in order ("SFTP  ada@127.0.0.1:2222").
  QList<QPushButton*> recentRows() const;
  static QString recentRowText(const RecentServer& server);

  // As tall as the whole form, so that it scrolls only where the screen has less room.
  QSize sizeHint() const override;

 Q_SIGNALS:
  void connectRequested(const korvale::RemoteConnection& connection, const QString& password, bool saveAsConnection);
  // "Manage…": the connection manager window is wanted.
  void manageRequested();
  // A field or the recent list came or went: the form wants another height.
  void sizeHintChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void loadRecentServers();
  void protocolChanged();
  void refreshForm();

  NetworkProtocol proto_ = NetworkProtocol::sftp;
  qint64 port_ = 22;
  // FTPS: explicit or implicit TLS, as chosen; unset, it follows the port (explicit on 21).
  std::optional<bool> explicitTLS_;
  QList<RecentServer> recentServers_;
  bool showRecents_ = true;

  QComboBox* protocolPicker_;
  QLineEdit* hostField_;
  QLineEdit* portField_;
  QLabel* portNote_;
  QWidget* tlsRow_;
  QComboBox* tlsMode_;
  QLineEdit* usernameField_;
  QLineEdit* passwordField_;
  QLineEdit* pathField_;
  QCheckBox* saveBox_;
  QLineEdit* labelField_;
  QPushButton* connectButton_;
  QScrollArea* scroll_;
  QWidget* body_;
  QWidget* recentSection_;
  QToolButton* recentToggle_;
  QWidget* recentRowsBox_;
  QVBoxLayout* recentRowsLayout_;
};

}  // namespace korvale
