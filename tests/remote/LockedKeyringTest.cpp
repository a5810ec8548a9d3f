// A keyring that cannot store or delete (locked, with no way to ask for its password here) is said
// to the user: the editor's Save and the list's Delete go on, and the user learns that the
// password was not kept, or is still in the keyring.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "platform/Keychain.h"
#include "platform/widgets/Alert.h"
#include "remote/ConnectionEditorView.h"
#include "remote/ConnectionManagerView.h"
#include "remote/KeychainFailureAlert.h"
#include "remote/RemoteConnectionManager.h"
#include "support/ChildScenario.h"
#include "support/LockedKeyring.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;

TEST(LockedKeyring, SaveAndDeleteSayThatTheKeyringFailed) {
  test::LockedKeyring keyring;
  ASSERT_TRUE(keyring.error().isEmpty()) << keyring.error().toStdString();
  test::ChildScenario child(QStringLiteral("LockedKeyringScenario.DISABLED_EditorAndDelete"),
                            {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress()}});
  // The scenario's own checks decide; its output says which failed.
  EXPECT_TRUE(child.waitForLine(QStringLiteral("[  PASSED  ] 1 test"), 120000).has_value())
      << child.output().toStdString();
}

TEST(LockedKeyringScenario, DISABLED_EditorAndDelete) {
  if (!test::isChildScenario()) GTEST_SKIP() << "run by LockedKeyring.SaveAndDeleteSayThatTheKeyringFailed";
  RemoteConnectionManager::resetSharedForTesting();
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  Alert::setTestResponder([](Alert& alert) -> std::optional<int> {
    return alert.buttons().contains("Delete") ? int(alert.buttons().indexOf("Delete")) : 0;
  });
  RemoteConnection c;
  c.host = QStringLiteral("files.example.org");
  store.addConnection(c);
  ASSERT_EQ(store.savePassword(QStringLiteral("stored while unlocked"), c.id), std::nullopt);
  ASSERT_TRUE(test::LockedKeyring::lockAll());

  {
    ConnectionEditorView editor(c);
    editor.show();
    auto* password = editor.findChild<QLineEdit*>(QStringLiteral("passwordField"));
    password->selectAll();
    password->insert(QStringLiteral("typed while locked"));
    QSignalSpy saved(&editor, &ConnectionEditorView::saveRequested);
    Alert::clearShownForTesting();
    editor.findChild<QPushButton*>(QStringLiteral("editorSave"))->click();
    // The record is handed on all the same; the user is told that the password was not kept.
    EXPECT_EQ(saved.size(), 1);
    const auto told = Alert::lastShownForTesting();
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->messageText, "The password was not saved");
    EXPECT_TRUE(told->informativeText.startsWith("The password could not be saved in the keychain"))
        << told->informativeText.toStdString();
    EXPECT_FALSE(told->informativeText.contains("typed while locked"));
    // Connecting in this run still has it.
    EXPECT_EQ(store.loadPassword(c.id), QStringLiteral("typed while locked"));
  }

  ConnectionManagerView view;
  Alert::clearShownForTesting();
  view.confirmDelete(c);
  EXPECT_TRUE(store.connections().isEmpty());
  ASSERT_EQ(Alert::shownForTesting().size(), 2u);  // the question, then what went wrong
  const Alert::Record told = Alert::shownForTesting().back();
  EXPECT_EQ(told.messageText, "The saved password was not removed");
  EXPECT_TRUE(told.informativeText.contains(RemoteConnectionManager::keychainAccount(c.id)))
      << told.informativeText.toStdString();
  Alert::setTestResponder({});
}
