// Quick Connect in a tab as wide as a small screen, against a real port on which nothing listens:
// the tab tells why the connection failed, by what it connects to, and the next opening of the
// form shows what was typed, ready to be mended.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTcpServer>

#include "app/RootViewControllerTestSupport.h"
#include "files/seams/RemoteServices.h"
#include "platform/widgets/Alert.h"
#include "remote/QuickConnectPopoverView.h"
#include "remote/QuickConnectToolbarButton.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/servers/RemoteServicesBridge.h"

using namespace korvale;
using korvale::test::TabWindow;
using korvale::test::waitUntil;

namespace {

class QuickConnectTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteConnectionManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteServicesBridge::installAsRemoteServices();
    Alert::clearShownForTesting();
    Alert::setTestResponder([](Alert&) -> std::optional<int> { return 0; });
  }
  void TearDown() override {
    Alert::setTestResponder({});
    RemoteServices::install(nullptr);
    RemoteProviderManager::resetSharedForTesting();
    RemoteConnectionManager::resetSharedForTesting();
  }
  static QLineEdit* field(QuickConnectPopoverView* form, const char* name) {
    auto* found = form ? form->findChild<QLineEdit*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
};

// A port of this machine that refuses connections: one just given up by a listener.
quint16 refusingPort() {
  QTcpServer listener;
  if (!listener.listen(QHostAddress::LocalHost)) return 0;
  const quint16 port = listener.serverPort();
  listener.close();
  return port;
}

}  // namespace

TEST_F(QuickConnectTabTest, AConnectionRefusedKeepsWhatWasTypedInTheForm) {
  TabWindow tab(QSize(800, 600));
  ASSERT_TRUE(tab.show());
  auto* button = tab.root()->findChild<QuickConnectToolbarButton*>();
  ASSERT_NE(button, nullptr);
  const quint16 port = refusingPort();
  ASSERT_NE(port, 0);

  button->togglePopover();
  QuickConnectPopoverView* form = button->form();
  ASSERT_NE(form, nullptr);
  const auto type = [](QLineEdit* line, const QString& text) {
    line->selectAll();
    line->insert(text);
  };
  type(field(form, "quickHost"), QStringLiteral("127.0.0.1"));
  type(field(form, "quickPort"), QString::number(port));
  type(field(form, "quickUsername"), QStringLiteral("ada"));
  type(field(form, "quickPassword"), QStringLiteral("typed secret"));
  QTest::keyClick(field(form, "quickPassword"), Qt::Key_Return);
  EXPECT_FALSE(button->isPopoverShown());

  const QString expected = QStringLiteral("Cannot connect to \"ada@127.0.0.1:%1\"").arg(port);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const Alert::Record& record : Alert::shownForTesting())
          if (record.messageText == expected) return true;
        return false;
      },
      60000))
      << "no alert \"" << expected.toStdString() << "\"";

  button->togglePopover();
  form = button->form();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field(form, "quickHost")->text(), "127.0.0.1");
  EXPECT_EQ(field(form, "quickPort")->text(), QString::number(port));
  EXPECT_EQ(field(form, "quickUsername")->text(), "ada");
  EXPECT_EQ(field(form, "quickPassword")->text(), "typed secret");
}
