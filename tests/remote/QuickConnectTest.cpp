// Quick Connect as a user meets it: the form's defaults and ports, the recent servers, what
// Connect hands on (trimmed host, the password beside the record, whether to save), and "Manage…".
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include "files/seams/NotificationNames.h"
#include "remote/ConnectionEditorView.h"
#include "remote/ConnectionManagerWindowController.h"
#include "remote/QuickConnectPopoverView.h"
#include "remote/QuickConnectToolbarButton.h"
#include "remote/RemoteConnectionManager.h"
#include "support/AccessibleNames.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

class QuickConnectTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoteConnectionManager::resetSharedForTesting(); }
  void TearDown() override {
    ConnectionManagerWindowController::resetSharedForTesting();
    RemoteConnectionManager::resetSharedForTesting();
  }
  template <typename W>
  static W* field(QWidget& form, const char* name) {
    W* found = form.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void type(QLineEdit* line, const QString& text) {
    // As typing (or pasting) over the whole field does: one edit, with textEdited.
    line->selectAll();
    line->insert(text);
  }
  // Picks a protocol as the user does, through the pop-up's activation.
  static void pickProtocol(QuickConnectPopoverView& form, const QString& protocol) {
    auto* box = field<QComboBox>(form, "quickProtocol");
    const int index = box->findText(protocol);
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
  }
};

}  // namespace

TEST_F(QuickConnectTest, AFreshFormIsSFTPOn22AndEachProtocolBringsItsPort) {
  QuickConnectPopoverView form;
  EXPECT_EQ(field<QComboBox>(form, "quickProtocol")->currentText(), "SFTP");
  EXPECT_EQ(field<QLineEdit>(form, "quickPort")->text(), "22");
  EXPECT_FALSE(field<QCheckBox>(form, "quickSave")->isChecked());
  EXPECT_TRUE(field<QLineEdit>(form, "quickLabel")->isHidden());
  EXPECT_FALSE(field<QPushButton>(form, "quickConnectButton")->isEnabled());
  // A screen reader meets no unnamed button or picture (the header's symbol is named).
  form.show();
  int met = 0;
  const QStringList unnamed = test::unnamedControls(&form, &met);
  EXPECT_GE(met, 3);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();

  struct Case {
    const char* protocol;
    qint64 port;
  };
  const Case cases[] = {{"FTP", 21},      {"FTPS", 990}, {"SFTP", 22}, {"WebDAV", 80},
                        {"WebDAVS", 443}, {"SMB", 445},  {"AFP", 548}, {"NFS", 2049}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    type(field<QLineEdit>(form, "quickPort"), QStringLiteral("2222"));
    pickProtocol(form, QString::fromLatin1(c.protocol));
    EXPECT_EQ(field<QLineEdit>(form, "quickPort")->text(), QString::number(c.port));
    EXPECT_EQ(form.connectionFromForm().port, c.port);
  }
}

// Connect is there for a host that is not blank and a port a server can listen on.
TEST_F(QuickConnectTest, ConnectNeedsAHostAndAValidPort) {
  struct Case {
    const char* host;
    const char* port;
    bool enabled;
  };
  const Case cases[] = {{"", "22", false}, {"  \t", "22", false}, {"h", "22", true},
                        {"h", "0", false}, {"h", "70000", false}, {" h ", "990", true}};
  QuickConnectPopoverView form;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + c.port);
    type(field<QLineEdit>(form, "quickHost"), QString::fromLatin1(c.host));
    type(field<QLineEdit>(form, "quickPort"), QString::fromLatin1(c.port));
    EXPECT_EQ(form.canConnect(), c.enabled);
    EXPECT_EQ(field<QPushButton>(form, "quickConnectButton")->isEnabled(), c.enabled);
    EXPECT_EQ(field<QLabel>(form, "quickPortNote")->isHidden(), c.enabled || QByteArray(c.port) == "22");
  }
}

// What Connect hands on: a new connection with the host trimmed, the label as typed (also when the
// check box was cleared again), a password login, the password beside it and the check box.
TEST_F(QuickConnectTest, ConnectHandsOnTheTrimmedConnectionThePasswordAndTheChoice) {
  QuickConnectPopoverView form;
  pickProtocol(form, QStringLiteral("FTPS"));
  // An em space and a tab around the host (typed text of that kind arrives by pasting).
  field<QLineEdit>(form, "quickHost")->setText(QStringLiteral("\u2003 files.example.org\t"));
  type(field<QLineEdit>(form, "quickUsername"), QStringLiteral("ada"));
  type(field<QLineEdit>(form, "quickPassword"), QStringLiteral("s3cret"));
  type(field<QLineEdit>(form, "quickPath"), QStringLiteral("pub"));
  field<QCheckBox>(form, "quickSave")->setChecked(true);
  EXPECT_FALSE(field<QLineEdit>(form, "quickLabel")->isHidden());
  type(field<QLineEdit>(form, "quickLabel"), QStringLiteral("Work NAS"));

  QSignalSpy handed(&form, &QuickConnectPopoverView::connectRequested);
  QTest::keyClick(field<QLineEdit>(form, "quickHost"), Qt::Key_Return);
  field<QCheckBox>(form, "quickSave")->setChecked(false);
  field<QPushButton>(form, "quickConnectButton")->click();
  ASSERT_EQ(handed.size(), 2);
  const auto first = handed.at(0).at(0).value<RemoteConnection>();
  const auto second = handed.at(1).at(0).value<RemoteConnection>();
  EXPECT_EQ(first.protocol, NetworkProtocol::ftps);
  EXPECT_EQ(first.port, 990);
  EXPECT_EQ(first.host, "files.example.org");
  EXPECT_EQ(first.username, "ada");
  EXPECT_EQ(first.remotePath, "pub");
  EXPECT_EQ(first.displayName, "Work NAS");
  EXPECT_EQ(first.authMethod, RemoteAuthMethod::password);
  EXPECT_TRUE(first.autoReconnect);
  EXPECT_EQ(handed.at(0).at(1).toString(), "s3cret");
  EXPECT_TRUE(handed.at(0).at(2).toBool());
  // Every Connect is a new connection; the label stays when the box is cleared again.
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(second.displayName, "Work NAS");
  EXPECT_FALSE(handed.at(1).at(2).toBool());
  // The form itself stores nothing.
  EXPECT_TRUE(RemoteConnectionManager::shared().connections().isEmpty());
}

// The recent servers: at most eight, newest first, as "SFTP  127.0.0.1:2222"; a click fills
// protocol, host and the entry's own port and keeps the rest; the list follows new servers.
TEST_F(QuickConnectTest, RecentServersFillTheFormAndFollowNewOnes) {
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  {
    QuickConnectPopoverView empty;
    EXPECT_FALSE(empty.findChild<QToolButton*>("recentToggle")->isVisibleTo(&empty));
  }
  for (int i = 0; i < 9; ++i) store.recordRecentServer(QStringLiteral("h%1").arg(i), NetworkProtocol::ftp, 21);
  store.recordRecentServer(QStringLiteral("127.0.0.1"), NetworkProtocol::sftp, 2222);
  QuickConnectPopoverView form;
  QStringList rows;
  for (QPushButton* row : form.recentRows()) rows << row->text();
  ASSERT_EQ(rows.size(), 8);
  EXPECT_EQ(rows.first(), "SFTP  127.0.0.1:2222");
  EXPECT_EQ(rows.at(1), "FTP  h8:21");

  pickProtocol(form, QStringLiteral("FTP"));
  type(field<QLineEdit>(form, "quickUsername"), QStringLiteral("ada"));
  type(field<QLineEdit>(form, "quickPassword"), QStringLiteral("pw"));
  form.recentRows().first()->click();
  EXPECT_EQ(field<QComboBox>(form, "quickProtocol")->currentText(), "SFTP");
  EXPECT_EQ(field<QLineEdit>(form, "quickHost")->text(), "127.0.0.1");
  EXPECT_EQ(field<QLineEdit>(form, "quickPort")->text(), "2222");
  EXPECT_EQ(field<QLineEdit>(form, "quickUsername")->text(), "ada");
  EXPECT_EQ(field<QLineEdit>(form, "quickPassword")->text(), "pw");

  store.recordRecentServer(QStringLiteral("new.example.org"), NetworkProtocol::smb, 445);
  EXPECT_EQ(form.recentRows().first()->text(), "SMB  new.example.org:445");
  EXPECT_EQ(form.recentRows().size(), 8);
}

// An entry keeps the login it was reached with, and FTPS its kind of TLS: the row names the
// login, and a click brings both back, so that Connect reaches the server as before. An entry
// without a login (stored before entries kept one) leaves the typed user name.
TEST_F(QuickConnectTest, ARecentServerBringsBackItsLoginAndItsKindOfFtps) {
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  store.recordRecentServer(QStringLiteral("old.example.org"), NetworkProtocol::sftp, 22);
  store.recordRecentServer(QStringLiteral("files.example.org"), NetworkProtocol::ftps, 2121, QStringLiteral("ada"),
                           true);
  // Stored and read back as the next start reads it.
  RemoteConnectionManager::resetSharedForTesting();
  QuickConnectPopoverView form;
  ASSERT_EQ(form.recentRows().size(), 2);
  EXPECT_EQ(form.recentRows().at(0)->text(), "FTPS  ada@files.example.org:2121");
  EXPECT_EQ(form.recentRows().at(1)->text(), "SFTP  old.example.org:22");

  form.recentRows().at(0)->click();
  EXPECT_EQ(field<QLineEdit>(form, "quickUsername")->text(), "ada");
  EXPECT_EQ(field<QComboBox>(form, "quickTlsMode")->currentIndex(), 0);
  const RemoteConnection connection = form.connectionFromForm();
  EXPECT_EQ(connection.username, "ada");
  EXPECT_EQ(connection.explicitTLS, std::optional<bool>(true));
  type(field<QLineEdit>(form, "quickUsername"), QStringLiteral("grace"));
  form.recentRows().at(1)->click();
  EXPECT_EQ(field<QLineEdit>(form, "quickUsername")->text(), "grace");
}

// FTPS offers the editor's choice of explicit or implicit TLS; until the user chooses, the port
// suggests one (explicit on 21), and the choice stands whatever port follows.
TEST_F(QuickConnectTest, FtpsOffersExplicitOrImplicitTlsAsTheEditorDoes) {
  QuickConnectPopoverView form;
  form.show();
  auto* tls = field<QComboBox>(form, "quickTlsMode");
  EXPECT_FALSE(tls->isVisible());
  EXPECT_FALSE(form.connectionFromForm().explicitTLS.has_value());
  pickProtocol(form, QStringLiteral("FTPS"));
  EXPECT_TRUE(tls->isVisible());
  EXPECT_EQ(tls->accessibleName(), "TLS");
  EXPECT_EQ(tls->itemText(0), ConnectionEditorView::explicitTlsText);
  EXPECT_EQ(tls->itemText(1), ConnectionEditorView::implicitTlsText);

  struct Step {
    const char* port;
    int choose;  // -1: no choice made here
    int shown;
    bool explicitTLS;
  };
  for (const Step& step : {Step{"990", -1, 1, false}, Step{"21", -1, 0, true}, Step{"2121", -1, 1, false},
                           Step{"2121", 0, 0, true}, Step{"990", -1, 0, true}, Step{"21", 1, 1, false}}) {
    SCOPED_TRACE(std::string(step.port) + " " + std::to_string(step.choose));
    type(field<QLineEdit>(form, "quickPort"), QString::fromLatin1(step.port));
    if (step.choose >= 0) {
      tls->setCurrentIndex(step.choose);
      Q_EMIT tls->activated(step.choose);
    }
    EXPECT_EQ(tls->currentIndex(), step.shown);
    EXPECT_EQ(form.connectionFromForm().explicitTLS, std::optional<bool>(step.explicitTLS));
  }
  pickProtocol(form, QStringLiteral("SFTP"));
  EXPECT_FALSE(tls->isVisible());
  EXPECT_FALSE(form.connectionFromForm().explicitTLS.has_value());
}

// The toolbar button: a fresh form at each opening, Connect closes the popover after handing on,
// "Manage…" brings up the one connection manager window.
TEST_F(QuickConnectTest, TheButtonOpensAFreshFormAndManageShowsTheWindow) {
  QWidget bar;
  auto* button = new QuickConnectToolbarButton(&bar);
  bar.show();
  EXPECT_EQ(button->button()->accessibleName(), "Quick Connect");
  button->togglePopover();
  ASSERT_NE(button->form(), nullptr);
  type(field<QLineEdit>(*button->form(), "quickHost"), QStringLiteral("typed.example.org"));
  button->togglePopover();
  EXPECT_FALSE(button->isPopoverShown());
  button->togglePopover();
  ASSERT_NE(button->form(), nullptr);
  EXPECT_EQ(field<QLineEdit>(*button->form(), "quickHost")->text(), "");

  QSignalSpy handed(button, &QuickConnectToolbarButton::connectRequested);
  // The pop-up, which holds the pointer and the keyboard, has gone when the owner gets the
  // connection: its work may wait on a keyring prompt that the user must be able to answer.
  bool popUpWhenHanded = true;
  QObject::connect(button, &QuickConnectToolbarButton::connectRequested, button,
                   [&] { popUpWhenHanded = button->isPopoverShown() || QApplication::activePopupWidget(); });
  type(field<QLineEdit>(*button->form(), "quickHost"), QStringLiteral("h"));
  button->form()->connect();
  EXPECT_EQ(handed.size(), 1);
  EXPECT_EQ(handed.front().at(0).value<RemoteConnection>().host, QStringLiteral("h"));
  EXPECT_FALSE(popUpWhenHanded);
  EXPECT_FALSE(button->isPopoverShown());

  button->togglePopover();
  field<QPushButton>(*button->form(), "manageButton")->click();
  EXPECT_FALSE(button->isPopoverShown());
  EXPECT_TRUE(ConnectionManagerWindowController::shared().isVisible());
}

// On an 800 x 600 screen, with the port's note, the label field and eight recent servers shown, the
// popover stays on the screen and every control of the form is in sight and full size; what does
// not fit scrolls (the recent list last), and the form is worked by keyboard alone: the host has
// the keyboard at opening, Tab goes down the form, Return connects and Escape closes.
TEST_F(QuickConnectTest, TheFormFitsAnEightHundredBySixHundredScreenAndWorksByKeyboard) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(800, 600));
  for (int i = 0; i < 8; ++i)
    RemoteConnectionManager::shared().recordRecentServer(QStringLiteral("server%1.example.org").arg(i),
                                                         NetworkProtocol::sftp, 22 + i);
  QWidget window;
  window.setGeometry(screen);
  auto* button = new QuickConnectToolbarButton(&window);
  // Where the navigation bar has it: at the right, under the title, the tabs and the address bar.
  button->move(screen.width() - 40, 120);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  button->togglePopover();
  QuickConnectPopoverView* form = button->form();
  ASSERT_NE(form, nullptr);
  field<QCheckBox>(*form, "quickSave")->click();
  type(field<QLineEdit>(*form, "quickPort"), QStringLiteral("0"));
  QCoreApplication::processEvents();

  QWidget* popover = form->window();
  EXPECT_TRUE(screen.contains(popover->frameGeometry()))
      << popover->frameGeometry().y() << "+" << popover->frameGeometry().height();
  const auto globalRect = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
  // What can be seen of the form: the popover on the screen and, below the header, the part of the
  // form its scroll area shows.
  auto* scroll = form->findChild<QScrollArea*>(QStringLiteral("quickConnectScroll"));
  const QRect onScreen = globalRect(popover).intersected(screen);
  const QRect inSight = scroll ? globalRect(scroll->viewport()).intersected(onScreen) : onScreen;
  for (const char* name : {"quickProtocol", "quickHost", "quickPort", "quickPortNote", "quickUsername", "quickPassword",
                           "quickPath", "quickSave", "quickLabel", "quickConnectButton"}) {
    SCOPED_TRACE(name);
    auto* control = form->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible());
    EXPECT_TRUE(inSight.contains(globalRect(control)));
    EXPECT_GE(control->height(), control->minimumSizeHint().height());
  }
  EXPECT_TRUE(onScreen.contains(globalRect(field<QPushButton>(*form, "manageButton"))));
  // The recent list, last in the form, is reached by scrolling where the screen is too low.
  QPushButton* lastRecent = form->recentRows().last();
  if (scroll) scroll->ensureWidgetVisible(lastRecent, 0, 0);
  EXPECT_TRUE(inSight.contains(globalRect(lastRecent))) << globalRect(lastRecent).y() << " below " << inSight.bottom();
  if (scroll) scroll->ensureWidgetVisible(field<QLineEdit>(*form, "quickHost"));

  // By keyboard: down the form from the host, Return in the password field, Escape.
  type(field<QLineEdit>(*form, "quickPort"), QStringLiteral("2222"));
  field<QLineEdit>(*form, "quickHost")->setFocus();
  EXPECT_EQ(QApplication::focusWidget(), field<QLineEdit>(*form, "quickHost"));
  type(field<QLineEdit>(*form, "quickHost"), QStringLiteral("127.0.0.1"));
  QStringList visited;
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(visited, QStringList({"quickPort", "quickUsername", "quickPassword", "quickPath", "quickSave", "quickLabel",
                                  "quickConnectButton"}));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(button->isPopoverShown());
  button->togglePopover();
  ASSERT_NE(button->form(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), field<QLineEdit>(*button->form(), "quickHost"));
  QSignalSpy handed(button, &QuickConnectToolbarButton::connectRequested);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("127.0.0.1"));
  for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), field<QLineEdit>(*button->form(), "quickPassword"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(handed.size(), 1);
  EXPECT_FALSE(button->isPopoverShown());
}

// After a Connect that does not get through the next opening shows what was typed (the password
// too), so that a wrong port or password is mended rather than typed again; once shown, or after
// a Connect that got through, the form starts empty again.
TEST_F(QuickConnectTest, AFailedConnectKeepsWhatWasTypedForTheNextOpening) {
  QWidget bar;
  auto* button = new QuickConnectToolbarButton(&bar);
  bar.show();
  QSignalSpy handed(button, &QuickConnectToolbarButton::connectRequested);
  const auto fillAndConnect = [&] {
    button->togglePopover();
    QuickConnectPopoverView* form = button->form();
    type(field<QLineEdit>(*form, "quickHost"), QStringLiteral("127.0.0.1"));
    type(field<QLineEdit>(*form, "quickPort"), QStringLiteral("2222"));
    type(field<QLineEdit>(*form, "quickUsername"), QStringLiteral("ada"));
    type(field<QLineEdit>(*form, "quickPassword"), QStringLiteral("pw"));
    form->connect();
    return handed.takeLast().at(0).value<RemoteConnection>().id;
  };
  const auto shown = [&](const char* name) {
    return button->form() ? field<QLineEdit>(*button->form(), name)->text() : QStringLiteral("(closed)");
  };

  const QUuid failing = fillAndConnect();
  Notifications::postRemoteConnectionStateDidChange(failing, ConnectionState::connecting());
  Notifications::postRemoteConnectionStateDidChange(failing, ConnectionState::failed(QStringLiteral("refused")));
  button->togglePopover();
  EXPECT_EQ(shown("quickHost"), "127.0.0.1");
  EXPECT_EQ(shown("quickPort"), "2222");
  EXPECT_EQ(shown("quickUsername"), "ada");
  EXPECT_EQ(shown("quickPassword"), "pw");
  // Closed without another Connect: the next opening is empty.
  button->togglePopover();
  button->togglePopover();
  EXPECT_EQ(shown("quickHost"), "");
  button->togglePopover();

  const QUuid working = fillAndConnect();
  // Another connection's success changes nothing; this one's empties the form.
  Notifications::postRemoteConnectionStateDidChange(QUuid::createUuid(), ConnectionState::connected());
  button->togglePopover();
  EXPECT_EQ(shown("quickHost"), "127.0.0.1");
  button->form()->connect();
  const QUuid again = handed.takeLast().at(0).value<RemoteConnection>().id;
  EXPECT_NE(again, working);
  Notifications::postRemoteConnectionStateDidChange(again, ConnectionState::connected());
  button->togglePopover();
  EXPECT_EQ(shown("quickHost"), "");
  EXPECT_EQ(shown("quickPassword"), "");
}
