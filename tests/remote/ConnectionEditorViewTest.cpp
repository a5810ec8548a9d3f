// The connection editor as a user meets it: what each protocol and login method shows, when Save
// is enabled, the texts beside the sliders, and what Save stores (the host trimmed, a secret only
// for a method that uses one) and hands back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "platform/Keychain.h"
#include "platform/widgets/Alert.h"
#include "remote/ConnectionEditorView.h"
#include "remote/KeychainFailureAlert.h"
#include "remote/RemoteConnectionManager.h"
#include "support/MarkupName.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteConnectionManager::resetSharedForTesting();
    Alert::clearShownForTesting();
    Alert::setTestResponder([](Alert&) -> std::optional<int> { return 0; });
    KeychainFailureAlert::resetForTesting();
  }
  void TearDown() override {
    Alert::setTestResponder({});
    RemoteConnectionManager::resetSharedForTesting();
  }

  template <typename W>
  static W* child(QWidget& editor, const char* name) {
    W* found = editor.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void type(QLineEdit* field, const QString& text) {
    // As typing (or pasting) over the whole field does: one edit, with textEdited.
    field->selectAll();
    field->insert(text);
  }
  static void pick(QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); }
  // Whether a control is shown on its tab (the tab itself need not be the current one).
  static bool shown(QWidget* w) {
    if (!w) return false;
    for (QWidget* p = w; p && !qobject_cast<QStackedWidget*>(p->parentWidget()); p = p->parentWidget())
      if (p->isHidden()) return false;
    return true;
  }
  static QSlider* slider(QWidget& editor, const char* name) { return child<QSlider>(editor, name); }
};

}  // namespace

// A connection named like markup is named as it is in the editor's title.
TEST_F(EditorTest, AConnectionNamedLikeMarkupIsTitledAsItIsNamed) {
  RemoteConnection named;
  named.displayName = test::kMarkupName;
  named.host = QStringLiteral("files.example.org");
  ConnectionEditorView editor(named);
  editor.show();
  EXPECT_EQ(child<QLabel>(editor, "editorTitle")->text(), test::kMarkupName);
  EXPECT_EQ(test::redPixels(&editor), 0);
}

TEST_F(EditorTest, ANewConnectionStartsAsSFTPOn22WithSaveDisabled) {
  ConnectionEditorView editor(RemoteConnection{});
  editor.show();
  EXPECT_EQ(child<QLabel>(editor, "editorTitle")->text(), "New Connection");
  EXPECT_EQ(child<QComboBox>(editor, "protocolPicker")->currentText(), "SFTP");
  EXPECT_EQ(child<QLineEdit>(editor, "portField")->text(), "22");
  EXPECT_FALSE(child<QPushButton>(editor, "editorSave")->isEnabled());
  auto* tabs = child<QTabWidget>(editor, "editorTabs");
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
  EXPECT_EQ(titles, QStringList({"General", "Authentication", "Advanced", "Bookmarks"}));
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(child<QLabel>(editor, "bookmarkPlaceholder")->text(), "Save this connection first to manage bookmarks.");

  // The title follows the display name as it is typed.
  type(child<QLineEdit>(editor, "displayNameField"), QStringLiteral("Build box"));
  EXPECT_EQ(child<QLabel>(editor, "editorTitle")->text(), "Build box");
}

// Picking a protocol puts its port into the field (over a typed one); only AFP shows its note;
// the check boxes of the Advanced tab belong to their protocols.
TEST_F(EditorTest, EachProtocolSetsItsPortNoteAndOptions) {
  struct Case {
    const char* protocol;
    const char* port;
    bool afpNote;
    bool passive;
    bool shareOptions;
  };
  const Case cases[] = {
      {"FTP", "21", false, true, false},    {"FTPS", "990", false, true, false},    {"SFTP", "22", false, false, false},
      {"WebDAV", "80", false, false, true}, {"WebDAVS", "443", false, false, true}, {"SMB", "445", false, false, true},
      {"AFP", "548", true, false, true},    {"NFS", "2049", false, false, true},
  };
  ConnectionEditorView editor(RemoteConnection{});
  editor.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    type(child<QLineEdit>(editor, "portField"), QStringLiteral("2222"));
    ASSERT_EQ(editor.conn().port, 2222);
    pick(child<QComboBox>(editor, "protocolPicker"), QString::fromLatin1(c.protocol));
    EXPECT_EQ(child<QLineEdit>(editor, "portField")->text(), c.port);
    EXPECT_EQ(editor.conn().port, QByteArray(c.port).toLongLong());
    EXPECT_EQ(shown(child<QWidget>(editor, "afpNote")), c.afpNote);
    EXPECT_EQ(shown(child<QCheckBox>(editor, "passiveMode")), c.passive);
    EXPECT_EQ(shown(child<QCheckBox>(editor, "guestAccess")), c.shareOptions);
  }
  // The notes name no other platform.
  EXPECT_FALSE(child<QLabel>(editor, "afpNoteText")->text().contains("mac", Qt::CaseInsensitive));
  // A share is always mounted and a server browsed by Korvale: there is no choice of mounting.
  EXPECT_EQ(editor.findChild<QCheckBox*>(QStringLiteral("mountAsVolume")), nullptr);

  // A saved connection keeps its stored port until another protocol is picked.
  RemoteConnection saved;
  saved.port = 2222;
  saved.host = QStringLiteral("h");
  ConnectionEditorView reopened(saved);
  EXPECT_EQ(child<QLineEdit>(reopened, "portField")->text(), "2222");
}

// Which login fields each method shows.
TEST_F(EditorTest, EachLoginMethodShowsItsFields) {
  struct Case {
    const char* method;
    bool username;
    bool password;
    bool keyPath;
    bool passphrase;
  };
  const Case cases[] = {
      {"Password", true, true, false, false},
      {"SSH Key", true, false, true, true},
      {"Anonymous", false, false, false, false},
      {"Kerberos / SSO", true, false, false, false},
  };
  ConnectionEditorView editor(RemoteConnection{});
  editor.show();
  child<QTabWidget>(editor, "editorTabs")->setCurrentIndex(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    pick(child<QComboBox>(editor, "methodPicker"), QString::fromLatin1(c.method));
    EXPECT_EQ(shown(child<QLineEdit>(editor, "usernameField")), c.username);
    EXPECT_EQ(shown(child<QLineEdit>(editor, "passwordField")), c.password);
    EXPECT_EQ(shown(child<QLineEdit>(editor, "keyPathField")), c.keyPath);
    EXPECT_EQ(shown(child<QPushButton>(editor, "browseKey")), c.keyPath);
    EXPECT_EQ(shown(child<QLineEdit>(editor, "passphraseField")), c.passphrase);
  }

  // The eye shows the password in plain text and back again.
  pick(child<QComboBox>(editor, "methodPicker"), QStringLiteral("Password"));
  auto* field = child<QLineEdit>(editor, "passwordField");
  auto* eye = child<QToolButton>(editor, "revealPassword");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(eye->property("symbolName").toString(), "eye");
  EXPECT_EQ(eye->accessibleName(), "Show password");
  eye->click();
  EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(eye->property("symbolName").toString(), "eye.slash");
  EXPECT_EQ(eye->accessibleName(), "Hide password");
  eye->click();
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

// Save needs a host that is not blank and a port a server can listen on.
TEST_F(EditorTest, SaveIsEnabledForAHostAndAPortFrom1To65535) {
  struct Case {
    const char* host;
    const char* port;
    bool enabled;
    bool portNote;
  };
  const Case cases[] = {
      {"", "22", false, false},  {"   ", "22", false, false}, {" \t ", "22", false, false}, {"h", "22", true, false},
      {" h", "22", true, false}, {"h", "0", false, true},     {"h", "70000", false, true},  {"h", "65535", true, false},
      {"h", "1", true, false},   {"h", "abc", true, false},  // not a number: the port stays as it was (1)
  };
  ConnectionEditorView editor(RemoteConnection{});
  editor.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " : " + c.port);
    type(child<QLineEdit>(editor, "hostField"), QString::fromLatin1(c.host));
    type(child<QLineEdit>(editor, "portField"), QString::fromLatin1(c.port));
    EXPECT_EQ(child<QPushButton>(editor, "editorSave")->isEnabled(), c.enabled);
    EXPECT_EQ(shown(child<QLabel>(editor, "portNote")), c.portNote);
  }
}

// Return saves from whichever field the user typed in, once Save is enabled. The editor is no
// dialog, so its default button has no key of its own.
TEST_F(EditorTest, ReturnInAFieldSaves) {
  ConnectionEditorView editor(RemoteConnection{});
  editor.show();
  QApplication::setActiveWindow(&editor);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  QSignalSpy saved(&editor, &ConnectionEditorView::saveRequested);
  QSignalSpy cancelled(&editor, &ConnectionEditorView::cancelRequested);
  auto* host = child<QLineEdit>(editor, "hostField");
  host->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(host, Qt::Key_Return);  // Save is off without a host
  EXPECT_EQ(saved.size(), 0);
  QTest::keyClicks(host, QStringLiteral("files.example.org"));
  QTest::keyClick(host, Qt::Key_Return);
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved.front().at(0).value<RemoteConnection>().host, QStringLiteral("files.example.org"));
  auto* port = child<QLineEdit>(editor, "portField");
  port->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(port, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(saved.size(), 2);
  EXPECT_EQ(cancelled.size(), 0);
}

// The sliders' texts, and hidden rows keeping their values in the record.
TEST_F(EditorTest, AdvancedTabTextsAndHiddenValues) {
  RemoteConnection c;
  c.host = QStringLiteral("h");
  c.maxReconnectAttempts = 7;
  c.reconnectDelaySeconds = 3;
  ConnectionEditorView editor(c);
  editor.show();
  child<QTabWidget>(editor, "editorTabs")->setCurrentIndex(2);
  EXPECT_EQ(child<QLabel>(editor, "retryDelayText")->text(), "3s");
  EXPECT_EQ(child<QLabel>(editor, "timeoutText")->text(), "15s");
  EXPECT_EQ(child<QSpinBox>(editor, "maxAttempts")->text(), "Max attempts: 7");

  struct Case {
    int position;
    const char* text;
    qint64 limit;
  };
  QSlider* bandwidth = slider(editor, "Bandwidth limit");
  for (const Case& step : {Case{0, "Unlimited", 0}, Case{1, "64 KB/s", 64}, Case{160, "10240 KB/s", 10240}}) {
    bandwidth->setValue(step.position);
    EXPECT_EQ(child<QLabel>(editor, "bandwidthText")->text(), step.text);
    EXPECT_EQ(editor.conn().bandwidthLimitKBps, step.limit);
  }
  slider(editor, "Connection timeout")->setValue(24);
  EXPECT_EQ(child<QLabel>(editor, "timeoutText")->text(), "120s");
  EXPECT_EQ(editor.conn().connectTimeoutSeconds, 120.0);

  child<QCheckBox>(editor, "autoReconnect")->setChecked(false);
  EXPECT_FALSE(shown(child<QSpinBox>(editor, "maxAttempts")));
  EXPECT_FALSE(shown(slider(editor, "Base retry delay")));
  QSignalSpy saved(&editor, &ConnectionEditorView::saveRequested);
  child<QPushButton>(editor, "editorSave")->click();
  ASSERT_EQ(saved.size(), 1);
  const auto record = saved.first().first().value<RemoteConnection>();
  EXPECT_FALSE(record.autoReconnect);
  EXPECT_EQ(record.maxReconnectAttempts, 7);
  EXPECT_EQ(record.reconnectDelaySeconds, 3.0);
  EXPECT_EQ(record.id, c.id);
  EXPECT_EQ(record.createdAt, c.createdAt);
}

// Save stores the typed secret of a Password or SSH Key login under the connection's id; a
// password typed before switching to Anonymous or Kerberos / SSO is not stored; an empty field
// leaves a stored password; the host is saved without its blanks.
TEST_F(EditorTest, SaveTrimsTheHostAndStoresASecretOnlyForAMethodThatUsesOne) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  struct Case {
    const char* method;
    const char* typed;
    std::optional<QString> stored;
  };
  const Case cases[] = {
      {"Password", "pw one", QStringLiteral("pw one")},
      {"SSH Key", "key passphrase", QStringLiteral("key passphrase")},
      {"Anonymous", "typed before switching", std::nullopt},
      {"Kerberos / SSO", "typed before switching", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    ConnectionEditorView editor(RemoteConnection{});
    editor.show();
    type(child<QLineEdit>(editor, "hostField"), QStringLiteral(" \tfiles.example.org\u00A0 "));
    type(child<QLineEdit>(editor, "passwordField"), QString::fromLatin1(c.typed));
    pick(child<QComboBox>(editor, "methodPicker"), QString::fromLatin1(c.method));
    QSignalSpy saved(&editor, &ConnectionEditorView::saveRequested);
    child<QPushButton>(editor, "editorSave")->click();
    ASSERT_EQ(saved.size(), 1);
    const auto record = saved.first().first().value<RemoteConnection>();
    EXPECT_EQ(record.host, "files.example.org");
    EXPECT_EQ(Keychain::readPassword("Korvale", RemoteConnectionManager::keychainAccount(record.id)).value(), c.stored);
    store.deletePassword(record.id);
  }
  EXPECT_TRUE(Alert::shownForTesting().empty());

  // An empty field leaves what is stored.
  RemoteConnection saved;
  saved.host = QStringLiteral("h");
  store.addConnection(saved);
  ASSERT_EQ(store.savePassword(QStringLiteral("kept"), saved.id), std::nullopt);
  {
    ConnectionEditorView editor(saved);
    editor.show();
    EXPECT_EQ(child<QLineEdit>(editor, "passwordField")->text(), "kept");
    child<QLineEdit>(editor, "passwordField")->clear();
    editor.save();
  }
  EXPECT_EQ(store.loadPassword(saved.id), QStringLiteral("kept"));
  store.deletePassword(saved.id);
}

// Bookmarks: an empty list says how to make one; a deleted bookmark is gone from the store at
// once, also when the editor is then cancelled.
TEST_F(EditorTest, BookmarksAreListedAndDeletedAtOnce) {
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  RemoteConnection c;
  c.host = QStringLiteral("h");
  store.addConnection(c);
  {
    ConnectionEditorView editor(c);
    editor.show();
    EXPECT_EQ(child<QLabel>(editor, "bookmarkPlaceholder")->text(),
              "No bookmarks yet.\nRight-click a folder in remote mode and choose\n\u201CBookmark This Path\u201D.");
  }
  for (const char* path : {"/srv/www", "/var/log"}) {
    RemoteBookmark b;
    b.connectionID = c.id;
    b.label = QString::fromLatin1(path).section('/', -1);
    b.path = QString::fromLatin1(path);
    store.addBookmark(b);
  }
  RemoteBookmark elsewhere;
  elsewhere.connectionID = QUuid::createUuid();
  store.addBookmark(elsewhere);

  ConnectionEditorView editor(c);
  editor.show();
  ASSERT_EQ(editor.connBookmarks().size(), 2);
  auto* list = child<QListWidget>(editor, "bookmarkList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->data(Qt::AccessibleTextRole).toString(), "www");
  editor.deleteBookmark(editor.connBookmarks().first().id);
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(store.bookmarks().size(), 2);
  QSignalSpy cancelled(&editor, &ConnectionEditorView::cancelRequested);
  child<QPushButton>(editor, "editorCancel")->click();
  EXPECT_EQ(cancelled.size(), 1);
  RemoteConnectionManager::resetSharedForTesting();
  ASSERT_EQ(RemoteConnectionManager::shared().bookmarks().size(), 2);
  EXPECT_EQ(RemoteConnectionManager::shared().bookmarks().first().path, "/var/log");
}

// The key file: the chooser starts in ~/.ssh and picks one file; a path with no file says so.
TEST_F(EditorTest, TheKeyPathIsChosenFromSshAndAMissingFileIsNamed) {
  const QString key = test::writeFile(test::privateHome() + "/.ssh/id_test", "key");
  std::unique_ptr<QFileDialog> dialog(ConnectionEditorView::makeKeyFileDialog(nullptr));
  EXPECT_EQ(dialog->windowTitle(), "Select SSH Private Key");
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Select");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath() + "/.ssh");

  RemoteConnection c;
  c.authMethod = RemoteAuthMethod::sshKey;
  ConnectionEditorView editor(c);
  editor.show();
  child<QTabWidget>(editor, "editorTabs")->setCurrentIndex(1);
  type(child<QLineEdit>(editor, "keyPathField"), key);
  EXPECT_FALSE(shown(child<QLabel>(editor, "keyPathNote")));
  type(child<QLineEdit>(editor, "keyPathField"), key + "-missing");
  EXPECT_TRUE(shown(child<QLabel>(editor, "keyPathNote")));
  EXPECT_EQ(child<QLabel>(editor, "keyPathNote")->text(), "There is no file at this path.");
  EXPECT_EQ(editor.conn().sshKeyPath, key + "-missing");
}

// With a larger font than usual (a desktop's, a dark theme's) every caption of the form is shown
// whole: "Remote Path" was cut to "Remote Pat".
TEST(ConnectionEditorViewFontTest, CaptionsAreWholeWithALargeFont) {
  RemoteConnectionManager::resetSharedForTesting();
  QWidget host;
  QFont large = host.font();
  large.setPixelSize(20);
  host.setFont(large);
  auto* editor = new ConnectionEditorView(RemoteConnection{}, &host);
  host.resize(700, 600);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  int met = 0;
  for (QLabel* label : editor->findChildren<QLabel*>()) {
    if (label->text() != QLatin1String("Remote Path") && label->text() != QLatin1String("Protocol")) continue;
    ++met;
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
  }
  EXPECT_EQ(met, 2);
  RemoteConnectionManager::resetSharedForTesting();
}
