// The connection list as a user meets it: rows and their status dots, the bar's buttons, the
// editor beside the list, Delete's question and what it removes, and Connect and Disconnect by
// the road each protocol takes (shares through a mounter of the test's own).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "remote/ConnectionEditorView.h"
#include "remote/ConnectionManagerView.h"
#include "remote/ConnectionManagerWindowController.h"
#include "remote/ConnectionRowView.h"
#include "remote/ConnectionStore.h"
#include "remote/KeychainFailureAlert.h"
#include "remote/QuickConnectPopoverView.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"
#include "support/FakeShareMounter.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "ui/Colors.h"

using namespace korvale;
using korvale::test::FakeClock;
using korvale::test::FakeShareMounter;

namespace {

RemoteConnection listedConnection(NetworkProtocol protocol, const QString& host, const QString& name = {}) {
  RemoteConnection c;
  c.protocol = protocol;
  c.host = host;
  c.port = defaultPort(protocol);
  c.displayName = name;
  return c;
}

// Answers every alert with the button of the given title (or -1), and keeps what they said.
void answerAlertsWith(const QString& button) {
  Alert::setTestResponder(
      [button](Alert& alert) -> std::optional<int> { return int(alert.buttons().indexOf(button)); });
}

// The secret of a connection as the keyring's own tool sees it; empty when there is none.
QByteArray secretToolLookup(const QUuid& id) {
  QByteArray out;
  test::run(QStringLiteral("secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("user"), RemoteConnectionManager::keychainAccount(id),
             QStringLiteral("server"), RemoteConnectionManager::keychainService},
            &out);
  return out;
}

class ConnectionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteConnectionManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteMountManager::resetSharedForTesting(&clock, &mounter);
    Alert::clearShownForTesting();
    KeychainFailureAlert::resetForTesting();
  }
  void TearDown() override {
    Alert::setTestResponder({});
    ConnectionManagerWindowController::resetSharedForTesting();
    RemoteMountManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteConnectionManager::resetSharedForTesting();
  }

  RemoteConnection save(const RemoteConnection& c) {
    RemoteConnectionManager::shared().addConnection(c);
    return c;
  }
  static QModelIndex rowOf(ConnectionManagerView& view, const QUuid& id) {
    return view.store()->index(view.store()->rowOf(id));
  }

  FakeClock clock;
  FakeShareMounter mounter;
};

}  // namespace

// Each state as the row shows it: the dot's colour and tooltip, the symbol's tint; a connection
// that was never seen counts as disconnected.
TEST_F(ConnectionListTest, RowsShowLabelDetailAndTheDotOfEachState) {
  const RemoteConnection named = save(listedConnection(NetworkProtocol::sftp, "files.example.org", "Work"));
  const RemoteConnection unnamed = save(listedConnection(NetworkProtocol::webdav, "dav.example.org"));
  ConnectionManagerView view;
  ASSERT_EQ(view.store()->rowCount(), 2);
  EXPECT_EQ(rowOf(view, named.id).data(Qt::DisplayRole).toString(), "Work");
  EXPECT_EQ(rowOf(view, named.id).data(ConnectionStore::DetailRole).toString(), "SFTP  files.example.org");
  EXPECT_EQ(rowOf(view, unnamed.id).data(Qt::DisplayRole).toString(), "dav.example.org");
  EXPECT_EQ(rowOf(view, unnamed.id).data(ConnectionStore::DetailRole).toString(), "WebDAV  dav.example.org");

  const QPalette palette = view.palette();
  const QColor grey = secondaryLabelColor(palette);
  const QColor yellow(255, 204, 0);
  struct Case {
    std::optional<ConnectionState> state;  // none: never recorded
    const char* text;
    QColor dot;
  };
  const Case cases[] = {
      {std::nullopt, "Disconnected", grey},
      {ConnectionState::connecting(), "Connecting\u2026", yellow},
      {ConnectionState::connected(), "Connected", systemColor(SystemColor::green)},
      {ConnectionState::reconnecting(3), "Reconnecting (attempt 3)", yellow},
      {ConnectionState::failed("Connection timed out"), "Failed: Connection timed out", grey},
      {ConnectionState::disconnected(), "Disconnected", grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.state) RemoteMountManager::shared().setState(*c.state, named.id);
    const QModelIndex row = rowOf(view, named.id);
    EXPECT_EQ(row.data(ConnectionStore::StateTextRole).toString(), QString::fromUtf8(c.text));
    const auto state = row.data(ConnectionStore::StateRole).value<ConnectionState>();
    EXPECT_EQ(ConnectionRowView::dotColor(state, palette), c.dot);
    // A screen reader hears what the eye reads off the row and its dot.
    EXPECT_EQ(row.data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("SFTP  files.example.org, ") + QString::fromUtf8(c.text));
    // The other row never changes with it.
    EXPECT_EQ(rowOf(view, unnamed.id).data(ConnectionStore::StateTextRole).toString(), "Disconnected");
  }
}

// The bar: no Connect button without a selection, the remove button only with an editor, and the
// Connect/Disconnect button following the selected row's state, not the editor's connection.
TEST_F(ConnectionListTest, TheBarFollowsSelectionAndEditor) {
  const RemoteConnection a = save(listedConnection(NetworkProtocol::smb, "nas-a"));
  const RemoteConnection b = save(listedConnection(NetworkProtocol::smb, "nas-b"));
  ConnectionManagerView view;
  view.show();
  EXPECT_FALSE(view.connectButton()->isVisible());
  EXPECT_FALSE(view.removeButton()->isEnabled());
  EXPECT_EQ(view.addButton()->accessibleName(), "New connection");
  EXPECT_EQ(view.removeButton()->toolTip(), "Delete selected connection");
  EXPECT_EQ(view.editor(), nullptr);

  // A click on a row selects it and opens it in the editor.
  view.list()->setCurrentIndex(rowOf(view, a.id));
  ASSERT_EQ(view.selectedID(), a.id);
  ASSERT_NE(view.editor(), nullptr);
  EXPECT_EQ(view.editor()->conn().id, a.id);
  EXPECT_TRUE(view.connectButton()->isVisible());
  EXPECT_EQ(view.connectButton()->text(), "Connect");
  EXPECT_TRUE(view.removeButton()->isEnabled());

  RemoteMountManager::shared().setState(ConnectionState::connected(), a.id);
  EXPECT_EQ(view.connectButton()->text(), "Disconnect");
  for (const ConnectionState& other :
       {ConnectionState::connecting(), ConnectionState::reconnecting(1), ConnectionState::failed("x")}) {
    RemoteMountManager::shared().setState(other, a.id);
    EXPECT_EQ(view.connectButton()->text(), "Connect");
  }
  RemoteMountManager::shared().setState(ConnectionState::connected(), a.id);

  // Edit on another row changes the editor only: the bar still acts on the selection.
  view.editConnection(b);
  EXPECT_EQ(view.editor()->conn().id, b.id);
  EXPECT_EQ(view.selectedID(), a.id);
  EXPECT_EQ(view.connectButton()->text(), "Disconnect");
  view.connectButton()->click();
  ASSERT_EQ(mounter.unmountsAsked.size(), 0);  // nothing was mounted by this mounter
  EXPECT_EQ(RemoteMountManager::shared().state(a.id), ConnectionState::disconnected());
  EXPECT_EQ(RemoteMountManager::shared().state(b.id), ConnectionState::disconnected());

  // Cancel closes the editor and clears the selection.
  view.cancelEditing();
  EXPECT_EQ(view.editor(), nullptr);
  EXPECT_FALSE(view.selectedID().has_value());
  EXPECT_FALSE(view.list()->selectionModel()->hasSelection());
  EXPECT_FALSE(view.connectButton()->isVisible());
  EXPECT_FALSE(view.removeButton()->isEnabled());
}

// New appends at the end, selects and keeps the editor on it; an edit replaces in place. Clicking
// another row while a new connection is unsaved drops it.
// The link-like buttons (Connect, Quick Connect's "Manage…") are drawn in the theme's
// accent on the window: a dark theme's selection blue is a colour for a background, and as text it
// read at about 2:1 on the dark window. Each must read at 4.5:1 in light and dark.
TEST_F(ConnectionListTest, TheLinkButtonsReadOnTheWindowInLightAndDark) {
  struct Theme {
    const char* name;
    QColor window, text, highlight;
  };
  const Theme themes[] = {{"light", QColor(0xef, 0xef, 0xef), Qt::black, QColor(0x30, 0x8c, 0xc6)},
                          {"dark", QColor(0x2a, 0x2a, 0x2a), QColor(0xe0, 0xe0, 0xe0), QColor(0x1d, 0x3d, 0x6e)}};
  const QPalette before = QApplication::palette();
  const RemoteConnection c = save(listedConnection(NetworkProtocol::smb, "nas-a"));
  for (const Theme& theme : themes) {
    SCOPED_TRACE(theme.name);
    QPalette palette = before;
    palette.setColor(QPalette::Window, theme.window);
    palette.setColor(QPalette::WindowText, theme.text);
    palette.setColor(QPalette::ButtonText, theme.text);
    palette.setColor(QPalette::Highlight, theme.highlight);
    QApplication::setPalette(palette);
    const auto readable = [&](const QPushButton* button) {
      return contrastRatio(button->palette().color(QPalette::ButtonText), theme.window);
    };

    QuickConnectPopoverView form;
    const auto* manage = form.findChild<QPushButton*>(QStringLiteral("manageButton"));
    ASSERT_NE(manage, nullptr);
    EXPECT_GE(readable(manage), 4.5) << manage->palette().color(QPalette::ButtonText).name().toStdString();

    ConnectionManagerView view;
    view.list()->setCurrentIndex(rowOf(view, c.id));
    ASSERT_EQ(view.connectButton()->text(), "Connect");
    EXPECT_GE(readable(view.connectButton()), 4.5);
  }
  QApplication::setPalette(before);
}

TEST_F(ConnectionListTest, SavingAddsAtTheEndOrReplacesInPlace) {
  const RemoteConnection first = save(listedConnection(NetworkProtocol::sftp, "first"));
  const RemoteConnection second = save(listedConnection(NetworkProtocol::sftp, "second"));
  ConnectionManagerView view;

  view.startNewConnection();
  ASSERT_NE(view.editor(), nullptr);
  EXPECT_EQ(view.editor()->conn().protocol, NetworkProtocol::sftp);
  EXPECT_EQ(view.editor()->conn().port, 22);
  view.list()->setCurrentIndex(rowOf(view, second.id));
  EXPECT_EQ(view.editor()->conn().id, second.id);
  EXPECT_EQ(RemoteConnectionManager::shared().connections().size(), 2);

  view.startNewConnection();
  RemoteConnection fresh = view.editor()->conn();
  fresh.host = QStringLiteral("third");
  view.saveEditedConnection(fresh);
  ASSERT_EQ(RemoteConnectionManager::shared().connections().size(), 3);
  EXPECT_EQ(RemoteConnectionManager::shared().connections().last().id, fresh.id);
  EXPECT_EQ(view.store()->rowOf(fresh.id), 2);
  EXPECT_EQ(view.selectedID(), fresh.id);
  EXPECT_EQ(view.list()->currentIndex().row(), 2);
  ConnectionEditorView* editor = view.editor();
  EXPECT_EQ(editor->conn().id, fresh.id);

  RemoteConnection renamed = first;
  renamed.displayName = QStringLiteral("Renamed");
  view.saveEditedConnection(renamed);
  EXPECT_EQ(RemoteConnectionManager::shared().connections().size(), 3);
  EXPECT_EQ(RemoteConnectionManager::shared().connections().first().displayName, "Renamed");
  EXPECT_EQ(rowOf(view, first.id).data(Qt::DisplayRole).toString(), "Renamed");
}

// Delete asks first; "Cancel" changes nothing; "Delete" removes the record, its bookmarks and its
// keychain secret (as the keyring's own tool sees it) and keeps its recent server.
TEST_F(ConnectionListTest, DeleteAsksThenRemovesRecordBookmarksAndSecret) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  const RemoteConnection doomed = save(listedConnection(NetworkProtocol::sftp, "doomed.example.org"));
  const RemoteConnection kept = save(listedConnection(NetworkProtocol::sftp, "kept.example.org", "Kept"));
  ASSERT_EQ(store.savePassword(QStringLiteral("doomed secret"), doomed.id), std::nullopt);
  ASSERT_EQ(store.savePassword(QStringLiteral("kept secret"), kept.id), std::nullopt);
  for (const QUuid& owner : {doomed.id, kept.id}) {
    RemoteBookmark bookmark;
    bookmark.connectionID = owner;
    bookmark.label = QStringLiteral("logs");
    bookmark.path = QStringLiteral("/var/log");
    store.addBookmark(bookmark);
  }
  store.recordRecentServer(doomed.host, doomed.protocol, doomed.port);
  ASSERT_EQ(secretToolLookup(doomed.id), "doomed secret");

  ConnectionManagerView view;
  view.list()->setCurrentIndex(rowOf(view, doomed.id));
  answerAlertsWith(QStringLiteral("Cancel"));
  view.deleteEditedConnection();
  const auto asked = Alert::lastShownForTesting();
  ASSERT_TRUE(asked.has_value());
  // Without a display name the question names the host.
  EXPECT_EQ(asked->messageText, "Delete \"doomed.example.org\"?");
  EXPECT_EQ(asked->informativeText, "This will remove the saved connection and its credentials. You cannot undo this.");
  EXPECT_EQ(asked->buttons, QStringList({"Delete", "Cancel"}));
  EXPECT_EQ(asked->style, Alert::Style::Warning);
  EXPECT_EQ(store.connections().size(), 2);
  EXPECT_EQ(secretToolLookup(doomed.id), "doomed secret");
  EXPECT_NE(view.editor(), nullptr);

  answerAlertsWith(QStringLiteral("Delete"));
  view.deleteEditedConnection();
  ASSERT_EQ(store.connections().size(), 1);
  EXPECT_EQ(store.connections().first().id, kept.id);
  EXPECT_EQ(view.store()->rowCount(), 1);
  EXPECT_EQ(view.editor(), nullptr);
  EXPECT_FALSE(view.selectedID().has_value());
  EXPECT_EQ(secretToolLookup(doomed.id), "");
  EXPECT_EQ(secretToolLookup(kept.id), "kept secret");
  ASSERT_EQ(store.bookmarks().size(), 1);
  EXPECT_EQ(store.bookmarks().first().connectionID, kept.id);
  ASSERT_EQ(store.recentServers().size(), 1);
  EXPECT_EQ(store.recentServers().first().host, "doomed.example.org");
  // A delete that went through says nothing more.
  EXPECT_EQ(Alert::shownForTesting().size(), 2u);

  // The row menu's "Delete" asks about its own row, named by its display name.
  answerAlertsWith(QStringLiteral("Cancel"));
  std::unique_ptr<QMenu> menu(view.makeRowMenu(kept, &view));
  QStringList titles;
  for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(titles, QStringList({"Edit", "Connect", "Disconnect", "-", "Delete"}));
  menu->actions().last()->trigger();
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Delete \"Kept\"?");
  EXPECT_EQ(store.connections().size(), 1);
  store.deletePassword(kept.id);
}

// The add button at once followed by the remove button asks about the unsaved connection; the
// list stays as it was.
TEST_F(ConnectionListTest, DeletingAnUnsavedNewConnectionOnlyClosesTheEditor) {
  save(listedConnection(NetworkProtocol::ftp, "ftp.example.org"));
  ConnectionManagerView view;
  view.addButton()->click();
  ASSERT_TRUE(view.removeButton()->isEnabled());
  answerAlertsWith(QStringLiteral("Delete"));
  view.removeButton()->click();
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Delete \"\"?");
  EXPECT_EQ(view.editor(), nullptr);
  EXPECT_EQ(RemoteConnectionManager::shared().connections().size(), 1);
  EXPECT_EQ(view.store()->rowCount(), 1);
}

// After a confirmed delete nothing is chosen, also once the list has the keyboard again (as when
// the question closes): the list must not open its first connection in the editor by itself.
TEST_F(ConnectionListTest, AfterADeleteTheListGettingTheFocusBackChoosesNothing) {
  const RemoteConnection first = save(listedConnection(NetworkProtocol::ftp, "first.example.org"));
  const RemoteConnection doomed = save(listedConnection(NetworkProtocol::ftp, "doomed.example.org"));
  ConnectionManagerView view;
  view.show();
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.list()->setFocus(Qt::OtherFocusReason);
  QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {},
                    view.list()->visualRect(rowOf(view, doomed.id)).center());
  ASSERT_EQ(view.selectedID(), doomed.id);
  answerAlertsWith(QStringLiteral("Delete"));
  view.deleteEditedConnection();
  ASSERT_EQ(RemoteConnectionManager::shared().connections().size(), 1);
  view.list()->clearFocus();
  view.list()->setFocus(Qt::ActiveWindowFocusReason);
  QCoreApplication::processEvents();
  EXPECT_FALSE(view.selectedID().has_value());
  EXPECT_EQ(view.editor(), nullptr);
  EXPECT_FALSE(view.list()->selectionModel()->hasSelection());

  // The keyboard still chooses: Space picks the row the list points at, as a click does.
  QTest::keyClick(view.list(), Qt::Key_Space);
  EXPECT_EQ(view.selectedID(), first.id);
  EXPECT_NE(view.editor(), nullptr);
}

// A WebDAV row's Connect mounts its share and the dot follows the mounter's news; its Disconnect
// unmounts it.
TEST_F(ConnectionListTest, AWebDAVRowConnectsAndDisconnectsThroughMounting) {
  RemoteConnection dav = listedConnection(NetworkProtocol::webdav, "127.0.0.1", "DAV");
  dav.port = 8080;
  dav.remotePath = QStringLiteral("/dav");
  save(dav);
  ConnectionManagerView view;
  view.list()->setCurrentIndex(rowOf(view, dav.id));
  view.connectButton()->click();
  ASSERT_EQ(mounter.asked.size(), 1);
  EXPECT_EQ(mounter.asked.first().request.location, QUrl("http://127.0.0.1:8080/dav"));
  EXPECT_EQ(rowOf(view, dav.id).data(ConnectionStore::StateTextRole).toString(), "Connecting\u2026");
  EXPECT_EQ(view.connectButton()->text(), "Connect");

  const ShareMount share{QUrl("http://127.0.0.1:8080/dav"), test::privateHome()};
  mounter.current << share;
  Q_EMIT mounter.mounted(share);
  EXPECT_EQ(rowOf(view, dav.id).data(ConnectionStore::StateTextRole).toString(), "Connected");
  EXPECT_EQ(view.connectButton()->text(), "Disconnect");

  view.connectButton()->click();
  ASSERT_EQ(mounter.unmountsAsked.size(), 1);
  EXPECT_EQ(rowOf(view, dav.id).data(ConnectionStore::StateTextRole).toString(), "Disconnected");
  EXPECT_EQ(view.connectButton()->text(), "Connect");
}

// FTP, FTPS and SFTP rows connect through their provider, never through share mounting (which
// would fail them and drop the provider a pane is using): with no provider to be had, the row
// says the provider's own failure, and the mounter is never asked.
TEST_F(ConnectionListTest, ProviderRowsNeverGoToShareMounting) {
  for (NetworkProtocol protocol : {NetworkProtocol::ftp, NetworkProtocol::ftps, NetworkProtocol::sftp}) {
    SCOPED_TRACE(rawValue(protocol).toStdString());
    const RemoteConnection c = save(listedConnection(protocol, "server.example.org"));
    ConnectionManagerView view;
    std::unique_ptr<QMenu> menu(view.makeRowMenu(c, &view));
    menu->actions().at(1)->trigger();  // "Connect"
    const QString text = rowOf(view, c.id).data(ConnectionStore::StateTextRole).toString();
    EXPECT_FALSE(text.contains(" not mounted as shares")) << text.toStdString();
    EXPECT_EQ(text, QStringLiteral("Failed: ") + RemoteFileProviderError::notConnected().description());
    EXPECT_TRUE(mounter.asked.isEmpty());
    menu->actions().at(2)->trigger();  // "Disconnect"
    EXPECT_EQ(rowOf(view, c.id).data(ConnectionStore::StateTextRole).toString(), "Disconnected");
  }
}

// Two instances (the window's and the settings panel's) keep their own selection and editor and
// both follow every change; the editor keeps a connection deleted elsewhere.
TEST_F(ConnectionListTest, TwoInstancesKeepTheirOwnSelectionAndFollowChanges) {
  const RemoteConnection a = save(listedConnection(NetworkProtocol::sftp, "a"));
  const RemoteConnection b = save(listedConnection(NetworkProtocol::sftp, "b"));
  ConnectionManagerView window;
  ConnectionManagerView panel;
  window.list()->setCurrentIndex(rowOf(window, a.id));
  panel.list()->setCurrentIndex(rowOf(panel, b.id));
  EXPECT_EQ(window.selectedID(), a.id);
  EXPECT_EQ(panel.selectedID(), b.id);

  const RemoteConnection c = save(listedConnection(NetworkProtocol::smb, "c"));
  EXPECT_EQ(window.store()->rowCount(), 3);
  EXPECT_EQ(panel.store()->rowCount(), 3);
  // Rows that came keep each instance's selection on its connection.
  EXPECT_EQ(window.list()->currentIndex().data(ConnectionStore::IdRole).toUuid(), a.id);
  EXPECT_EQ(panel.list()->currentIndex().data(ConnectionStore::IdRole).toUuid(), b.id);

  RemoteConnectionManager::shared().deleteConnection(b.id);
  EXPECT_EQ(window.store()->rowCount(), 2);
  EXPECT_EQ(panel.store()->rowOf(b.id), -1);
  ASSERT_NE(panel.editor(), nullptr);
  EXPECT_EQ(panel.editor()->conn().id, b.id);
  EXPECT_EQ(window.editor()->conn().id, a.id);
  EXPECT_EQ(panel.store()->rowOf(c.id), 1);
}

// One record that cannot be read costs nothing of the rest.
TEST_F(ConnectionListTest, AStoredListWithOneBadRecordListsTheRest) {
  const RemoteConnection good = listedConnection(NetworkProtocol::sftp, "good.example.org");
  QJsonObject bad = good.toJson();
  bad.remove(QStringLiteral("mountAsVolume"));
  bad.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  const RemoteConnection other = listedConnection(NetworkProtocol::smb, "other.example.org");
  UserDefaults::standard().setData(
      RemoteConnectionManager::connectionsKey,
      QJsonDocument(QJsonArray{good.toJson(), bad, other.toJson()}).toJson(QJsonDocument::Compact));
  RemoteConnectionManager::resetSharedForTesting();
  RemoteProviderManager::resetSharedForTesting();
  ConnectionManagerView view;
  ASSERT_EQ(view.store()->rowCount(), 2);
  EXPECT_EQ(view.store()->index(0).data(Qt::DisplayRole).toString(), "good.example.org");
  EXPECT_EQ(view.store()->index(1).data(Qt::DisplayRole).toString(), "other.example.org");
}

// The window: its title and sizes, one for the process, hidden (not destroyed) by closing, and
// back with the same selection and editor.
TEST_F(ConnectionListTest, TheWindowIsOneAndClosingOnlyHidesIt) {
  const RemoteConnection a = save(listedConnection(NetworkProtocol::sftp, "a"));
  ConnectionManagerWindowController& window = ConnectionManagerWindowController::shared();
  EXPECT_EQ(&window, &ConnectionManagerWindowController::shared());
  EXPECT_EQ(window.windowTitle(), "Connection Manager");
  EXPECT_EQ(window.size(), QSize(760, 520));
  EXPECT_EQ(window.minimumSize(), QSize(640, 420));
  window.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.view()->list()->setCurrentIndex(rowOf(*window.view(), a.id));
  ConnectionEditorView* editor = window.view()->editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  QPointer<ConnectionManagerWindowController> alive(&window);
  window.close();
  EXPECT_FALSE(window.isVisible());
  ASSERT_TRUE(alive);
  window.showWindow();
  EXPECT_EQ(window.view()->selectedID(), a.id);
  EXPECT_EQ(window.view()->editor(), editor);
}

// Saved connections without a name of their own, five of them to one host: each is listed, and
// headed in the editor, by what it connects to (the port only where it is not the protocol's
// own), so that none is taken for another; a new one is headed "New Connection".
TEST_F(ConnectionListTest, UnnamedConnectionsAreListedAndHeadedByWhatTheyConnectTo) {
  struct Case {
    NetworkProtocol protocol;
    const char* user;
    qint64 port;
    const char* shown;
  };
  const Case cases[] = {
      {NetworkProtocol::sftp, "", 22, "127.0.0.1"},
      {NetworkProtocol::sftp, "ada", 22, "ada@127.0.0.1"},
      {NetworkProtocol::sftp, "ada", 2222, "ada@127.0.0.1:2222"},
      {NetworkProtocol::ftp, "bob", 21, "bob@127.0.0.1"},
      {NetworkProtocol::ftps, "bob", 2121, "bob@127.0.0.1:2121"},
  };
  QList<QUuid> ids;
  for (const Case& c : cases) {
    RemoteConnection saved = listedConnection(c.protocol, QStringLiteral("127.0.0.1"));
    saved.username = QString::fromLatin1(c.user);
    saved.port = c.port;
    ids << save(saved).id;
  }
  ConnectionManagerView view;
  view.resize(760, 520);
  view.show();
  for (qsizetype i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].shown);
    EXPECT_EQ(rowOf(view, ids[i]).data(Qt::DisplayRole).toString(), QString::fromLatin1(cases[i].shown));
    view.selectConnection(ids[i]);
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_EQ(view.editor()->findChild<QLabel*>(QStringLiteral("editorTitle"))->text(),
              QString::fromLatin1(cases[i].shown));
  }
  // A name of its own heads it; typing the host of an unnamed one heads it anew.
  view.selectConnection(ids[1]);
  auto* host = view.editor()->findChild<QLineEdit*>(QStringLiteral("hostField"));
  host->selectAll();
  host->insert(QStringLiteral("files.example.org"));
  EXPECT_EQ(view.editor()->findChild<QLabel*>(QStringLiteral("editorTitle"))->text(), "ada@files.example.org");
  auto* name = view.editor()->findChild<QLineEdit*>(QStringLiteral("displayNameField"));
  name->insert(QStringLiteral("Work"));
  EXPECT_EQ(view.editor()->findChild<QLabel*>(QStringLiteral("editorTitle"))->text(), "Work");
  view.startNewConnection();
  EXPECT_EQ(view.editor()->findChild<QLabel*>(QStringLiteral("editorTitle"))->text(), "New Connection");
}

// Before any row is chosen the window is laid out already: the list at its left edge in its own
// width, its bar of buttons below it, and nothing but background beside it; choosing a row puts
// the editor there, and closing the editor gives the room back.
TEST_F(ConnectionListTest, TheWindowIsLaidOutBeforeAnyRowIsChosen) {
  for (int i = 0; i < 3; ++i) save(listedConnection(NetworkProtocol::sftp, QStringLiteral("host-%1").arg(i)));
  ConnectionManagerWindowController& window = ConnectionManagerWindowController::shared();
  window.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto checkListColumn = [&] {
    QWidget* column = window.view()->list()->parentWidget();
    const QRect shown(column->mapTo(&window, QPoint(0, 0)), column->size());
    EXPECT_EQ(shown.left(), 0);
    EXPECT_GE(shown.width(), ConnectionManagerView::kListMinimumWidth);
    EXPECT_LE(shown.width(), ConnectionManagerView::kListMaximumWidth);
    EXPECT_EQ(shown.height(), window.height());
    const QRect add(window.view()->addButton()->mapTo(&window, QPoint(0, 0)), window.view()->addButton()->size());
    EXPECT_TRUE(window.rect().contains(add)) << add.x() << "," << add.y();
  };
  {
    SCOPED_TRACE("nothing chosen");
    checkListColumn();
  }
  window.view()->list()->setCurrentIndex(window.view()->store()->index(1));
  ASSERT_NE(window.view()->editor(), nullptr);
  const QRect editor(window.view()->editor()->mapTo(&window, QPoint(0, 0)), window.view()->editor()->size());
  EXPECT_EQ(editor.right(), window.width() - 1);
  EXPECT_GE(editor.width(), ConnectionManagerView::kEditorMinimumWidth);
  {
    SCOPED_TRACE("editor open");
    checkListColumn();
  }
  window.view()->cancelEditing();
  {
    SCOPED_TRACE("editor closed");
    checkListColumn();
  }
}

// An empty list says how to fill it, beside it, where the editor opens: the bar's "+" is a bare
// symbol. The words go once a connection is saved and come back when the last is deleted.
TEST_F(ConnectionListTest, AnEmptyListSaysThatPlusAddsAConnection) {
  ConnectionManagerWindowController& window = ConnectionManagerWindowController::shared();
  window.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ConnectionManagerView* view = window.view();
  QLabel* hint = view->emptyListHint();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains(QStringLiteral("Click + ")));
  const QRect shown(hint->mapTo(&window, QPoint(0, 0)), hint->size());
  EXPECT_TRUE(window.rect().contains(shown));
  EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));  // whole, not cut at its foot

  const RemoteConnection saved = save(listedConnection(NetworkProtocol::sftp, QStringLiteral("example.org")));
  EXPECT_FALSE(hint->isVisible());
  answerAlertsWith(QStringLiteral("Delete"));
  view->confirmDelete(saved);
  EXPECT_TRUE(hint->isVisible());
  // While a new connection is being made the editor stands there instead.
  view->startNewConnection();
  EXPECT_FALSE(hint->isVisible());
}
