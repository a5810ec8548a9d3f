#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <atomic>

#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/transfers/RemoteTransferJob.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class FtpProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestServer& s = testServer(QStringLiteral("ftp"));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    server = &s;
    folder = freshServerFolder(s, QStringLiteral("ftp"));
  }
  std::shared_ptr<FTPFileProvider> connected(RemoteConnection c) {
    auto provider = std::make_shared<FTPFileProvider>(c);
    const RemoteOutcome outcome = provider->connect(kTestPassword);
    EXPECT_FALSE(outcome) << outcome->description().toStdString();
    return provider;
  }
  std::shared_ptr<FTPFileProvider> connected() { return connected(connectionTo(*server, NetworkProtocol::ftp)); }
  const TestServer* server = nullptr;
  QString folder;
};

// The servers the change operations run against: vsftpd and pyftpdlib.
const QStringList kChangingServers = {QStringLiteral("ftp"), QStringLiteral("pyftp")};

}  // namespace

TEST_F(FtpProviderTest, ListsNamesExactlyAsTheyAre) {
  const QString longName = QString(255, u'n');
  for (const QString& name : {QStringLiteral("with space.txt"), QStringLiteral("2024 report.pdf"),
                              QStringLiteral(" leading blank"), QStringLiteral("\u00fcber \u20ac.txt"), longName})
    writeFile(folder + u'/' + name, "12345");
  QDir().mkpath(folder + QStringLiteral("/empty folder"));
  QFile::link(QStringLiteral("with space.txt"), folder + QStringLiteral("/link"));
  // A name of another locale, not UTF-8: left out of the listing, the other entries all there.
  const FileNamedInBytes latin1(folder, "caf\xe9 latin-1.txt");
  giveToTestUser(folder);

  auto provider = connected();
  EXPECT_TRUE(provider->isConnected());
  const QList<RemoteEntry> entries = listOrFail(*provider, folder);
  EXPECT_EQ(sortedNames(entries),
            (QStringList{QStringLiteral(" leading blank"), QStringLiteral("2024 report.pdf"),
                         QStringLiteral("empty folder"), QStringLiteral("link"), longName,
                         QStringLiteral("with space.txt"), QStringLiteral("\u00fcber \u20ac.txt")}));
  for (const RemoteEntry& e : entries) {
    EXPECT_EQ(e.remotePath, folder + u'/' + e.name);
    EXPECT_TRUE(e.dateModified.has_value());
    if (e.name == QLatin1String("link")) {
      EXPECT_TRUE(e.isSymlink);
      EXPECT_EQ(e.symlinkTarget, QStringLiteral("with space.txt"));
    } else if (e.name == QLatin1String("empty folder")) {
      EXPECT_TRUE(e.isDirectory);
      EXPECT_TRUE(listOrFail(*provider, e.remotePath).isEmpty());
    } else {
      EXPECT_EQ(e.size, 5) << e.name.toStdString();
    }
  }
  provider->disconnect();
  EXPECT_FALSE(provider->isConnected());
}

TEST_F(FtpProviderTest, ChrootedLoginNamesTheSamePlaceInUrlsAndCommands) {
  const TestServer& jail = testServer(QStringLiteral("ftp-chroot"));
  ASSERT_TRUE(jail.startError.isEmpty()) << jail.startError.toStdString();
  const QString local = freshServerFolder(jail, QStringLiteral("jail"));
  const QString remote = u'/' + QFileInfo(local).fileName();
  auto provider = connected(connectionTo(jail, NetworkProtocol::ftp));
  ASSERT_FALSE(provider->createDirectory(remote + QStringLiteral("/made")));
  EXPECT_TRUE(QFileInfo(local + QStringLiteral("/made")).isDir());
  const QList<RemoteEntry> entries = listOrFail(*provider, remote);
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].remotePath, remote + QStringLiteral("/made"));
  EXPECT_FALSE(provider->remove(entries[0].remotePath));
  EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/made")));
}

// A connection without a path of its own opens where the server puts the login, whatever the
// server: the folder it answers PWD with, "/" where the login is locked into its folder. A
// connection with a path opens at that path, and still knows the login's folder ("~").
TEST_F(FtpProviderTest, AConnectionStartsWhereTheLoginLands) {
  struct Case {
    QString server;
    bool jailed;  // the login sees its folder as "/"
  };
  for (const Case& c : {Case{QStringLiteral("ftp"), false}, Case{QStringLiteral("ftp-chroot"), true},
                        Case{QStringLiteral("pureftp"), false}, Case{QStringLiteral("pyftp"), true}}) {
    SCOPED_TRACE(c.server.toStdString());
    const TestServer& s = testServer(c.server);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString login = c.jailed ? QStringLiteral("/") : s.rootDir;
    auto provider = connected(connectionTo(s, NetworkProtocol::ftp));
    EXPECT_EQ(provider->loginFolder(), login);
    EXPECT_EQ(provider->startFolder(), login);
    const QString local = freshServerFolder(s, QStringLiteral("start"));
    RemoteConnection withPath = connectionTo(s, NetworkProtocol::ftp);
    withPath.remotePath = serverPath(s, local);
    provider = connected(withPath);
    EXPECT_EQ(provider->startFolder(), withPath.remotePath);
    EXPECT_EQ(provider->loginFolder(), login);
  }
}

TEST_F(FtpProviderTest, DownloadAndUploadKeepEveryByteAndReportProgress) {
  const TestServer& slowServer = testServer(QStringLiteral("ftp-slow"));
  ASSERT_TRUE(slowServer.startError.isEmpty()) << slowServer.startError.toStdString();
  const QString slowFolder = freshServerFolder(slowServer, QStringLiteral("slow"));
  const QByteArray data = patternBytes(4 * 1024 * 1024);
  writeFile(slowFolder + QStringLiteral("/big.bin"), data);
  writeFile(folder + QStringLiteral("/zero"), {});
  giveToTestUser(folder);
  giveToTestUser(slowFolder);
  auto provider = connected(connectionTo(slowServer, NetworkProtocol::ftp));

  const QString local = privateHome() + QStringLiteral("/down.bin");
  QList<double> seen;
  ASSERT_FALSE(provider->download(slowFolder + QStringLiteral("/big.bin"), local, [&](double f) { seen << f; }));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), data);
  EXPECT_EQ(QDir(privateHome()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("down.bin")});
  QSet<int> distinct;
  for (double f : seen) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
    if (f > 0 && f < 1) distinct.insert(int(f * 100));
  }
  EXPECT_GE(distinct.size(), 2) << "progress did not move";
  EXPECT_EQ(seen.last(), 1.0);

  auto fast = connected();
  ASSERT_FALSE(fast->upload(local, folder + QStringLiteral("/up load.bin")));
  QFile uploaded(folder + QStringLiteral("/up load.bin"));
  ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
  EXPECT_EQ(uploaded.readAll(), data);

  const QString empty = privateHome() + QStringLiteral("/zero");
  ASSERT_FALSE(fast->download(folder + QStringLiteral("/zero"), empty));
  EXPECT_TRUE(QFileInfo(empty).isFile());
  EXPECT_EQ(QFileInfo(empty).size(), 0);
}

// An upload over a file logs in once: the piece takes the file's name in the upload's own session,
// after its size was read there, not in a login of its own.
TEST_F(FtpProviderTest, AnUploadOverAFileLogsInOnce) {
  auto provider = connected();
  writeFile(folder + QStringLiteral("/report.txt"), "older server copy");
  giveToTestUser(folder);
  const QString source = writeFile(privateHome() + QStringLiteral("/report.txt"), "the new report");
  const QString log = server->stateDir + QStringLiteral("/vsftpd.log");
  const qsizetype loginsBefore = readBytes(log).count("OK LOGIN");
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(provider->upload(source, folder + QStringLiteral("/report.txt")));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/report.txt")), QByteArray("the new report"));
  }
  EXPECT_EQ(readBytes(log).count("OK LOGIN") - loginsBefore, 2);
  EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("report.txt")});
}

TEST_F(FtpProviderTest, AFailedDownloadLeavesNoFileAndKeepsTheOldOne) {
  auto provider = connected();
  const QString local = writeFile(privateHome() + QStringLiteral("/keep.txt"), "old contents");
  const RemoteOutcome outcome = provider->download(folder + QStringLiteral("/missing.txt"), local);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::pathNotFound) << outcome->description().toStdString();
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("old contents"));
  EXPECT_EQ(QDir(privateHome()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.txt")});
}

// The same changes on vsftpd and on pyftpdlib, whose replies and listings differ.
TEST_F(FtpProviderTest, ChangesOnTheServer) {
  for (const QString& name : kChangingServers) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("changes"));
    const QString remote = serverPath(s, local);
    writeFile(local + QStringLiteral("/tree/a/b/deep.txt"), "x");
    writeFile(local + QStringLiteral("/tree/top.txt"), "y");
    writeFile(local + QStringLiteral("/keep.txt"), "kept");
    QFile::link(QStringLiteral("../keep.txt"), local + QStringLiteral("/tree/keep-link"));
    writeFile(local + QStringLiteral("/old name.txt"), "z");
    writeFile(local + QStringLiteral("/replaced.txt"), "an older and longer server copy");
    giveToTestUser(local);
    auto provider = connected(connectionTo(s, NetworkProtocol::ftp));

    EXPECT_FALSE(provider->createDirectory(remote + QStringLiteral("/new folder")));
    EXPECT_TRUE(QFileInfo(local + QStringLiteral("/new folder")).isDir());
    const RemoteOutcome twice = provider->createDirectory(remote + QStringLiteral("/new folder"));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->description(),
              QStringLiteral("Command failed: \u201cnew folder\u201d already exists on the server."));
    EXPECT_FALSE(provider->rename(remote + QStringLiteral("/old name.txt"), QStringLiteral("new name.txt")));
    EXPECT_TRUE(QFileInfo::exists(local + QStringLiteral("/new name.txt")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/old name.txt")));
    EXPECT_FALSE(
        provider->move(remote + QStringLiteral("/new name.txt"), remote + QStringLiteral("/new folder/moved.txt")));
    EXPECT_EQ(readBytes(local + QStringLiteral("/new folder/moved.txt")), QByteArray("z"));

    // An upload creates a file or replaces one, whole.
    const QString source = writeFile(privateHome() + u'/' + name + QStringLiteral(".txt"), "new contents");
    EXPECT_FALSE(provider->upload(source, remote + QStringLiteral("/new folder/up load.txt")));
    EXPECT_EQ(readBytes(local + QStringLiteral("/new folder/up load.txt")), QByteArray("new contents"));
    EXPECT_FALSE(provider->upload(source, remote + QStringLiteral("/replaced.txt")));
    EXPECT_EQ(readBytes(local + QStringLiteral("/replaced.txt")), QByteArray("new contents"));

    // A file goes, then a folder tree goes whole; the link inside it goes, never what it points to.
    EXPECT_FALSE(provider->remove(remote + QStringLiteral("/replaced.txt")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/replaced.txt")));
    EXPECT_FALSE(provider->remove(remote + QStringLiteral("/tree")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/tree")));
    EXPECT_EQ(readBytes(local + QStringLiteral("/keep.txt")), QByteArray("kept"));
    EXPECT_EQ(sortedNames(listOrFail(*provider, remote)),
              (QStringList{QStringLiteral("keep.txt"), QStringLiteral("new folder")}));

    struct Refused {
      RemoteOutcome outcome;
      QString says;
    };
    for (const Refused& r :
         {Refused{provider->remove(remote + QStringLiteral("/nothing here")),
                  QStringLiteral("Path not found: \u201cnothing here\u201d does not exist on the server.")},
          Refused{provider->rename(remote + QStringLiteral("/nothing here"), QStringLiteral("x")),
                  QStringLiteral("Path not found: \u201cnothing here\u201d does not exist on the server.")},
          Refused{provider->createDirectory(remote + QStringLiteral("/no such folder/inner")),
                  QStringLiteral("Path not found: The folder \u201cinner\u201d cannot be made there: ")}}) {
      ASSERT_TRUE(r.outcome) << r.says.toStdString();
      EXPECT_TRUE(r.outcome->description().startsWith(r.says)) << r.outcome->description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/x")));
  }
  writeFile(folder + QStringLiteral("/mode.txt"), "m");
  giveToTestUser(folder);
  auto provider = connected();
  // FTP itself has no permissions: the server's SITE CHMOD changes them, where it takes it, and a
  // mode that is none is refused before anything is sent.
  const QString file = serverPath(*server, folder) + QStringLiteral("/mode.txt");
  const RemoteOutcome changed = provider->setPermissions(file, QStringLiteral("640"));
  EXPECT_FALSE(changed) << changed->description().toStdString();
  EXPECT_EQ(QFileInfo(folder + QStringLiteral("/mode.txt")).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
  const RemoteOutcome notAMode = provider->setPermissions(file, QStringLiteral("rw-r-----"));
  ASSERT_TRUE(notAMode);
  EXPECT_TRUE(notAMode->description().contains(QStringLiteral("Invalid permission format")))
      << notAMode->description().toStdString();
  const RemoteOutcome unsupported = provider->createSymlink(folder, folder + QStringLiteral("/l"));
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(unsupported->description(), QStringLiteral("Operation not supported for this protocol."));
}

// Most FTP servers answer alike for a folder that is not there and one this login may not open,
// and for a file that is not there and a link that leads nowhere; each failure still says which.
// (pyftpdlib runs as root here and lets every login read everything: it has no locked folder.)
TEST_F(FtpProviderTest, ARefusedFolderOrFileSaysWhatIsTheMatter) {
  for (const QString& name : {QStringLiteral("ftp"), QStringLiteral("pureftp"), QStringLiteral("pyftp")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("refusals"));
    QDir().mkpath(local + QStringLiteral("/locked"));
    QFile::link(QStringLiteral("gone.txt"), local + QStringLiteral("/broken"));
    giveToTestUser(local);
    ASSERT_TRUE(QFile::setPermissions(local + QStringLiteral("/locked"), QFileDevice::Permissions()));
    const QString remote = serverPath(s, local);
    auto provider = connected(connectionTo(s, NetworkProtocol::ftp));
    struct Case {
      QString what;
      RemoteOutcome outcome;
      RemoteFileProviderError::Kind kind;
      QString says;
    };
    const auto listed = [&](const QString& path) -> RemoteOutcome {
      RemoteResult<QList<RemoteEntry>> result = provider->listDirectory(path);
      if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
      return std::nullopt;
    };
    std::vector<Case> cases = {
        {QStringLiteral("missing folder"), listed(remote + QStringLiteral("/nowhere")),
         RemoteFileProviderError::Kind::pathNotFound,
         QStringLiteral("The folder \u201cnowhere\u201d does not exist on the server.")},
        {QStringLiteral("broken link"),
         provider->download(remote + QStringLiteral("/broken"), privateHome() + QStringLiteral("/broken")),
         RemoteFileProviderError::Kind::pathNotFound, QStringLiteral("to something that does not exist")},
        {QStringLiteral("missing file"), provider->remove(remote + QStringLiteral("/gone.txt")),
         RemoteFileProviderError::Kind::pathNotFound,
         QStringLiteral("\u201cgone.txt\u201d does not exist on the server.")},
    };
    if (name != QLatin1String("pyftp"))
      cases.push_back({QStringLiteral("locked folder"), listed(remote + QStringLiteral("/locked")),
                       RemoteFileProviderError::Kind::permissionDenied,
                       QStringLiteral("does not let this login open the folder \u201clocked\u201d")});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what.toStdString());
      ASSERT_TRUE(c.outcome);
      EXPECT_EQ(c.outcome->kind(), c.kind) << c.outcome->description().toStdString();
      EXPECT_TRUE(c.outcome->description().contains(c.says)) << c.outcome->description().toStdString();
    }
    QFile::setPermissions(local + QStringLiteral("/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
}

// A server that refuses every command once logged in (passive mode, changing folder, sending a
// file): each operation tells the server's refusal in a sentence, never a curl status and never a
// file that "does not exist".
TEST_F(FtpProviderTest, AServerThatRefusesEveryCommandIsToldAsRefusing) {
  const TestServer& refusing = testServer(QStringLiteral("pyftp-refusing"));
  ASSERT_TRUE(refusing.startError.isEmpty()) << refusing.startError.toStdString();
  writeFile(refusing.rootDir + QStringLiteral("/sub/a.txt"), "a");
  giveToTestUser(refusing.rootDir);
  FTPFileProvider provider(connectionTo(refusing, NetworkProtocol::ftp));
  const auto listed = [&](const QString& path) -> RemoteOutcome {
    RemoteResult<QList<RemoteEntry>> result = provider.listDirectory(path);
    if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
    return std::nullopt;
  };
  struct Case {
    const char* what;
    RemoteOutcome outcome;
    QString says;
  };
  const Case cases[] = {
      {"connecting", provider.connect(kTestPassword),
       QStringLiteral("The server refused to open a connection for the data (passive mode). (550 Permission denied.)")},
      {"a folder", listed(QStringLiteral("/sub")),
       QStringLiteral("The server refused to open the file or folder. (550 Permission denied.)")},
      {"a file", provider.download(QStringLiteral("/sub/a.txt"), privateHome() + QStringLiteral("/a.txt")),
       QStringLiteral("The server refused")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.outcome);
    EXPECT_TRUE(c.outcome->description().contains(c.says)) << c.outcome->description().toStdString();
    EXPECT_TRUE(c.outcome->description().contains(QStringLiteral("550 Permission denied.")))
        << c.outcome->description().toStdString();
    EXPECT_FALSE(c.outcome->description().contains(QStringLiteral("status"))) << c.outcome->description().toStdString();
    EXPECT_FALSE(c.outcome->description().contains(QStringLiteral("does not exist")))
        << c.outcome->description().toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(privateHome() + QStringLiteral("/a.txt")));
}

// Names that begin with a dot (.htaccess, .env, a .well-known folder) are listed by every FTP
// server, where a plain LIST leaves them out on most, and a folder that holds them is deleted
// whole. A server that takes LIST's options for a name is listed as before, without them (these
// list hidden names anyway), whether it refuses "-a" or lists it as a name that matches nothing.
TEST_F(FtpProviderTest, HiddenNamesAreListedAndGoWithTheirFolder) {
  for (const QString& name : {QStringLiteral("ftp"), QStringLiteral("pureftp"), QStringLiteral("pyftp"),
                              QStringLiteral("pyftp-plain-list"), QStringLiteral("pyftp-empty-list")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("hidden"));
    writeFile(local + QStringLiteral("/site/.htaccess"), "deny from all");
    writeFile(local + QStringLiteral("/site/.env"), "KEY=1");
    writeFile(local + QStringLiteral("/site/.well-known/security.txt"), "contact");
    writeFile(local + QStringLiteral("/site/index.html"), "<p>");
    giveToTestUser(local);
    const QString site = serverPath(s, local) + QStringLiteral("/site");
    auto provider = connected(connectionTo(s, NetworkProtocol::ftp));
    const QList<RemoteEntry> entries = listOrFail(*provider, site);
    EXPECT_EQ(sortedNames(entries), (QStringList{QStringLiteral(".env"), QStringLiteral(".htaccess"),
                                                 QStringLiteral(".well-known"), QStringLiteral("index.html")}));
    for (const RemoteEntry& e : entries) {
      EXPECT_EQ(e.isDirectory, e.name == QLatin1String(".well-known")) << e.name.toStdString();
      EXPECT_EQ(e.remotePath, site + u'/' + e.name);
    }
    EXPECT_EQ(sortedNames(listOrFail(*provider, site + QStringLiteral("/.well-known"))),
              QStringList{QStringLiteral("security.txt")});
    const RemoteOutcome removed = provider->remove(site);
    EXPECT_FALSE(removed) << removed->description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/site")));
  }
}

// A link to a folder is one entry: deleted as one, or refused; never listed, entered or emptied,
// even when the server will not delete the link itself (here: it lies in a read-only folder).
TEST_F(FtpProviderTest, DeletingALinkToAFolderNeverGoesThroughTheLink) {
  const QStringList targetFiles = makeLinksToAFolder(folder);
  ASSERT_EQ(targetFiles.size(), 2);
  auto provider = connected();

  const RemoteOutcome refused = provider->remove(folder + QStringLiteral("/locked/link"));
  ASSERT_TRUE(refused) << "a link in a read-only folder was reported deleted";
  EXPECT_TRUE(refused->description().startsWith(
      QStringLiteral("Command failed: The server refused to delete \u201clink\u201d. (550 ")))
      << refused->description().toStdString();
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/locked/link")).isSymLink());
  EXPECT_EQ(filesUnder(folder + QStringLiteral("/target")), targetFiles);

  EXPECT_FALSE(provider->remove(folder + QStringLiteral("/link")));
  EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/link")).isSymLink());
  EXPECT_EQ(filesUnder(folder + QStringLiteral("/target")), targetFiles);
}

// Pure-FTPd, a third server family, with its own listing style and its own ways with names.
TEST_F(FtpProviderTest, PureFtpdKeepsEveryNameOrSaysWhatItChanged) {
  const TestServer& pure = testServer(QStringLiteral("pureftp"));
  ASSERT_TRUE(pure.startError.isEmpty()) << pure.startError.toStdString();
  const QString local = freshServerFolder(pure, QStringLiteral("pure"));
  writeFile(local + QStringLiteral("/noon.txt"), "the real noon");
  // An older file, listed with its year, whose name starts with a time: acting on its row must not
  // reach the real noon.txt beside it.
  writeFile(local + QStringLiteral("/12:00 noon.txt"), "old");
  ASSERT_TRUE(setModificationTime(local + QStringLiteral("/12:00 noon.txt"), 1609502400));  // 2021-01-01
  giveToTestUser(local);
  auto provider = connected(connectionTo(pure, NetworkProtocol::ftp));

  EXPECT_EQ(sortedNames(listOrFail(*provider, local)),
            (QStringList{QStringLiteral("12:00 noon.txt"), QStringLiteral("noon.txt")}));
  EXPECT_FALSE(provider->remove(local + QStringLiteral("/12:00 noon.txt")));
  EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/12:00 noon.txt")));
  EXPECT_EQ(readBytes(local + QStringLiteral("/noon.txt")), QByteArray("the real noon"));

  // The server writes a blank at either end of a name that comes alone as "_"; named by its whole
  // path a leading blank is kept, a trailing one is not, and that upload must not pass for done.
  const QString source = writeFile(privateHome() + QStringLiteral("/pure.txt"), "sent");
  struct Upload {
    QString name;
    QString storedAs;
    bool reportedDone;
  };
  for (const Upload& u : {Upload{QStringLiteral(" leading.txt"), QStringLiteral(" leading.txt"), true},
                          Upload{QStringLiteral("trailing.txt "), QStringLiteral("trailing.txt_"), false}}) {
    SCOPED_TRACE(u.name.toStdString());
    const RemoteOutcome outcome = provider->upload(source, local + u'/' + u.name);
    EXPECT_EQ(!outcome, u.reportedDone) << (outcome ? outcome->description().toStdString() : "done");
    if (outcome) {
      EXPECT_TRUE(outcome->description().contains(QStringLiteral("stored the file under another name")))
          << outcome->description().toStdString();
    }
    EXPECT_EQ(readBytes(local + u'/' + u.storedAs), QByteArray("sent"));
  }
  EXPECT_EQ(filesIn(local),
            (QStringList{QStringLiteral(" leading.txt"), QStringLiteral("noon.txt"), QStringLiteral("trailing.txt_")}));
}

// The test server stops a listing after 100 entries and says so only in its closing reply.
TEST_F(FtpProviderTest, AListingTheServerCutShortIsNeverTakenForTheWholeFolder) {
  const TestServer& pure = testServer(QStringLiteral("pureftp"));
  ASSERT_TRUE(pure.startError.isEmpty()) << pure.startError.toStdString();
  const QString local = freshServerFolder(pure, QStringLiteral("cut"));
  for (int i = 0; i < 120; ++i) writeFile(local + QStringLiteral("/many/f%1").arg(i), "m");
  // Beyond the cut (the server lists by name).
  writeFile(local + QStringLiteral("/many/zz.txt"), "keep");
  writeFile(local + QStringLiteral("/many/zz folder/inner.txt"), "inner");
  // The server says it cut a listing once it reaches its limit, even when nothing was left out; a
  // folder one entry short of the limit is whole. The folder's own "." and ".." count (the listing
  // asks for hidden names).
  for (int i = 0; i < 97; ++i) writeFile(local + QStringLiteral("/just enough/f%1").arg(i), "m");
  giveToTestUser(local);
  auto provider = connected(connectionTo(pure, NetworkProtocol::ftp));

  const RemoteResult<RemoteListing> cut = provider->listDirectoryWithNotice(local + QStringLiteral("/many"));
  ASSERT_TRUE(std::holds_alternative<RemoteListing>(cut))
      << std::get<RemoteFileProviderError>(cut).description().toStdString();
  const RemoteListing& part = std::get<RemoteListing>(cut);
  EXPECT_FALSE(part.complete);
  EXPECT_EQ(part.entries.size(), 98);
  EXPECT_TRUE(part.notice.contains(QStringLiteral("the listing is incomplete"))) << part.notice.toStdString();
  // Whoever needs the whole folder (a copy, a delete, a sync) gets an error, never 100 of 120.
  const RemoteResult<QList<RemoteEntry>> whole = provider->listDirectory(local + QStringLiteral("/many"));
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(whole));
  EXPECT_TRUE(std::get<RemoteFileProviderError>(whole).description().contains(QStringLiteral("incomplete")));
  // A name the cut left out is neither free nor missing: nothing is renamed onto it, and what bears
  // it is not told as gone.
  const QString many = local + QStringLiteral("/many");
  const QString shown = part.entries.first().name;
  struct Case {
    const char* what;
    RemoteOutcome outcome;
  };
  const Case cases[] = {
      {"renamed onto", provider->rename(many + u'/' + shown, QStringLiteral("zz.txt"))},
      {"renamed", provider->rename(many + QStringLiteral("/zz folder"), QStringLiteral("zz2"))},
      {"deleted", provider->remove(many + QStringLiteral("/zz folder"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.outcome) {
      ADD_FAILURE() << "reported done";
      continue;
    }
    EXPECT_TRUE(c.outcome->description().contains(QStringLiteral("cannot be told")))
        << c.outcome->description().toStdString();
    EXPECT_NE(c.outcome->kind(), RemoteFileProviderError::Kind::pathNotFound);
  }
  EXPECT_EQ(readBytes(many + QStringLiteral("/zz.txt")), QByteArray("keep"));
  EXPECT_EQ(readBytes(many + u'/' + shown), QByteArray("m"));
  EXPECT_EQ(readBytes(many + QStringLiteral("/zz folder/inner.txt")), QByteArray("inner"));

  const RemoteResult<RemoteListing> full = provider->listDirectoryWithNotice(local + QStringLiteral("/just enough"));
  ASSERT_TRUE(std::holds_alternative<RemoteListing>(full));
  EXPECT_TRUE(std::get<RemoteListing>(full).complete);
  EXPECT_EQ(std::get<RemoteListing>(full).entries.size(), 97);
  EXPECT_EQ(std::get<RemoteListing>(full).notice, QString());
}

// A server that takes logins over TLS only is neither a wrong password nor a silent server.
TEST_F(FtpProviderTest, AServerThatRequiresTlsSaysSo) {
  for (const QString& name : {QStringLiteral("pureftp-tls-required"), QStringLiteral("ftps-explicit")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& tlsOnly = testServer(name);
    ASSERT_TRUE(tlsOnly.startError.isEmpty()) << tlsOnly.startError.toStdString();
    FTPFileProvider provider(connectionTo(tlsOnly, NetworkProtocol::ftp));
    const RemoteOutcome outcome = provider.connect(kTestPassword);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::connectionFailed);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("The server requires FTPS")))
        << outcome->description().toStdString();
    EXPECT_FALSE(provider.isConnected());
  }
}

TEST_F(FtpProviderTest, EachConnectionFailureSaysWhatWentWrong) {
  RemoteConnection wrong = connectionTo(*server, NetworkProtocol::ftp);
  FTPFileProvider badPassword(wrong);
  RemoteOutcome outcome = badPassword.connect(QStringLiteral("not the password"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::authFailed);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("user name or password")));
  EXPECT_FALSE(badPassword.isConnected());

  RemoteConnection refused = wrong;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    refused.port = probe.serverPort();
  }
  outcome = FTPFileProvider(refused).connect(kTestPassword);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("refused the connection")))
      << outcome->description().toStdString();

  RemoteConnection unknown = wrong;
  unknown.host = QStringLiteral("no-such-host.invalid");
  outcome = FTPFileProvider(unknown).connect(kTestPassword);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("could not be found")))
      << outcome->description().toStdString();
}

TEST_F(FtpProviderTest, ImplicitFtpsVerifiesTheCertificate) {
  const TestServer& tls = testServer(QStringLiteral("ftps-implicit"));
  ASSERT_TRUE(tls.startError.isEmpty()) << tls.startError.toStdString();
  const QString local = freshServerFolder(tls, QStringLiteral("tls"));
  writeFile(local + QStringLiteral("/secret.txt"), "over TLS");
  giveToTestUser(local);
  RemoteConnection c = connectionTo(tls, NetworkProtocol::ftps);

  // Without the test CA the server's certificate is not trusted.
  qunsetenv("CURL_CA_BUNDLE");
  RemoteOutcome outcome = FTPFileProvider(c).connect(kTestPassword);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("certificate"))) << outcome->description().toStdString();

  qputenv("CURL_CA_BUNDLE", (tls.stateDir + QStringLiteral("/ca.pem")).toUtf8());
  auto provider = connected(c);
  EXPECT_EQ(sortedNames(listOrFail(*provider, local)), QStringList{QStringLiteral("secret.txt")});
  const QString down = privateHome() + QStringLiteral("/secret.txt");
  ASSERT_FALSE(provider->download(local + QStringLiteral("/secret.txt"), down));
  QFile f(down);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("over TLS"));
  qunsetenv("CURL_CA_BUNDLE");
}

namespace {

// A certificate's SHA-256 fingerprint as openssl prints it ("AB:CD:...").
QString certificateFingerprint(const QString& pemFile) {
  QByteArray output;
  run(QStringLiteral("openssl"),
      {QStringLiteral("x509"), QStringLiteral("-in"), pemFile, QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
       QStringLiteral("-sha256")},
      &output);
  return QString::fromLatin1(output.trimmed()).section(u'=', 1);
}

}  // namespace

TEST(FtpsCertificateTrustTest, AnUntrustedCertificateIsShownTrustedForTheConnectionAndAChangedOneAsksAgain) {
  const TestServer& tls = testServer(QStringLiteral("ftps-implicit-restarted"));
  ASSERT_TRUE(tls.startError.isEmpty()) << tls.startError.toStdString();
  qunsetenv("CURL_CA_BUNDLE");
  const QString local = freshServerFolder(tls, QStringLiteral("trust"));
  writeFile(local + QStringLiteral("/note.txt"), "pinned");
  giveToTestUser(local);
  RemoteConnection c = connectionTo(tls, NetworkProtocol::ftps);
  const QString first = certificateFingerprint(tls.stateDir + QStringLiteral("/server.pem"));
  ASSERT_EQ(first.size(), 95) << first.toStdString();

  {
    // Shown at once, with what identifies it; Cancel keeps nothing and does not connect.
    ScriptedTrust user({ServerTrustAnswer::cancel});
    FTPFileProvider provider(c);
    const RemoteOutcome outcome = provider.connect(kTestPassword);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("not trusted"))) << outcome->description().toStdString();
    ASSERT_EQ(user.asked.size(), 1);
    const ServerTrustQuestion& q = user.asked[0];
    EXPECT_EQ(q.kind, ServerTrustQuestion::Kind::untrustedCertificate);
    EXPECT_EQ(q.fingerprint, first);
    EXPECT_TRUE(q.subject.contains(QStringLiteral("127.0.0.1"))) << q.subject.toStdString();
    EXPECT_TRUE(q.issuer.contains(QStringLiteral("Korvale Test CA"))) << q.issuer.toStdString();
    EXPECT_LT(q.validFrom, QDateTime::currentDateTimeUtc());
    EXPECT_GT(q.validUntil, QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(q.reason.isEmpty());
    EXPECT_TRUE(user.keptCertificates.isEmpty());
    EXPECT_FALSE(provider.isConnected());
  }
  std::shared_ptr<FTPFileProvider> trusted;
  {
    // Trusted: kept with the connection, and the whole session (listing and data) goes through.
    ScriptedTrust user({ServerTrustAnswer::trust});
    trusted = std::make_shared<FTPFileProvider>(c);
    ASSERT_FALSE(trusted->connect(kTestPassword));
    EXPECT_EQ(user.keptCertificates, QStringList{first});
    EXPECT_EQ(sortedNames(listOrFail(*trusted, local)), QStringList{QStringLiteral("note.txt")});
    const QString down = privateHome() + QStringLiteral("/note.txt");
    ASSERT_FALSE(trusted->download(local + QStringLiteral("/note.txt"), down));
    EXPECT_EQ(readBytes(down), "pinned");
  }
  c.trustedCertificateSHA256 = first;
  {
    // The stored connection connects again without a question.
    ScriptedTrust user({});
    EXPECT_FALSE(FTPFileProvider(c).connect(kTestPassword));
    EXPECT_TRUE(user.asked.isEmpty());
  }

  // The server gets another certificate.
  ASSERT_EQ(restartTestServer(tls.name), QString());
  const QString second = certificateFingerprint(tls.stateDir + QStringLiteral("/server.pem"));
  ASSERT_NE(second, first);
  // A provider that trusted the first one refuses the second in the middle of its session.
  RemoteResult<QList<RemoteEntry>> listed = trusted->listDirectory(local);
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listed));
  EXPECT_TRUE(std::get<RemoteFileProviderError>(listed).description().contains(QStringLiteral("no longer")))
      << std::get<RemoteFileProviderError>(listed).description().toStdString();
  {
    ScriptedTrust user({ServerTrustAnswer::cancel});
    const RemoteOutcome outcome = FTPFileProvider(c).connect(kTestPassword);
    ASSERT_TRUE(outcome);
    ASSERT_EQ(user.asked.size(), 1);
    EXPECT_EQ(user.asked[0].kind, ServerTrustQuestion::Kind::changedCertificate);
    EXPECT_EQ(user.asked[0].previousFingerprint, first);
    EXPECT_EQ(user.asked[0].fingerprint, second);
    EXPECT_TRUE(outcome->description().contains(second)) << outcome->description().toStdString();
  }
}

TEST(FtpsExplicitTlsTest, ExplicitTlsOnAnyPortIsTheConnectionsChoice) {
  const TestServer& tls = testServer(QStringLiteral("ftps-explicit"));
  ASSERT_TRUE(tls.startError.isEmpty()) << tls.startError.toStdString();
  ASSERT_NE(tls.port, 21);
  qputenv("CURL_CA_BUNDLE", (tls.stateDir + QStringLiteral("/ca.pem")).toUtf8());
  const QString local = freshServerFolder(tls, QStringLiteral("explicit"));
  writeFile(local + QStringLiteral("/a.txt"), "a");
  giveToTestUser(local);
  RemoteConnection c = connectionTo(tls, NetworkProtocol::ftps);

  // Unset, the port decides, as for connections stored before the choice existed: implicit here.
  EXPECT_FALSE(c.usesExplicitTLS());
  EXPECT_TRUE(FTPFileProvider(c).connect(kTestPassword));
  c.explicitTLS = true;
  FTPFileProvider provider(c);
  EXPECT_TRUE(provider.baseArguments(false).contains(QStringLiteral("--ssl-reqd")));
  EXPECT_EQ(provider.curlURL(QStringLiteral("/a")), QStringLiteral("ftp://127.0.0.1:%1/%2Fa").arg(tls.port));
  ASSERT_FALSE(provider.connect(kTestPassword));
  EXPECT_EQ(sortedNames(listOrFail(provider, local)), QStringList{QStringLiteral("a.txt")});
  qunsetenv("CURL_CA_BUNDLE");

  // Stored: the choice survives, and a stored connection without it keeps following its port.
  struct Case {
    std::optional<bool> choice;
    qint64 port;
    bool explicitTLS;
  };
  for (const Case& k : {Case{std::nullopt, 21, true}, Case{std::nullopt, 990, false}, Case{std::nullopt, 2121, false},
                        Case{true, 2121, true}, Case{false, 21, false}}) {
    RemoteConnection stored = c;
    stored.explicitTLS = k.choice;
    stored.port = k.port;
    const QJsonObject json = stored.toJson();
    EXPECT_EQ(json.contains(QStringLiteral("explicitTLS")), k.choice.has_value());
    const std::optional<RemoteConnection> read = RemoteConnection::fromJson(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->explicitTLS, k.choice);
    EXPECT_EQ(read->usesExplicitTLS(), k.explicitTLS) << k.port;
  }
}

// The one kind of FTPS against a server of the other fails with a message that names the other
// kind: implicit TLS meets a plain greeting, explicit TLS waits for a greeting that never comes.
TEST(FtpsExplicitTlsTest, TheWrongKindOfFtpsNamesTheOther) {
  struct Case {
    const char* server;
    bool explicitTLS;
    const char* named;
  };
  for (const Case& k :
       {Case{"ftps-explicit", false, "\u201cExplicit\u201d"}, Case{"ftps-implicit", true, "\u201cImplicit\u201d"}}) {
    SCOPED_TRACE(k.server);
    const TestServer& tls = testServer(QString::fromLatin1(k.server));
    ASSERT_TRUE(tls.startError.isEmpty()) << tls.startError.toStdString();
    qputenv("CURL_CA_BUNDLE", (tls.stateDir + QStringLiteral("/ca.pem")).toUtf8());
    RemoteConnection c = connectionTo(tls, NetworkProtocol::ftps);
    c.explicitTLS = k.explicitTLS;
    c.connectTimeoutSeconds = 2;
    const RemoteOutcome wrong = FTPFileProvider(c).connect(kTestPassword);
    ASSERT_TRUE(wrong);
    EXPECT_TRUE(wrong->description().contains(QString::fromUtf8(k.named))) << wrong->description().toStdString();
    c.explicitTLS = !k.explicitTLS;
    const RemoteOutcome right = FTPFileProvider(c).connect(kTestPassword);
    EXPECT_FALSE(right) << right->description().toStdString();
    qunsetenv("CURL_CA_BUNDLE");
  }
}

TEST_F(FtpProviderTest, ExplicitFtpsNeverFallsBackToClearText) {
  // FTPS on port 21 asks for TLS on the plain port and requires it: against a server without TLS
  // the login fails instead of going on in clear text.
  RemoteConnection c = connectionTo(*server, NetworkProtocol::ftps);
  c.port = 21;
  FTPFileProvider provider(c);
  EXPECT_TRUE(provider.baseArguments(false).contains(QStringLiteral("--ssl-reqd")));
  EXPECT_FALSE(provider.baseArguments(false).contains(QStringLiteral("--ftp-ssl")));
  EXPECT_TRUE(provider.curlURL(QStringLiteral("/a")).startsWith(QStringLiteral("ftp://127.0.0.1/")));
  // The same arguments on the plain test server's port.
  QStringList args = provider.baseArguments(false);
  QByteArray out;
  args << QStringLiteral("ftp://127.0.0.1:%1/").arg(server->port);
  QProcess curl;
  curl.start(FTPFileProvider::curlPath, args);
  curl.write(provider.credentialsConfig());
  curl.closeWriteChannel();
  curl.waitForFinished();
  EXPECT_EQ(curl.exitCode(), 64);  // "Requested SSL level failed"
}

TEST_F(FtpProviderTest, UrlsAndArgumentsFollowTheConnection) {
  RemoteConnection c = connectionTo(*server, NetworkProtocol::ftp);
  c.port = 21;
  EXPECT_EQ(FTPFileProvider(c).curlURL(QStringLiteral("/pub/a#b;type=a.txt")),
            QStringLiteral("ftp://127.0.0.1/%2Fpub/a%23b%3Btype=a.txt"));
  c.port = 2121;
  EXPECT_EQ(FTPFileProvider(c).curlURL(QStringLiteral("x")), QStringLiteral("ftp://127.0.0.1:2121/%2Fx"));
  c.protocol = NetworkProtocol::ftps;
  c.port = 990;
  EXPECT_EQ(FTPFileProvider(c).curlURL(QStringLiteral("/")), QStringLiteral("ftps://127.0.0.1/%2F"));
  c.host = QStringLiteral("::1");
  c.port = 8990;
  EXPECT_EQ(FTPFileProvider(c).curlURL(QStringLiteral("/")), QStringLiteral("ftps://[::1]:8990/%2F"));

  struct Timeout {
    double seconds;
    QString connect, max;
  };
  for (const Timeout& t : {Timeout{10, "10", "120"}, Timeout{30, "30", "180"}, Timeout{12.9, "12", "120"},
                           Timeout{std::numeric_limits<double>::infinity(), "3600", "21600"}}) {
    c.connectTimeoutSeconds = t.seconds;
    const QStringList args = FTPFileProvider(c).baseArguments(false);
    EXPECT_EQ(args[args.indexOf(QStringLiteral("--connect-timeout")) + 1], t.connect);
    EXPECT_EQ(args[args.indexOf(QStringLiteral("--max-time")) + 1], t.max);
    // A long download is never cut off by a whole-run limit, only when it stalls.
    EXPECT_FALSE(FTPFileProvider(c).baseArguments(true).contains(QStringLiteral("--max-time")));
  }
  c.bandwidthLimitKBps = 500;
  EXPECT_TRUE(FTPFileProvider(c).baseArguments(true).contains(QStringLiteral("500k")));
  EXPECT_FALSE(FTPFileProvider(c).baseArguments(true).contains(QStringLiteral("--silent")));

  c.authMethod = RemoteAuthMethod::anonymous;
  EXPECT_EQ(FTPFileProvider(c).credentialsConfig(), QByteArray("user = \"anonymous:guest@korvale.invalid\"\n"));
  c.authMethod = RemoteAuthMethod::password;
  c.username.clear();
  EXPECT_EQ(FTPFileProvider(c).credentialsConfig(), QByteArray("\n"));
  // A password cannot end the config line and add an option of its own.
  c.username = QStringLiteral("ana");
  FTPFileProvider quoted(c);
  quoted.connect(QStringLiteral("p\"w\\x\nurl = \"file:///etc/passwd\""));
  EXPECT_EQ(quoted.credentialsConfig(), QByteArray("user = \"ana:p\\\"w\\\\x\\nurl = \\\"file:///etc/passwd\\\"\"\n"));
}

TEST_F(FtpProviderTest, OutsideTextCannotBecomeAnOptionOrACommand) {
  auto provider = connected();
  for (const QString& path : {folder + QStringLiteral("/a\r\nDELE /x"), folder + QStringLiteral("/a\nb")}) {
    const RemoteOutcome outcome = provider->createDirectory(path);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("line break")));
  }
  EXPECT_TRUE(QDir(folder).isEmpty());
  for (const QString& host : {QStringLiteral("-oProxyCommand=x"), QStringLiteral("a b"), QStringLiteral("h\nx"),
                              QStringLiteral("user@host")}) {
    RemoteConnection c = connectionTo(*server, NetworkProtocol::ftp);
    c.host = host;
    const RemoteOutcome outcome = FTPFileProvider(c).connect(kTestPassword);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("not valid"))) << outcome->description().toStdString();
  }
  RemoteConnection c = connectionTo(*server, NetworkProtocol::ftp);
  c.username = QStringLiteral("-x");
  EXPECT_TRUE(FTPFileProvider(c).connect(kTestPassword));
}

// While a transfer runs, no process shows the password in its arguments or its environment.
TEST_F(FtpProviderTest, ThePasswordNeverShowsInAnyProcess) {
  const TestServer& slowServer = testServer(QStringLiteral("ftp-slow"));
  ASSERT_TRUE(slowServer.startError.isEmpty()) << slowServer.startError.toStdString();
  const QString slowFolder = freshServerFolder(slowServer, QStringLiteral("slow"));
  writeFile(slowFolder + QStringLiteral("/slow.bin"), patternBytes(3 * 1024 * 1024));
  giveToTestUser(slowFolder);
  auto provider = connected(connectionTo(slowServer, NetworkProtocol::ftp));
  std::atomic<bool> done{false};
  QThread* worker = QThread::create([&] {
    provider->download(slowFolder + QStringLiteral("/slow.bin"), privateHome() + QStringLiteral("/slow.bin"));
    done = true;
  });
  worker->start();
  int scans = 0;
  bool sawCurl = false;
  while (!done) {
    const QStringList showing = processesShowing(kTestPassword.toUtf8(), "/usr/bin/curl", &sawCurl);
    EXPECT_TRUE(showing.isEmpty()) << showing.join(u'\n').toStdString();
    ++scans;
    QThread::msleep(50);
  }
  worker->wait();
  delete worker;
  EXPECT_TRUE(sawCurl);
  EXPECT_GT(scans, 3);
}

// pyftpdlib writes its listings differently from vsftpd (owner names, zero-padded days, CRLF).
TEST_F(FtpProviderTest, ASecondServerListsAndSendsTheSameWay) {
  const TestServer& py = testServer(QStringLiteral("pyftp"));
  ASSERT_TRUE(py.startError.isEmpty()) << py.startError.toStdString();
  const QString local = freshServerFolder(py, QStringLiteral("py"));
  const QString remote = u'/' + QFileInfo(local).fileName();
  const QString longName = QString(85, QChar(0x20ac));  // 255 bytes of UTF-8
  for (const QString& name : {QStringLiteral("with space.txt"), QStringLiteral("2024 report.pdf"),
                              QStringLiteral(" leading blank"), QStringLiteral("\u00fcber.txt"), longName})
    writeFile(local + u'/' + name, name.toUtf8());
  writeFile(local + QStringLiteral("/zero"), {});
  QDir().mkpath(local + QStringLiteral("/empty folder"));
  QFile::link(QStringLiteral("with space.txt"), local + QStringLiteral("/link"));

  auto provider = connected(connectionTo(py, NetworkProtocol::ftp));
  const QList<RemoteEntry> entries = listOrFail(*provider, remote);
  EXPECT_EQ(sortedNames(entries),
            (QStringList{QStringLiteral(" leading blank"), QStringLiteral("2024 report.pdf"),
                         QStringLiteral("empty folder"), QStringLiteral("link"), QStringLiteral("with space.txt"),
                         QStringLiteral("zero"), QStringLiteral("\u00fcber.txt"), longName}));
  for (const RemoteEntry& e : entries) {
    EXPECT_EQ(e.remotePath, remote + u'/' + e.name);
    EXPECT_TRUE(e.dateModified.has_value()) << e.name.toStdString();
    EXPECT_EQ(e.isDirectory, e.name == QLatin1String("empty folder")) << e.name.toStdString();
    EXPECT_EQ(e.isSymlink, e.name == QLatin1String("link")) << e.name.toStdString();
    if (!e.isDirectory && !e.isSymlink) {
      EXPECT_EQ(e.size, e.name == QLatin1String("zero") ? 0 : e.name.toUtf8().size()) << e.name.toStdString();
    }
  }
  EXPECT_TRUE(listOrFail(*provider, remote + QStringLiteral("/empty folder")).isEmpty());
  // The longest name a file may have still downloads: its temporary name must fit as well.
  for (const QString& name : {longName, QStringLiteral("2024 report.pdf"), QStringLiteral("zero")}) {
    const QString down = privateHome() + u'/' + name;
    const RemoteOutcome outcome = provider->download(remote + u'/' + name, down);
    ASSERT_FALSE(outcome) << outcome->description().toStdString();
    QFile f(down);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(f.readAll(), name == QLatin1String("zero") ? QByteArray() : name.toUtf8());
  }
  EXPECT_EQ(filesIn(privateHome()).size(), 3) << filesIn(privateHome()).join(u',').toStdString();
}

// A folder deep down is reached with one change of folder, whatever the server: each level more
// would be one more round trip to the server before the listing starts. pyftpdlib logs each CWD.
TEST_F(FtpProviderTest, ADeepFolderIsReachedWithOneChangeOfFolder) {
  for (const QString& name : {QStringLiteral("ftp"), QStringLiteral("pureftp"), QStringLiteral("pyftp")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("deep"));
    const QString deep = local + QStringLiteral("/one/two words/dr\u00fcber/%41 #4");
    writeFile(deep + QStringLiteral("/inside.txt"), "x");
    QDir().mkpath(deep + QStringLiteral("/folder"));
    giveToTestUser(local);
    auto provider = connected(connectionTo(s, NetworkProtocol::ftp));
    const QString log = s.stateDir + QStringLiteral("/pyftpd.log");
    const qsizetype changesBefore = readBytes(log).count("] CWD ");
    const QList<RemoteEntry> entries = listOrFail(*provider, serverPath(s, deep));
    EXPECT_EQ(sortedNames(entries), (QStringList{QStringLiteral("folder"), QStringLiteral("inside.txt")}));
    for (const RemoteEntry& e : entries) EXPECT_EQ(e.remotePath, serverPath(s, deep) + u'/' + e.name);
    if (name == QLatin1String("pyftp")) {
      EXPECT_EQ(readBytes(log).count("] CWD ") - changesBefore, 1);
    }
    // A folder that is not there is still said to be missing.
    const RemoteResult<QList<RemoteEntry>> missing =
        provider->listDirectory(serverPath(s, local) + QStringLiteral("/one/no such folder"));
    ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(missing));
    EXPECT_EQ(std::get<RemoteFileProviderError>(missing).kind(), RemoteFileProviderError::Kind::pathNotFound)
        << std::get<RemoteFileProviderError>(missing).description().toStdString();
  }
}

// A server that goes away half-way through: that listing or that file fails with a clear message,
// nothing truncated is kept, and the next request works again.
TEST_F(FtpProviderTest, AServerThatDropsTheConnectionHalfWayFailsThatItemOnly) {
  const TestServer& py = testServer(QStringLiteral("pyftp"));
  ASSERT_TRUE(py.startError.isEmpty()) << py.startError.toStdString();
  const QString local = freshServerFolder(py, QStringLiteral("drops"));
  const QString remote = u'/' + QFileInfo(local).fileName();
  for (int i = 0; i < 40; ++i) writeFile(local + QStringLiteral("/cut-folder/entry %1").arg(i), "x");
  writeFile(local + QStringLiteral("/cut-file.bin"), patternBytes(1024 * 1024));
  writeFile(local + QStringLiteral("/whole.txt"), "whole");
  auto provider = connected(connectionTo(py, NetworkProtocol::ftp));

  RemoteResult<QList<RemoteEntry>> listing = provider->listDirectory(remote + QStringLiteral("/cut-folder"));
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listing)) << "a listing cut short looked complete";
  const RemoteFileProviderError& listError = std::get<RemoteFileProviderError>(listing);
  EXPECT_EQ(listError.kind(), RemoteFileProviderError::Kind::connectionFailed);
  EXPECT_TRUE(listError.description().contains(QStringLiteral("connection to the server was lost")))
      << listError.description().toStdString();

  const QString kept = writeFile(privateHome() + QStringLiteral("/cut-file.bin"), "old contents");
  QList<double> seen;
  const RemoteOutcome outcome =
      provider->download(remote + QStringLiteral("/cut-file.bin"), kept, [&](double f) { seen << f; });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::transferFailed);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("incomplete"))) << outcome->description().toStdString();
  EXPECT_FALSE(outcome->description().contains(QStringLiteral("Dload"))) << "the progress meter is no message";
  EXPECT_FALSE(seen.contains(1.0));
  QFile old(kept);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old contents"));
  EXPECT_EQ(filesIn(privateHome()), QStringList{QStringLiteral("cut-file.bin")});

  EXPECT_EQ(sortedNames(listOrFail(*provider, remote)),
            (QStringList{QStringLiteral("cut-file.bin"), QStringLiteral("cut-folder"), QStringLiteral("whole.txt")}));
  ASSERT_FALSE(provider->download(remote + QStringLiteral("/whole.txt"), privateHome() + QStringLiteral("/whole.txt")));

  // Uploads the server stops taking after 256 KiB: one cut off in the middle, one that arrived
  // whole but was never confirmed. Neither counts as done, the local file stays as it was, and
  // so does the older file of that name on the server; nothing of the upload is left beside it.
  struct CutUpload {
    QString name;
    qsizetype size;
  };
  for (const CutUpload& cut : {CutUpload{QStringLiteral("cut-upload.bin"), 8 * 1024 * 1024},
                               CutUpload{QStringLiteral("cut-unconfirmed.bin"), 256 * 1024}}) {
    const QByteArray data = patternBytes(cut.size);
    const QString source = writeFile(privateHome() + QStringLiteral("/up-") + cut.name, data);
    writeFile(local + u'/' + cut.name, "older server copy");
    QList<double> sent;
    const RemoteOutcome failed = provider->upload(source, remote + u'/' + cut.name, [&](double f) { sent << f; });
    ASSERT_TRUE(failed) << cut.name.toStdString() << ": an upload cut short counted as done";
    EXPECT_EQ(failed->kind(), RemoteFileProviderError::Kind::transferFailed);
    EXPECT_TRUE(failed->description().contains(QStringLiteral("lost during the upload; \u201c") + cut.name +
                                               QStringLiteral("\u201d on the server was left as it was")))
        << failed->description().toStdString();
    EXPECT_FALSE(failed->description().contains(QStringLiteral("Ul"))) << "the progress meter is no message";
    EXPECT_FALSE(sent.contains(1.0));
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), data);
    EXPECT_EQ(readBytes(local + u'/' + cut.name), QByteArray("older server copy"));
    EXPECT_FALSE(filesIn(local).join(u',').contains(QStringLiteral(".korvale-")))
        << filesIn(local).join(u',').toStdString();
  }
  // A server that confirms an upload of which it kept only the first 256 KiB: what it holds under
  // the name stays the older file, and the upload fails saying how much arrived.
  const QString shortSource = writeFile(privateHome() + QStringLiteral("/up-short.bin"), patternBytes(1024 * 1024));
  writeFile(local + QStringLiteral("/short-upload.bin"), "older server copy");
  const RemoteOutcome keptShort = provider->upload(shortSource, remote + QStringLiteral("/short-upload.bin"));
  ASSERT_TRUE(keptShort) << "an upload the server keptShort short counted as done";
  EXPECT_EQ(keptShort->kind(), RemoteFileProviderError::Kind::transferFailed);
  EXPECT_TRUE(keptShort->description().contains(QStringLiteral("stored only 262144 of the 1048576 bytes")))
      << keptShort->description().toStdString();
  EXPECT_EQ(readBytes(local + QStringLiteral("/short-upload.bin")), QByteArray("older server copy"));
  EXPECT_FALSE(filesIn(local).join(u',').contains(QStringLiteral(".korvale-")))
      << filesIn(local).join(u',').toStdString();
  ASSERT_FALSE(provider->upload(privateHome() + QStringLiteral("/whole.txt"), remote + QStringLiteral("/again.txt")));
}

TEST_F(FtpProviderTest, AFullLocalDiskFailsTheDownloadAndKeepsTheOldFile) {
  SmallDisk disk(256 * 1024);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  writeFile(folder + QStringLiteral("/large.bin"), patternBytes(1024 * 1024));
  giveToTestUser(folder);
  const QString kept = writeFile(disk.path() + QStringLiteral("/large.bin"), "old contents");
  auto provider = connected();
  const RemoteOutcome outcome = provider->download(folder + QStringLiteral("/large.bin"), kept);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::transferFailed);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("disk is full"))) << outcome->description().toStdString();
  QFile old(kept);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old contents"));
  EXPECT_EQ(filesIn(disk.path()), QStringList{QStringLiteral("large.bin")});
}

TEST_F(FtpProviderTest, CopiesFilesAndFolderTreesOnTheServer) {
  for (const QString& name : kChangingServers) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("copies"));
    const QString remote = serverPath(s, local);
    writeFile(local + QStringLiteral("/tree/a/b/deep file.txt"), "deep");
    writeFile(local + QStringLiteral("/tree/top.bin"), patternBytes(300 * 1024));
    writeFile(local + QStringLiteral("/tree/empty"), {});
    QDir().mkpath(local + QStringLiteral("/tree/empty folder"));
    writeFile(local + QStringLiteral("/2024 report.pdf"), "report");
    giveToTestUser(local);
    auto provider = connected(connectionTo(s, NetworkProtocol::ftp));

    ASSERT_FALSE(
        provider->copy(remote + QStringLiteral("/2024 report.pdf"), remote + QStringLiteral("/copy of report")));
    ASSERT_FALSE(provider->copy(remote + QStringLiteral("/tree/"), remote + QStringLiteral("/tree copy")));
    for (const QString& relative :
         {QStringLiteral("a/b/deep file.txt"), QStringLiteral("top.bin"), QStringLiteral("empty")}) {
      const QByteArray original = readBytes(local + QStringLiteral("/tree/") + relative);
      EXPECT_EQ(readBytes(local + QStringLiteral("/tree copy/") + relative), original) << relative.toStdString();
    }
    EXPECT_TRUE(QFileInfo(local + QStringLiteral("/tree copy/empty folder")).isDir());
    EXPECT_EQ(readBytes(local + QStringLiteral("/copy of report")), QByteArray("report"));
    // Nothing of the round trip stays behind locally.
    EXPECT_EQ(filesIn(privateHome() + QStringLiteral("/.cache/Korvale/tmp")), QStringList());

    struct Refused {
      QString source, destination;
      RemoteFileProviderError::Kind kind;
      QString says;
    };
    for (const Refused& r : {Refused{remote + QStringLiteral("/tree"), remote + QStringLiteral("/tree/inside"),
                                     RemoteFileProviderError::Kind::commandFailed, QStringLiteral("into itself")},
                             Refused{remote + QStringLiteral("/missing"), remote + QStringLiteral("/x"),
                                     RemoteFileProviderError::Kind::pathNotFound, QStringLiteral("does not exist")},
                             Refused{QStringLiteral("/"), remote + QStringLiteral("/x"),
                                     RemoteFileProviderError::Kind::commandFailed, QStringLiteral("top folder")}}) {
      const RemoteOutcome outcome = provider->copy(r.source, r.destination);
      ASSERT_TRUE(outcome) << r.source.toStdString();
      EXPECT_EQ(outcome->kind(), r.kind) << outcome->description().toStdString();
      EXPECT_TRUE(outcome->description().contains(r.says)) << outcome->description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/tree/inside")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/x")));
  }
}

// A transfer as the shared job: progress that moves, the destination when done, the provider's
// message when it fails, and a Cancel that stops the tool and keeps nothing.
TEST_F(FtpProviderTest, TransfersRunAsJobsThatReportAndCancel) {
  const TestServer& slowServer = testServer(QStringLiteral("ftp-slow"));
  ASSERT_TRUE(slowServer.startError.isEmpty()) << slowServer.startError.toStdString();
  const QString slowFolder = freshServerFolder(slowServer, QStringLiteral("jobs"));
  // About 3 s at the slow server's rate (curl reports once a second), 6 s for the one to cancel.
  const QByteArray data = patternBytes(6 * 1024 * 1024);
  writeFile(slowFolder + QStringLiteral("/big.bin"), data);
  writeFile(slowFolder + QStringLiteral("/bigger.bin"), patternBytes(12 * 1024 * 1024));
  giveToTestUser(slowFolder);
  std::shared_ptr<FTPFileProvider> provider = connected(connectionTo(slowServer, NetworkProtocol::ftp));
  struct Seen {
    QList<double> fractions;
    QStringList messages;
    std::optional<JobResult> result;
  };
  auto watch = [](const JobPtr& job, Seen& seen) {
    QObject::connect(job.get(), &Job::progressChanged, job.get(), [&seen](const QString& m, double f) {
      seen.messages << m;
      seen.fractions << f;
    });
    QObject::connect(job.get(), &Job::finished, job.get(), [&seen](const JobResult& r) { seen.result = r; });
  };

  const QString local = privateHome() + QStringLiteral("/big.bin");
  JobPtr download = startRemoteTransferJob(provider, RemoteTransferDirection::download,
                                           slowFolder + QStringLiteral("/big.bin"), local);
  EXPECT_EQ(download->title(), QStringLiteral("Downloading"));
  Seen seen;
  watch(download, seen);
  ASSERT_TRUE(waitUntil([&] { return seen.result.has_value(); }, 60000));
  ASSERT_TRUE(seen.result->succeeded());
  ASSERT_EQ(seen.result->processed.size(), 1u);
  EXPECT_EQ(seen.result->processed[0], Url::fromLocalFile(local));
  EXPECT_TRUE(seen.messages.contains(QStringLiteral("Downloading \u201cbig.bin\u201d\u2026")));
  QSet<int> distinct;
  for (double f : seen.fractions)
    if (f > 0 && f < 1) distinct.insert(int(f * 100));
  EXPECT_GE(distinct.size(), 2) << "progress did not move";
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), data);
  file.close();

  Seen up;
  JobPtr upload =
      startRemoteTransferJob(connected(), RemoteTransferDirection::upload, local, folder + QStringLiteral("/up.bin"));
  watch(upload, up);
  ASSERT_TRUE(waitUntil([&] { return up.result.has_value(); }, 60000));
  ASSERT_TRUE(up.result->succeeded());
  EXPECT_EQ(up.result->processed[0].path(), folder + QStringLiteral("/up.bin"));
  EXPECT_EQ(QFileInfo(folder + QStringLiteral("/up.bin")).size(), data.size());

  Seen missing;
  JobPtr failing = startRemoteTransferJob(provider, RemoteTransferDirection::download,
                                          slowFolder + QStringLiteral("/missing.bin"), local);
  watch(failing, missing);
  ASSERT_TRUE(waitUntil([&] { return missing.result.has_value(); }, 60000));
  ASSERT_EQ(missing.result->errors.size(), 1u);
  EXPECT_EQ(missing.result->errors[0].domain, kRemoteTransferErrorDomain);
  EXPECT_TRUE(missing.result->errors[0].message.contains(QStringLiteral("does not exist")))
      << missing.result->errors[0].message.toStdString();
  EXPECT_EQ(QFileInfo(local).size(), data.size()) << "a failed download replaced the file";

  const QString other = privateHome() + QStringLiteral("/cancelled.bin");
  Seen stopped;
  JobPtr cancelled = startRemoteTransferJob(provider, RemoteTransferDirection::download,
                                            slowFolder + QStringLiteral("/bigger.bin"), other);
  watch(cancelled, stopped);
  ASSERT_TRUE(waitUntil([&] { return !stopped.fractions.isEmpty() && stopped.fractions.last() > 0; }, 60000));
  QElapsedTimer timer;
  timer.start();
  cancelled->cancel();
  ASSERT_TRUE(waitUntil([&] { return stopped.result.has_value(); }, 60000));
  EXPECT_LT(timer.elapsed(), 1000) << "the transfer ran on after Cancel";
  EXPECT_TRUE(stopped.result->cancelled);
  EXPECT_TRUE(stopped.result->errors.empty());
  EXPECT_EQ(filesIn(privateHome()), QStringList{QStringLiteral("big.bin")});
}

TEST_F(FtpProviderTest, TransfersKeepModificationTimes) {
  const qint64 serverTime = 1615000007;  // 2021-03-06, with seconds
  const qint64 localTime = 1577000003;
  const QString up = writeFile(privateHome() + QStringLiteral("/up.txt"), "local copy");
  ASSERT_TRUE(setModificationTime(up, localTime));
  // vsftpd takes the time by MDTM, pyftpdlib by MFMT.
  for (const QString& name : kChangingServers) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("times"));
    const QString remote = serverPath(s, local);
    writeFile(local + QStringLiteral("/old.txt"), "server copy");
    giveToTestUser(local);
    ASSERT_TRUE(setModificationTime(local + QStringLiteral("/old.txt"), serverTime));
    auto provider = connected(connectionTo(s, NetworkProtocol::ftp));

    const QString down = privateHome() + u'/' + name + QStringLiteral("-old.txt");
    ASSERT_FALSE(provider->download(remote + QStringLiteral("/old.txt"), down));
    EXPECT_EQ(modificationTime(down), serverTime);
    // Twice: the first upload finds out which command the server takes, the second goes straight to it.
    for (const QString& target : {QStringLiteral("first.txt"), QStringLiteral("second.txt")}) {
      ASSERT_FALSE(provider->upload(up, remote + u'/' + target));
      EXPECT_EQ(readBytes(local + u'/' + target), QByteArray("local copy"));
      EXPECT_EQ(modificationTime(local + u'/' + target), localTime) << target.toStdString();
    }
    EXPECT_EQ(provider->modificationTimeNotice(), QString());
  }

  // A server that refuses: the upload still succeeds, and the provider says why the time is off.
  const TestServer& fixed = testServer(QStringLiteral("ftp-fixed-times"));
  ASSERT_TRUE(fixed.startError.isEmpty()) << fixed.startError.toStdString();
  const QString local = freshServerFolder(fixed, QStringLiteral("fixed"));
  auto provider = connected(connectionTo(fixed, NetworkProtocol::ftp));
  for (const QString& target : {QStringLiteral("first.txt"), QStringLiteral("second.txt")}) {
    ASSERT_FALSE(provider->upload(up, local + u'/' + target)) << target.toStdString();
    EXPECT_EQ(readBytes(local + u'/' + target), QByteArray("local copy"));
    EXPECT_NE(modificationTime(local + u'/' + target), localTime);
  }
  EXPECT_TRUE(provider->modificationTimeNotice().startsWith(
      QStringLiteral("The server 127.0.0.1 does not let Korvale set the modification times")))
      << provider->modificationTimeNotice().toStdString();
}
