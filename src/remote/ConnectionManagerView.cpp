#include "remote/ConnectionManagerView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "files/seams/NotificationNames.h"
#include "platform/Symbols.h"
#include "platform/widgets/Alert.h"
#include "remote/ConnectionEditorView.h"
#include "remote/ConnectionRowView.h"
#include "remote/ConnectionStore.h"
#include "remote/KeychainFailureAlert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteConnector.h"
#include "remote/RemoteMountManager.h"
#include "ui/Colors.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

constexpr int kBarHeight = 30;
constexpr int kBarButtonSize = 28;

QToolButton* barSymbolButton(const QString& symbol, const QString& toolTip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFixedSize(kBarButtonSize, kBarButtonSize);
  button->setIcon(Symbols::icon(symbol));
  button->setProperty("symbolName", symbol);
  button->setToolTip(toolTip);
  // An icon-only button: assistive tools read its tooltip as its name.
  button->setAccessibleName(toolTip);
  return button;
}

}  // namespace

ConnectionManagerView::ConnectionManagerView(QWidget* parent) : QWidget(parent), store_(new ConnectionStore(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(1);
  layout->addWidget(split_);

  leftColumn_ = new QWidget(split_);
  leftColumn_->setMinimumWidth(kListMinimumWidth);
  leftColumn_->setMaximumWidth(kListMaximumWidth);
  auto* column = new QVBoxLayout(leftColumn_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  list_ = new QListView(leftColumn_);
  list_->setObjectName(QStringLiteral("connectionList"));
  list_->setAccessibleName(QStringLiteral("Saved connections"));
  list_->setModel(store_);
  list_->setItemDelegate(new ConnectionRowView(list_));
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setFrameShape(QFrame::NoFrame);
  list_->installEventFilter(this);
  // The selection, not the current row, is the user's choice: a list that gets the keyboard back
  // without a current row (after a delete, when the question closes) makes its first row current
  // on its own, and that must not open a connection in the editor.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (syncingSelection_) return;
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    selectConnection(rows.isEmpty() ? std::nullopt
                                    : std::optional<QUuid>(rows.front().data(ConnectionStore::IdRole).toUuid()));
  });
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (const auto c = store_->connection(index.data(ConnectionStore::IdRole).toUuid())) editConnection(*c);
  });
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    const std::optional<RemoteConnection> c =
        index.isValid() ? store_->connection(index.data(ConnectionStore::IdRole).toUuid()) : std::nullopt;
    if (!c) return;
    QMenu* menu = makeRowMenu(*c, this);
    menu->exec(list_->viewport()->mapToGlobal(at));
    delete menu;
  });
  column->addWidget(list_, 1);
  column->addWidget(new SeparatorLine(Qt::Horizontal, leftColumn_));

  auto* bar = new QWidget(leftColumn_);
  bar->setObjectName(QStringLiteral("connectionBar"));
  bar->setFixedHeight(kBarHeight);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 0, 8, 0);
  barLayout->setSpacing(0);
  addButton_ = barSymbolButton(QStringLiteral("plus"), QStringLiteral("New connection"), bar);
  connect(addButton_, &QToolButton::clicked, this, &ConnectionManagerView::startNewConnection);
  barLayout->addWidget(addButton_);
  removeButton_ = barSymbolButton(QStringLiteral("minus"), QStringLiteral("Delete selected connection"), bar);
  connect(removeButton_, &QToolButton::clicked, this, &ConnectionManagerView::deleteEditedConnection);
  barLayout->addWidget(removeButton_);
  barDivider_ = new SeparatorLine(Qt::Vertical, bar);
  barDivider_->setFixedHeight(18);
  barLayout->addSpacing(4);
  barLayout->addWidget(barDivider_);
  barLayout->addSpacing(4);
  connectButton_ = new QPushButton(bar);
  connectButton_->setObjectName(QStringLiteral("connectButton"));
  connectButton_->setFlat(true);
  connectButton_->setCursor(Qt::PointingHandCursor);
  QFont small = connectButton_->font();
  small.setPixelSize(11);
  connectButton_->setFont(small);
  connect(connectButton_, &QPushButton::clicked, this, [this] {
    if (!selectedID_) return;
    // Which of the two the button is follows the state when it was drawn.
    if (connectButton_->text() == QLatin1String("Disconnect"))
      disconnectConnection(*selectedID_);
    else
      connectConnection(*selectedID_);
  });
  barLayout->addWidget(connectButton_);
  barLayout->addStretch(1);
  column->addWidget(bar);

  split_->addWidget(leftColumn_);
  // What stands right of the list while no connection is edited: nothing but the window's own
  // background. Without it the split would give the list, which may not grow past its maximum
  // width, a place in the middle of the window with empty bands at both sides.
  emptyColumn_ = new QWidget(split_);
  emptyColumn_->setObjectName(QStringLiteral("emptyEditorColumn"));
  // An empty list says how it fills: the bar's "+" is a bare symbol.
  auto* emptyLayout = new QVBoxLayout(emptyColumn_);
  emptyLayout->setContentsMargins(24, 24, 24, 24);
  emptyHint_ =
      new QLabel(QStringLiteral("No saved connections.\nClick + under the list to add a server or a network share."),
                 emptyColumn_);
  emptyHint_->setObjectName(QStringLiteral("emptyListHint"));
  emptyHint_->setAlignment(Qt::AlignCenter);
  emptyHint_->setWordWrap(true);
  WidgetText::setTextColor(emptyHint_, secondaryLabelColor(palette()));
  emptyLayout->addWidget(emptyHint_);
  split_->addWidget(emptyColumn_);
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setSizes({kListIdealWidth, std::max(0, width() - kListIdealWidth)});

  Notifications::observeRemoteConnectionsDidChange(this, [this] { refresh(); });
  Notifications::observeRemoteConnectionStateDidChange(this, [this](const QUuid&, const ConnectionState&) {
    // Every row and the bar read the states again when drawn.
    store_->refresh();
    syncListSelection();
    updateBar();
  });
  updateBar();
}

ConnectionManagerView::~ConnectionManagerView() {
  Notifications::stopObserving(this);
}

void ConnectionManagerView::selectConnection(const std::optional<QUuid>& id) {
  selectedID_ = id;
  // Clearing the selection leaves the editor as it is; a row opens its connection in it.
  if (id) {
    if (const std::optional<RemoteConnection> c = store_->connection(*id)) {
      editingConn_ = c;
      showEditor();
    }
  }
  syncListSelection();
  updateBar();
}

void ConnectionManagerView::editConnection(const RemoteConnection& connection) {
  editingConn_ = connection;
  showEditor();
  updateBar();
}

void ConnectionManagerView::startNewConnection() {
  editingConn_ = RemoteConnection{};
  showEditor();
  updateBar();
}

void ConnectionManagerView::saveEditedConnection(const RemoteConnection& connection) {
  RemoteConnectionManager& manager = RemoteConnectionManager::shared();
  if (store_->rowOf(connection.id) >= 0)
    manager.updateConnection(connection);
  else
    manager.addConnection(connection);
  store_->refresh();
  selectedID_ = connection.id;
  editingConn_ = store_->connection(connection.id);
  showEditor();
  syncListSelection();
  updateBar();
}

void ConnectionManagerView::cancelEditing() {
  editingConn_.reset();
  showEditor();
  selectedID_.reset();
  syncListSelection();
  updateBar();
}

void ConnectionManagerView::confirmDelete(const RemoteConnection& connection) {
  Alert alert(QStringLiteral("Delete \"") + ConnectionStore::label(connection) + QStringLiteral("\"?"),
              QStringLiteral("This will remove the saved connection and its credentials. You cannot undo this."),
              {QStringLiteral("Delete"), QStringLiteral("Cancel")}, Alert::Style::Warning);
  if (alert.runModal(window()) != 0) return;
  const std::optional<Error> keychainFailure = RemoteConnectionManager::shared().deleteConnection(connection.id);
  selectedID_.reset();
  editingConn_.reset();
  showEditor();
  store_->refresh();
  syncListSelection();
  updateBar();
  if (keychainFailure) KeychainFailureAlert::passwordNotRemoved(*keychainFailure, connection.id, this);
}

void ConnectionManagerView::deleteEditedConnection() {
  if (editingConn_) confirmDelete(*editingConn_);
}

void ConnectionManagerView::connectConnection(const QUuid& id) {
  RemoteConnector::connect(id);
}

void ConnectionManagerView::disconnectConnection(const QUuid& id) {
  const std::optional<RemoteConnection> connection = RemoteConnectionManager::shared().connection(id);
  QPointer<ConnectionManagerView> self(this);
  RemoteConnector::disconnect(id, [self, connection](const QString& failure) {
    if (!self || failure.isEmpty() || !connection) return;
    // The share is still mounted and stays connected: say why rather than leave a green dot unexplained.
    auto* alert =
        new Alert(QStringLiteral("Cannot disconnect \"") + ConnectionStore::label(*connection) + QStringLiteral("\""),
                  failure, {QStringLiteral("OK")}, Alert::Style::Warning);
    alert->beginSheet(self->window(), [alert](int) { delete alert; });
  });
}

QMenu* ConnectionManagerView::makeRowMenu(const RemoteConnection& connection, QWidget* parent) {
  auto* menu = new QMenu(parent);
  const QUuid id = connection.id;
  connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this,
          [this, connection] { editConnection(connection); });
  connect(menu->addAction(QStringLiteral("Connect")), &QAction::triggered, this, [this, id] { connectConnection(id); });
  connect(menu->addAction(QStringLiteral("Disconnect")), &QAction::triggered, this,
          [this, id] { disconnectConnection(id); });
  menu->addSeparator();
  QAction* remove = menu->addAction(QStringLiteral("Delete"));
  remove->setProperty("destructive", true);
  connect(remove, &QAction::triggered, this, [this, connection] { confirmDelete(connection); });
  return menu;
}

bool ConnectionManagerView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = list_->currentIndex();
    const std::optional<RemoteConnection> c =
        current.isValid() ? store_->connection(current.data(ConnectionStore::IdRole).toUuid()) : std::nullopt;
    if (c && key->modifiers() == Qt::NoModifier) {
      // The keyboard's way to what a double click and the row menu's "Delete" do.
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        editConnection(*c);
        return true;
      }
      if (key->key() == Qt::Key_Delete) {
        confirmDelete(*c);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ConnectionManagerView::refresh() {
  store_->refresh();
  // The editor follows a fresh copy of its connection; one deleted elsewhere stays in the editor.
  if (editingConn_)
    if (const std::optional<RemoteConnection> fresh = store_->connection(editingConn_->id)) editingConn_ = fresh;
  syncListSelection();
  updateBar();
}

void ConnectionManagerView::showEditor() {
  if (!editingConn_) {
    delete editor_;
    editor_ = nullptr;
    emptyColumn_->show();
    split_->setSizes({leftColumn_->width(), std::max(0, width() - leftColumn_->width())});
    return;
  }
  // The same connection again (after Save, a refresh): the editor keeps what it shows.
  if (editor_ && editor_->conn().id == editingConn_->id) return;
  delete editor_;
  editor_ = new ConnectionEditorView(*editingConn_);
  editor_->setMinimumWidth(kEditorMinimumWidth);
  connect(editor_, &ConnectionEditorView::saveRequested, this, &ConnectionManagerView::saveEditedConnection);
  connect(editor_, &ConnectionEditorView::cancelRequested, this, &ConnectionManagerView::cancelEditing);
  emptyColumn_->hide();
  split_->insertWidget(1, editor_);
  split_->setStretchFactor(1, 1);
  split_->setSizes({kListIdealWidth, std::max(kEditorMinimumWidth, width() - kListIdealWidth), 0});
  // Loads its secret and bookmarks when shown; a view that is not on screen loads it now.
  if (!isVisible()) editor_->loadStoredState();
}

void ConnectionManagerView::updateBar() {
  emptyHint_->setVisible(store_->rowCount() == 0);
  removeButton_->setEnabled(editingConn_.has_value());
  const bool selected = selectedID_.has_value();
  barDivider_->setVisible(true);
  connectButton_->setVisible(selected);
  if (!selected) return;
  const bool connected = RemoteMountManager::shared().state(*selectedID_).kind == ConnectionState::Kind::connected;
  connectButton_->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
  WidgetText::setTextColor(
      connectButton_,
      readableTint(connected ? systemColor(SystemColor::red) : palette().color(QPalette::Highlight), palette()));
}

void ConnectionManagerView::syncListSelection() {
  syncingSelection_ = true;
  const int row = selectedID_ ? store_->rowOf(*selectedID_) : -1;
  if (row >= 0) {
    const QModelIndex index = store_->index(row);
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  } else {
    list_->selectionModel()->clear();
  }
  syncingSelection_ = false;
}

}  // namespace korvale

#include "moc_ConnectionManagerView.cpp"
