#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>

#include "remote/servers/permissions/RemotePermissionsView.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

mode_t modeOf(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}

}  // namespace

// The sheet over a real listing, its mode applied on the server and read back with stat.
TEST(RemotePermissions, ChangedBitsReachTheServerAndSetIdAndStickyBitsStay) {
  const TestServer& server = testServer(QStringLiteral("sftp"));
  ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
  const QString folder = freshServerFolder(server, QStringLiteral("modes"));
  writeFile(folder + QStringLiteral("/tool"), "#!/bin/sh\n");
  writeFile(folder + QStringLiteral("/notes.txt"), "n");
  QDir().mkpath(folder + QStringLiteral("/drop"));
  giveToTestUser(folder);  // before chmod: a change of owner clears set-id bits
  ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/tool")).constData(), 04755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/notes.txt")).constData(), 0644), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/drop")).constData(), 01777), 0);
  QDir().mkpath(privateHome() + QStringLiteral("/korvale"));
  SFTPFileProvider provider(connectionTo(server, NetworkProtocol::sftp),
                            privateHome() + QStringLiteral("/korvale/known_hosts"));
  ASSERT_FALSE(provider.connect(kTestPassword));

  const struct {
    QString name;
    int row;  // the box the user clears
    int column;
    mode_t expected;
  } cases[] = {
      {"tool", 2, 2, 04754},      // other execute off; set-user-ID stays
      {"notes.txt", 1, 0, 0604},  // group read off
      {"drop", 0, 1, 01577},      // owner write off; the sticky bit of a shared folder stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    std::optional<QString> permissions;
    for (const RemoteEntry& e : listOrFail(provider, folder))
      if (e.name == c.name) permissions = e.permissions;
    ASSERT_TRUE(permissions);
    RemotePermissionsView sheet(permissions, c.name);
    QSignalSpy applied(&sheet, &RemotePermissionsView::applied);
    sheet.checkBox(c.row, c.column)->setChecked(false);
    sheet.applyButton()->click();
    ASSERT_EQ(applied.size(), 1);
    const RemoteOutcome failed = provider.setPermissions(folder + u'/' + c.name, applied[0][0].toString());
    ASSERT_FALSE(failed) << failed->description().toStdString();
    EXPECT_EQ(modeOf(folder + u'/' + c.name), c.expected);
  }
}
