// The connection manager: the list of saved connections on the left (a row per connection with
// its status dot, a bar of buttons below) and, while a connection is edited, its editor on the
// right. A plain widget with no window of its own, so that it can fill the "Connection Manager"
// window and the settings panel of the same name alike; each instance has its own list copy,
// selection and editor, and all of them follow every change of the saved connections and their
// states.
#pragma once

#include <QUuid>
#include <QWidget>
#include <optional>

#include "remote/RemoteConnection.h"

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;

namespace korvale {

class ConnectionEditorView;
class ConnectionStore;

class ConnectionManagerView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kListMinimumWidth = 210;
  static constexpr int kListIdealWidth = 230;
  static constexpr int kListMaximumWidth = 280;
  static constexpr int kEditorMinimumWidth = 400;

  explicit ConnectionManagerView(QWidget* parent = nullptr);
  ~ConnectionManagerView() override;

  // View state.
  ConnectionStore* store() const { return store_; }
  std::optional<QUuid> selectedID() const { return selectedID_; }
  const std::optional<RemoteConnection>& editingConn() const { return editingConn_; }
  ConnectionEditorView* editor() const { return editor_; }
  QListView* list() const { return list_; }
  QToolButton* addButton() const { return addButton_; }
  QToolButton* removeButton() const { return removeButton_; }
  // "Connect" or "Disconnect" for the selected connection; hidden while nothing is selected.
  QPushButton* connectButton() const { return connectButton_; }
  // What stands beside an empty list: how to add a connection.
  QLabel* emptyListHint() const { return emptyHint_; }

  // The actions of the list, its bar and the rows' menu.
  void selectConnection(const std::optional<QUuid>& id);
  void editConnection(const RemoteConnection& connection);
  void startNewConnection();
  void saveEditedConnection(const RemoteConnection& connection);
  void cancelEditing();
  // Asks first; deletes the record, its bookmarks and its keychain secret only on "Delete".
  void confirmDelete(const RemoteConnection& connection);
  void deleteEditedConnection();
  // FTP, FTPS and SFTP connect through their shared provider, shares are mounted.
  void connectConnection(const QUuid& id);
  void disconnectConnection(const QUuid& id);
  // The row's context menu ("Edit", "Connect", "Disconnect", "Delete"), owned by the caller.
  QMenu* makeRowMenu(const RemoteConnection& connection, QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void showEditor();
  void updateBar();
  void syncListSelection();

  ConnectionStore* store_;
  std::optional<QUuid> selectedID_;
  std::optional<RemoteConnection> editingConn_;
  QSplitter* split_;
  QWidget* leftColumn_;
  QWidget* emptyColumn_;
  QLabel* emptyHint_;
  QListView* list_;
  QToolButton* addButton_;
  QToolButton* removeButton_;
  QPushButton* connectButton_;
  QWidget* barDivider_;
  ConnectionEditorView* editor_ = nullptr;
  bool syncingSelection_ = false;
};

}  // namespace korvale
