// The editor of one server connection, new or saved: a header with the protocol's symbol and the
// connection's name, four tabs ("General", "Authentication", "Advanced", "Bookmarks") and "Cancel"
// and "Save". It works on a copy of the record and on the connection's keychain secret; Save hands
// the copy to its host, which adds or updates it. Only deleting a bookmark changes the store at once.
#pragma once

#include <QList>
#include <QWidget>

#include "remote/RemoteConnection.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace korvale {

class ConnectionEditorView : public QWidget {
  Q_OBJECT
 public:
  static inline const QString newConnectionTitle = QStringLiteral("New Connection");
  static inline const QString afpNoteText = QStringLiteral(
      "AFP is deprecated and may be removed from Linux file sharing (gvfs) in a future release. Consider switching "
      "to SMB.");
  static inline const QString saveFirstText = QStringLiteral("Save this connection first to manage bookmarks.");
  static inline const QString noBookmarksText = QStringLiteral(
      "No bookmarks yet.\nRight-click a folder in remote mode and choose\n\u201CBookmark This Path\u201D.");
  static inline const QString invalidPortText = QStringLiteral("Ports run from 1 to 65535.");
  // The two kinds of FTPS, as the editor and Quick Connect offer them.
  static inline const QString explicitTlsText = QStringLiteral("Explicit (AUTH TLS on the FTP port)");
  static inline const QString implicitTlsText = QStringLiteral("Implicit (TLS from the start)");
  static inline const QString missingKeyText = QStringLiteral("There is no file at this path.");

  explicit ConnectionEditorView(const RemoteConnection& connection, QWidget* parent = nullptr);
  ~ConnectionEditorView() override;

  // The working copy, as the controls have changed it.
  const RemoteConnection& conn() const { return conn_; }
  QString password() const { return password_; }
  const QList<RemoteBookmark>& connBookmarks() const { return connBookmarks_; }

  // Reads the stored secret and the connection's bookmarks; runs each time the editor is shown.
  void loadStoredState();
  // A host that is not blank and a port from 1 to 65535.
  bool canSave() const;
  // Stores a typed secret for a method that uses one, then hands the copy to the host.
  void save();
  // Whether the store holds a saved connection with the working copy's id.
  bool isSavedConnection() const;
  // Removes the bookmark from the store at once (no question) and lists the rest.
  void deleteBookmark(const QUuid& bookmarkId);
  // The chooser of the SSH key: files only, one, starting in ~/.ssh.
  static QFileDialog* makeKeyFileDialog(QWidget* parent);
  void chooseKeyFile();

 Q_SIGNALS:
  // Save, with the working copy; the host adds or updates it.
  void saveRequested(const korvale::RemoteConnection& connection);
  // Cancel; nothing typed has reached the store.
  void cancelRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* buildGeneralTab();
  QWidget* buildAuthenticationTab();
  QWidget* buildAdvancedTab();
  QWidget* buildBookmarksTab();
  void protocolChanged();
  void setPassword(const QString& password);
  void updateHeader();
  void updateVisibility();
  void updateSliderTexts();
  void updateBookmarks();

  RemoteConnection conn_;
  QString password_;
  bool showPassword_ = false;
  QList<RemoteBookmark> connBookmarks_;

  QLabel* headerSymbol_;
  QLabel* headerTitle_;
  QTabWidget* tabs_;
  QPushButton* saveButton_;
  QComboBox* protocolPicker_ = nullptr;
  QWidget* afpNote_ = nullptr;
  QLineEdit* portField_ = nullptr;
  QLabel* portNote_ = nullptr;
  QFormLayout* authForm_ = nullptr;
  QWidget* usernameRow_ = nullptr;
  QWidget* passwordRow_ = nullptr;
  QWidget* keyPathRow_ = nullptr;
  QWidget* passphraseRow_ = nullptr;
  QLineEdit* passwordField_ = nullptr;
  QToolButton* revealButton_ = nullptr;
  QLineEdit* keyPathField_ = nullptr;
  QLabel* keyPathNote_ = nullptr;
  QLineEdit* passphraseField_ = nullptr;
  QFormLayout* advancedForm_ = nullptr;
  QSpinBox* maxAttempts_ = nullptr;
  QWidget* retryDelayRow_ = nullptr;
  QLabel* retryDelayText_ = nullptr;
  QLabel* timeoutText_ = nullptr;
  QCheckBox* passiveMode_ = nullptr;
  QComboBox* tlsMode_ = nullptr;
  QCheckBox* guestAccess_ = nullptr;
  QLabel* bandwidthText_ = nullptr;
  QStackedWidget* bookmarkPages_ = nullptr;
  QLabel* bookmarkPlaceholderSymbol_ = nullptr;
  QLabel* bookmarkPlaceholderText_ = nullptr;
  QListWidget* bookmarkList_ = nullptr;
};

}  // namespace korvale
