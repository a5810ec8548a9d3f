#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "platform/AskpassServer.h"
#include "platform/RuntimeFolder.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote/servers/providers/SftpFolderLister.h"
#include "remote_servers/TestServers.h"
#include "support/ChildScenario.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class SftpProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestServer& s = testServer(QStringLiteral("sftp"));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    server = &s;
    folder = freshServerFolder(s, QStringLiteral("sftp"));
    QDir().mkpath(privateHome() + QStringLiteral("/korvale"));
    knownHosts = privateHome() + QStringLiteral("/korvale/known_hosts");
  }
  RemoteConnection connection() const { return connectionTo(*server, NetworkProtocol::sftp); }
  std::shared_ptr<SFTPFileProvider> connected(const RemoteConnection& c, const std::optional<QString>& password) {
    auto provider = std::make_shared<SFTPFileProvider>(c, knownHosts);
    const RemoteOutcome outcome = provider->connect(password);
    EXPECT_FALSE(outcome) << outcome->description().toStdString();
    return provider;
  }
  std::shared_ptr<SFTPFileProvider> connected() { return connected(connection(), kTestPassword); }
  const TestServer* server = nullptr;
  QString folder;
  QString knownHosts;
};

// Every file under the private home and the runtime folder (never through a link) that holds the
// test password.
QStringList filesHoldingPassword() {
  QStringList found;
  QDirIterator it(privateHomeRoot(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (readBytes(path).contains(kTestPassword.toUtf8())) found << path;
  }
  return found;
}

}  // namespace

TEST_F(SftpProviderTest, ListsNamesExactlyAsTheyAre) {
  const QString longName = QString(255, u'n');
  for (const QString& name :
       {QStringLiteral("with space.txt"), QStringLiteral("2024 report.pdf"), QStringLiteral(" leading blank"),
        QStringLiteral("\u00fcber \u20ac.txt"), QStringLiteral("it's \"quoted\" $HOME"), longName})
    writeFile(folder + u'/' + name, "12345");
  QDir().mkpath(folder + QStringLiteral("/empty [1] *"));
  QFile::link(QStringLiteral("with space.txt"), folder + QStringLiteral("/link"));
  giveToTestUser(folder);

  auto provider = connected();
  EXPECT_TRUE(provider->isConnected());
  // The host key was recorded in Korvale's own file.
  EXPECT_TRUE(readBytes(knownHosts).contains("ssh-ed25519"));
  const QList<RemoteEntry> entries = listOrFail(*provider, folder);
  EXPECT_EQ(sortedNames(entries),
            (QStringList{QStringLiteral(" leading blank"), QStringLiteral("2024 report.pdf"),
                         QStringLiteral("empty [1] *"), QStringLiteral("it's \"quoted\" $HOME"), QStringLiteral("link"),
                         longName, QStringLiteral("with space.txt"), QStringLiteral("\u00fcber \u20ac.txt")}));
  for (const RemoteEntry& e : entries) {
    EXPECT_EQ(e.remotePath, folder + u'/' + e.name);
    if (e.name == QLatin1String("link")) {
      EXPECT_TRUE(e.isSymlink);
    } else if (e.name.startsWith(QLatin1String("empty"))) {
      EXPECT_TRUE(e.isDirectory);
      EXPECT_TRUE(listOrFail(*provider, e.remotePath).isEmpty());
    } else {
      EXPECT_EQ(e.size, 5) << e.name.toStdString();
    }
  }
}

TEST_F(SftpProviderTest, APasswordLoginKeepsWorkingUntilDisconnect) {
  writeFile(folder + QStringLiteral("/a"), "1");
  giveToTestUser(folder);
  auto provider = connected();
  // The password waits behind a socket of ours, in the private runtime folder, open to nobody else.
  const std::optional<QString> socket = provider->askpassPath();
  ASSERT_TRUE(socket.has_value());
  EXPECT_EQ(QFileInfo(*socket).absolutePath(), RuntimeFolder::path());
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(*socket).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A later login still gets the password: with the shared login ended, the listing logs in on
  // its own.
  const qint64 sharedLogin = provider->sharedLoginProcessId();
  ASSERT_GT(sharedLogin, 0);
  ASSERT_EQ(::kill(pid_t(sharedLogin), SIGTERM), 0);
  ASSERT_TRUE(waitUntil([&] { return provider->sharedLoginProcessId() == 0; }, 30000));
  EXPECT_EQ(sortedNames(listOrFail(*provider, folder)), QStringList{QStringLiteral("a")});
  provider->disconnect();
  EXPECT_FALSE(provider->isConnected());
  EXPECT_FALSE(QFileInfo::exists(*socket));
  EXPECT_FALSE(provider->askpassPath().has_value());
  // After disconnect nothing answers ssh any more.
  RemoteResult<QList<RemoteEntry>> refused = provider->listDirectory(folder);
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(refused));
  EXPECT_EQ(std::get<RemoteFileProviderError>(refused).kind(), RemoteFileProviderError::Kind::authFailed);
}

TEST_F(SftpProviderTest, AKeyLoginNeedsNoPassword) {
  RemoteConnection c = connection();
  c.authMethod = RemoteAuthMethod::sshKey;
  c.sshKeyPath = server->stateDir + QStringLiteral("/client_key");
  auto provider = connected(c, std::nullopt);
  EXPECT_FALSE(provider->askpassPath().has_value());
  EXPECT_TRUE(provider->isConnected());
}

TEST_F(SftpProviderTest, DownloadAndUploadKeepEveryByteAndReportProgress) {
  const QByteArray data = patternBytes(10 * 1024 * 1024);
  writeFile(folder + QStringLiteral("/big file.bin"), data);
  writeFile(folder + QStringLiteral("/zero"), {});
  giveToTestUser(folder);
  RemoteConnection slow = connection();
  slow.bandwidthLimitKBps = 4000;  // a few seconds each way, so that progress can move
  auto provider = connected(slow, kTestPassword);

  const QString local = privateHome() + QStringLiteral("/down.bin");
  QList<double> seen;
  ASSERT_FALSE(provider->download(folder + QStringLiteral("/big file.bin"), local, [&](double f) { seen << f; }));
  EXPECT_EQ(readBytes(local), data);
  EXPECT_EQ(QDir(privateHome()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")), QStringList());
  QSet<int> distinct;
  for (double f : seen)
    if (f > 0 && f < 1) distinct.insert(int(f * 100));
  EXPECT_GE(distinct.size(), 2) << "download progress did not move";
  EXPECT_EQ(seen.last(), 1.0);

  seen.clear();
  ASSERT_FALSE(provider->upload(local, folder + QStringLiteral("/up [load] *.bin"), [&](double f) { seen << f; }));
  EXPECT_EQ(readBytes(folder + QStringLiteral("/up [load] *.bin")), data);
  distinct.clear();
  for (double f : seen)
    if (f > 0 && f < 1) distinct.insert(int(f * 100));
  EXPECT_GE(distinct.size(), 2) << "upload progress did not move";

  const QString empty = privateHome() + QStringLiteral("/zero");
  ASSERT_FALSE(connected()->download(folder + QStringLiteral("/zero"), empty));
  EXPECT_TRUE(QFileInfo(empty).isFile());
  EXPECT_EQ(QFileInfo(empty).size(), 0);
}

TEST_F(SftpProviderTest, AFailedDownloadLeavesNoFileAndKeepsTheOldOne) {
  auto provider = connected();
  const QString local = writeFile(privateHome() + QStringLiteral("/keep.txt"), "old contents");
  const RemoteOutcome outcome = provider->download(folder + QStringLiteral("/missing.txt"), local, [](double) {});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::pathNotFound) << outcome->description().toStdString();
  EXPECT_TRUE(provider->download(folder + QStringLiteral("/missing.txt"), local));
  EXPECT_EQ(readBytes(local), QByteArray("old contents"));
  EXPECT_EQ(QDir(privateHome()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.txt")});
}

// A download with progress, an upload of a new file and one that replaces a file (with its mode)
// are one sftp run each: the size, the hidden piece's check and the rename ride in the transfer's
// own run, each of which otherwise costs a process and a channel.
TEST_F(SftpProviderTest, TransfersAreOneSftpRunEach) {
  writeFile(folder + QStringLiteral("/remote.bin"), patternBytes(300 * 1024));
  writeFile(folder + QStringLiteral("/script.sh"), "old");
  ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/script.sh")).constData(), 0750), 0);
  giveToTestUser(folder);
  auto provider = connected();
  const QString local = writeFile(privateHome() + QStringLiteral("/up.sh"), "#!/bin/sh\n");
  // The sftp processes this thread starts, as the kernel lists its children; a run lasts far
  // longer than the poll's millisecond.
  const QString children = QStringLiteral("/proc/self/task/%1/children").arg(::gettid());
  const auto sftpRunsOf = [&](const std::function<RemoteOutcome()>& transfer) {
    std::atomic<bool> done{false};
    std::future<QSet<QString>> seen = std::async(std::launch::async, [&] {
      QSet<QString> runs;
      while (!done.load()) {
        QFile list(children);
        if (list.open(QIODevice::ReadOnly))
          for (const QByteArray& pid : list.readAll().split(' '))
            if (!pid.trimmed().isEmpty() &&
                readBytes(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid))) == "sftp\n")
              runs.insert(QString::fromLatin1(pid));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      return runs;
    });
    const RemoteOutcome outcome = transfer();
    done = true;
    EXPECT_FALSE(outcome) << outcome->description().toStdString();
    return seen.get().size();
  };
  QList<double> seen;
  EXPECT_EQ(sftpRunsOf([&] {
              return provider->download(folder + QStringLiteral("/remote.bin"),
                                        privateHome() + QStringLiteral("/down.bin"), [&](double f) { seen << f; });
            }),
            1);
  EXPECT_EQ(readBytes(privateHome() + QStringLiteral("/down.bin")), patternBytes(300 * 1024));
  EXPECT_EQ(seen.last(), 1.0);
  EXPECT_EQ(sftpRunsOf([&] { return provider->upload(local, folder + QStringLiteral("/new.sh"), [](double) {}); }), 1);
  EXPECT_EQ(readBytes(folder + QStringLiteral("/new.sh")), QByteArray("#!/bin/sh\n"));
  EXPECT_EQ(sftpRunsOf([&] { return provider->upload(local, folder + QStringLiteral("/script.sh"), [](double) {}); }),
            1);
  EXPECT_EQ(readBytes(folder + QStringLiteral("/script.sh")), QByteArray("#!/bin/sh\n"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/script.sh")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(filesIn(folder).filter(QStringLiteral(".part")), QStringList());
}

TEST_F(SftpProviderTest, ChangesOnTheServer) {
  writeFile(folder + QStringLiteral("/tree/a/b/deep.txt"), "x");
  writeFile(folder + QStringLiteral("/it's here.txt"), "z");
  writeFile(folder + QStringLiteral("/Findme-One.txt"), "f");
  writeFile(folder + QStringLiteral("/sub/findme two"), "f");
  writeFile(folder + QStringLiteral("/sub/find?me"), "q");
  giveToTestUser(folder);
  auto provider = connected();

  EXPECT_FALSE(provider->createDirectory(folder + QStringLiteral("/new $(touch pwned) folder")));
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/new $(touch pwned) folder")).isDir());
  EXPECT_FALSE(provider->rename(folder + QStringLiteral("/it's here.txt"), QStringLiteral("-it's there.txt")));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/-it's there.txt")));
  EXPECT_FALSE(provider->copy(folder + QStringLiteral("/tree"), folder + QStringLiteral("/tree copy")));
  EXPECT_EQ(readBytes(folder + QStringLiteral("/tree copy/a/b/deep.txt")), QByteArray("x"));
  EXPECT_FALSE(provider->move(folder + QStringLiteral("/tree copy"), folder + QStringLiteral("/moved")));
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/moved/a/b")).isDir());
  EXPECT_FALSE(provider->setPermissions(folder + QStringLiteral("/-it's there.txt"), QStringLiteral("0640")));
  EXPECT_EQ(QFileInfo(folder + QStringLiteral("/-it's there.txt")).permissions() & 0x0777, 0x0640);
  for (const QString& bad : {QStringLiteral("8"), QStringLiteral("75"), QStringLiteral("07555"),
                             QStringLiteral("7 5 5"), QStringLiteral("755; rm -rf /"), QString()}) {
    const RemoteOutcome outcome = provider->setPermissions(folder, bad);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->description().startsWith(QStringLiteral("Command failed: Invalid permission format")));
  }
  EXPECT_FALSE(provider->createSymlink(QStringLiteral("moved/a"), folder + QStringLiteral("/link to a")));
  EXPECT_EQ(QFile::symLinkTarget(folder + QStringLiteral("/link to a")), folder + QStringLiteral("/moved/a"));
  EXPECT_FALSE(provider->remove(folder + QStringLiteral("/tree")));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/tree")));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pwned")));

  RemoteResult<QList<RemoteEntry>> found = provider->search(folder, QStringLiteral("findme"));
  ASSERT_TRUE(std::holds_alternative<QList<RemoteEntry>>(found));
  EXPECT_EQ(sortedNames(std::get<QList<RemoteEntry>>(found)),
            (QStringList{QStringLiteral("Findme-One.txt"), QStringLiteral("findme two")}));
  found = provider->search(folder, QStringLiteral("d?m"));  // "?" is literal, not a wildcard
  ASSERT_TRUE(std::holds_alternative<QList<RemoteEntry>>(found));
  EXPECT_EQ(sortedNames(std::get<QList<RemoteEntry>>(found)), QStringList{QStringLiteral("find?me")});
}

// A link to a folder is one entry: deleted as one, or refused; never listed, entered or emptied,
// even when the server will not delete the link itself (here: it lies in a read-only folder).
TEST_F(SftpProviderTest, DeletingALinkToAFolderNeverGoesThroughTheLink) {
  const QStringList targetFiles = makeLinksToAFolder(folder);
  ASSERT_EQ(targetFiles.size(), 2);
  auto provider = connected();

  const RemoteOutcome refused = provider->remove(folder + QStringLiteral("/locked/link"));
  ASSERT_TRUE(refused) << "a link in a read-only folder was reported deleted";
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/locked/link")).isSymLink());
  EXPECT_EQ(filesUnder(folder + QStringLiteral("/target")), targetFiles);

  EXPECT_FALSE(provider->remove(folder + QStringLiteral("/link")));
  EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/link")).isSymLink());
  EXPECT_EQ(filesUnder(folder + QStringLiteral("/target")), targetFiles);
}

// A delete of what is not there and a new folder under a name that is taken fail, as on FTP;
// neither touches what is there.
TEST_F(SftpProviderTest, ChangesThatCannotBeMadeFail) {
  writeFile(folder + QStringLiteral("/taken/inside.txt"), "kept");
  writeFile(folder + QStringLiteral("/taken.txt"), "kept");
  giveToTestUser(folder);
  auto provider = connected();
  struct Refused {
    const char* what;
    RemoteOutcome outcome;
    QString says;
  };
  const QList<Refused> cases = {
      {"delete of a missing file", provider->remove(folder + QStringLiteral("/nothing here")),
       QStringLiteral("does not exist on the server")},
      {"new folder over a folder", provider->createDirectory(folder + QStringLiteral("/taken")),
       QStringLiteral("already exists on the server")},
      {"new folder over a file", provider->createDirectory(folder + QStringLiteral("/taken.txt")),
       QStringLiteral("already exists on the server")},
      {"new folder in a missing folder", provider->createDirectory(folder + QStringLiteral("/nothing here/inner")),
       QString()},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.outcome);
    EXPECT_TRUE(c.outcome->description().contains(c.says)) << c.outcome->description().toStdString();
  }
  EXPECT_EQ(filesUnder(folder), (QStringList{QStringLiteral("taken.txt"), QStringLiteral("taken/inside.txt")}));
}

// Folders made in one go (a directory sync's) are made and refused exactly as one at a time: the run
// goes on past a folder the server refuses, and each refusal says what it says of that folder alone.
TEST_F(SftpProviderTest, FoldersMadeTogetherAreMadeAndRefusedAsEachAloneWouldBe) {
  const QStringList sides = {QStringLiteral("alone"), QStringLiteral("together")};
  for (const QString& side : sides) {
    writeFile(folder + u'/' + side + QStringLiteral("/taken.txt"), "kept");
    QDir().mkpath(folder + u'/' + side + QStringLiteral("/there"));
  }
  giveToTestUser(folder);
  auto provider = connected();
  const QStringList names = {QStringLiteral("a"),         QStringLiteral("taken.txt"), QStringLiteral("a/b"),
                             QStringLiteral("missing/c"), QStringLiteral("there"),     QStringLiteral("line\nbreak"),
                             QStringLiteral("d e"),       QStringLiteral("d e/f")};
  QList<RemoteOutcome> alone;
  QStringList together;
  for (const QString& name : names) {
    alone << provider->createDirectory(folder + QStringLiteral("/alone/") + name);
    together << folder + QStringLiteral("/together/") + name;
  }
  const QList<RemoteOutcome> outcomes = provider->createDirectories(together);
  ASSERT_EQ(outcomes.size(), names.size());
  QStringList made;
  for (qsizetype i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    ASSERT_EQ(bool(outcomes[i]), bool(alone[i])) << (outcomes[i] ? outcomes[i] : alone[i])->description().toStdString();
    if (!outcomes[i]) {
      made << names[i];
      continue;
    }
    EXPECT_EQ(outcomes[i]->kind(), alone[i]->kind());
    EXPECT_EQ(outcomes[i]->description().replace(QStringLiteral("/together/"), QStringLiteral("/alone/")),
              alone[i]->description());
  }
  EXPECT_EQ(made,
            (QStringList{QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("d e"), QStringLiteral("d e/f")}));
  const auto folders = [&](const QString& side) {
    QStringList found;
    QDirIterator it(folder + u'/' + side, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(folder + u'/' + side).relativeFilePath(it.next());
    found.sort();
    return found;
  };
  EXPECT_EQ(folders(QStringLiteral("together")), folders(QStringLiteral("alone")));
  EXPECT_EQ(folders(QStringLiteral("together")),
            (QStringList{QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("d e"), QStringLiteral("d e/f"),
                         QStringLiteral("there")}));
}

// Accounts that may use SFTP and nothing else, as hosting providers set them up: one locked into a
// folder of its own by ForceCommand internal-sftp, one whose forced command runs sftp-server
// whatever the client asks (a shell command there "succeeds" and does nothing). Every change sftp
// itself can make works, an upload keeping its file's modification time; what needs a shell is not offered and says
// why; nothing passes for done that the server does not show.
TEST_F(SftpProviderTest, AnSftpOnlyAccountMakesEveryChangeSftpCanMake) {
  for (const QString& name : {QStringLiteral("sftp-jail"), QStringLiteral("sftp-command")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& only = testServer(name);
    ASSERT_TRUE(only.startError.isEmpty()) << only.startError.toStdString();
    const QString local = freshServerFolder(only, QStringLiteral("only"));
    const QString remote = serverPath(only, local);
    writeFile(local + QStringLiteral("/tree/a/deep.txt"), "x");
    writeFile(local + QStringLiteral("/file.txt"), "f");
    giveToTestUser(local);
    auto provider = connected(connectionTo(only, NetworkProtocol::sftp), kTestPassword);
    EXPECT_FALSE(provider->offers(RemoteOperation::copy));
    EXPECT_FALSE(provider->offers(RemoteOperation::search));
    EXPECT_TRUE(provider->offers(RemoteOperation::setPermissions));
    EXPECT_TRUE(provider->offers(RemoteOperation::createSymlink));

    // A walk over the tree (a sync, a folder copy) lists it through sftp, never an empty answer.
    const RemoteResult<RemoteListing> walked = provider->folderLister()->list(remote);
    ASSERT_TRUE(std::holds_alternative<RemoteListing>(walked))
        << std::get<RemoteFileProviderError>(walked).description().toStdString();
    EXPECT_EQ(sortedNames(std::get<RemoteListing>(walked).entries),
              (QStringList{QStringLiteral("file.txt"), QStringLiteral("tree")}));

    EXPECT_FALSE(provider->createDirectory(remote + QStringLiteral("/new folder")));
    EXPECT_TRUE(QFileInfo(local + QStringLiteral("/new folder")).isDir());
    const QString source = writeFile(privateHome() + QStringLiteral("/up.txt"), "up");
    ASSERT_TRUE(setModificationTime(source, 1609502400));
    EXPECT_FALSE(provider->upload(source, remote + QStringLiteral("/new folder/up.txt")));
    EXPECT_EQ(readBytes(local + QStringLiteral("/new folder/up.txt")), QByteArray("up"));
    // The time goes with the upload itself (sftp's put -p), with no shell to set it afterwards.
    EXPECT_EQ(modificationTime(local + QStringLiteral("/new folder/up.txt")), 1609502400);
    EXPECT_EQ(provider->modificationTimeNotice(), QString());
    EXPECT_FALSE(provider->rename(remote + QStringLiteral("/file.txt"), QStringLiteral("renamed.txt")));
    EXPECT_EQ(readBytes(local + QStringLiteral("/renamed.txt")), QByteArray("f"));
    EXPECT_FALSE(
        provider->move(remote + QStringLiteral("/renamed.txt"), remote + QStringLiteral("/new folder/moved.txt")));
    EXPECT_EQ(readBytes(local + QStringLiteral("/new folder/moved.txt")), QByteArray("f"));
    EXPECT_FALSE(provider->setPermissions(remote + QStringLiteral("/new folder/moved.txt"), QStringLiteral("0640")));
    EXPECT_EQ(QFileInfo(local + QStringLiteral("/new folder/moved.txt")).permissions() & 0x0777, 0x0640);
    EXPECT_FALSE(provider->createSymlink(QStringLiteral("tree"), remote + QStringLiteral("/link")));
    EXPECT_EQ(QFile::symLinkTarget(local + QStringLiteral("/link")), local + QStringLiteral("/tree"));
    EXPECT_FALSE(provider->remove(remote + QStringLiteral("/link")));
    EXPECT_FALSE(QFileInfo(local + QStringLiteral("/link")).isSymLink());
    EXPECT_FALSE(provider->remove(remote + QStringLiteral("/tree")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/tree")));

    const RemoteOutcome copied =
        provider->copy(remote + QStringLiteral("/new folder"), remote + QStringLiteral("/copy"));
    ASSERT_TRUE(copied) << "a copy reported done";
    EXPECT_TRUE(copied->description().contains(QStringLiteral("This server allows SFTP only")))
        << copied->description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/copy")));
    const RemoteResult<QList<RemoteEntry>> found = provider->search(remote, QStringLiteral("up"));
    ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(found)) << "a search answered";
    EXPECT_TRUE(
        std::get<RemoteFileProviderError>(found).description().contains(QStringLiteral("This server allows SFTP only")))
        << std::get<RemoteFileProviderError>(found).description().toStdString();
  }
}

TEST_F(SftpProviderTest, EachConnectionFailureSaysWhatWentWrong) {
  SFTPFileProvider wrong(connection(), knownHosts);
  RemoteOutcome outcome = wrong.connect(QStringLiteral("not the password"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::authFailed) << outcome->description().toStdString();
  EXPECT_FALSE(wrong.isConnected());
  EXPECT_FALSE(wrong.askpassPath().has_value());  // a failed connect leaves no script behind

  RemoteConnection refused = connection();
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    refused.port = probe.serverPort();
  }
  outcome = SFTPFileProvider(refused, knownHosts).connect(kTestPassword);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("refused the connection")))
      << outcome->description().toStdString();

  RemoteConnection unknown = connection();
  unknown.host = QStringLiteral("no-such-host.invalid");
  outcome = SFTPFileProvider(unknown, knownHosts).connect(kTestPassword);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("could not be found")))
      << outcome->description().toStdString();
}

// Korvale's file remembers another key for this server: of the kind the server shows, or only of a
// kind it no longer shows (the server is then asked for every kind, as the check asks first only
// for the kinds on record).
TEST_F(SftpProviderTest, AChangedHostKeyIsRefusedWithItsFingerprint) {
  QByteArray fingerprint;
  run(QStringLiteral("ssh-keygen"),
      {QStringLiteral("-l"), QStringLiteral("-f"), server->stateDir + QStringLiteral("/host_key.pub")}, &fingerprint);
  const QString expected = QString::fromUtf8(fingerprint.split(' ').value(1));
  ASSERT_TRUE(expected.startsWith(QStringLiteral("SHA256:")));
  struct Case {
    const char* label;
    QStringList keyOptions;
  };
  const Case cases[] = {
      {"another ED25519 key", {QStringLiteral("-t"), QStringLiteral("ed25519")}},
      {"an RSA key only", {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"), QStringLiteral("1024")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString other = privateHome() + QStringLiteral("/other");
    QFile::remove(other);
    QFile::remove(other + QStringLiteral(".pub"));
    ASSERT_EQ(run(QStringLiteral("ssh-keygen"),
                  QStringList{QStringLiteral("-q"), QStringLiteral("-N"), QString(), QStringLiteral("-f"), other} +
                      c.keyOptions),
              0);
    const QByteArray publicKey = readBytes(other + QStringLiteral(".pub")).split(' ').mid(0, 2).join(' ');
    writeFile(knownHosts, QStringLiteral("[127.0.0.1]:%1 ").arg(server->port).toUtf8() + publicKey + '\n');

    // The user is asked about the changed key, with both fingerprints; Trust is no way in.
    ScriptedTrust user({ServerTrustAnswer::trust});
    SFTPFileProvider provider(connection(), knownHosts);
    const RemoteOutcome outcome = provider.connect(kTestPassword);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("host key changed")))
        << outcome->description().toStdString();
    EXPECT_TRUE(outcome->description().contains(expected)) << expected.toStdString();
    EXPECT_FALSE(provider.isConnected());
    ASSERT_EQ(user.asked.size(), 1);
    EXPECT_EQ(user.asked[0].kind, ServerTrustQuestion::Kind::changedHostKey);
    EXPECT_EQ(user.asked[0].fingerprint, expected);
    EXPECT_EQ(user.asked[0].previousFingerprint, keyFingerprint(other + QStringLiteral(".pub")));
    EXPECT_EQ(readBytes(knownHosts), QStringLiteral("[127.0.0.1]:%1 ").arg(server->port).toUtf8() + publicKey + '\n');
  }
}

TEST(SftpHostKeyTrustTest, AKeyIsTrustedOnlyOnTheUsersWordAndAChangedOneOnlyAfterForgettingTheOld) {
  const TestServer& server = testServer(QStringLiteral("sftp-restarted"));
  ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
  const QString knownHosts = privateHome() + QStringLiteral("/trust/known_hosts");
  const RemoteConnection c = connectionTo(server, NetworkProtocol::sftp);
  const QString firstKey = keyFingerprint(server.stateDir + QStringLiteral("/host_key.pub"));
  ASSERT_TRUE(firstKey.startsWith(QStringLiteral("SHA256:")));

  {
    // A first connection asks, with the key's fingerprint; Cancel sends nothing and records nothing.
    ScriptedTrust user({ServerTrustAnswer::cancel, ServerTrustAnswer::cancel});
    SFTPFileProvider provider(c, knownHosts);
    const RemoteOutcome outcome = provider.connect(kTestPassword);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("not trusted"))) << outcome->description().toStdString();
    EXPECT_FALSE(provider.isConnected());
    ASSERT_EQ(user.asked.size(), 1);
    EXPECT_EQ(user.asked[0].kind, ServerTrustQuestion::Kind::newHostKey);
    EXPECT_EQ(user.asked[0].fingerprint, firstKey);
    EXPECT_EQ(user.asked[0].keyType, QStringLiteral("ED25519"));
    EXPECT_EQ(user.asked[0].port, server.port);
    EXPECT_FALSE(QFile::exists(knownHosts));

    // A run of the provider afterwards asks as a first connection again, and a second Cancel is
    // told as such: the key was never trusted, so nothing changed and nothing is intercepted.
    const RemoteResult<QList<RemoteEntry>> listed = provider.listDirectory(QStringLiteral("."));
    ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listed));
    const QString told = std::get<RemoteFileProviderError>(listed).description();
    EXPECT_TRUE(told.contains(QStringLiteral("not trusted"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("changed"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("intercept"))) << told.toStdString();
    ASSERT_EQ(user.asked.size(), 2);
    EXPECT_EQ(user.asked[1].kind, ServerTrustQuestion::Kind::newHostKey);
    EXPECT_FALSE(QFile::exists(knownHosts));
  }
  {
    // Trust records the key; the next connections ask nothing, also once the file is hashed
    // (as ssh writes it where HashKnownHosts is on).
    ScriptedTrust user({ServerTrustAnswer::trust});
    EXPECT_FALSE(SFTPFileProvider(c, knownHosts).connect(kTestPassword));
    EXPECT_EQ(user.asked.size(), 1);
    EXPECT_FALSE(SFTPFileProvider(c, knownHosts).connect(kTestPassword));
    ASSERT_EQ(run(QStringLiteral("ssh-keygen"), {QStringLiteral("-H"), QStringLiteral("-f"), knownHosts}), 0);
    EXPECT_FALSE(readBytes(knownHosts).contains("127.0.0.1"));
    EXPECT_FALSE(SFTPFileProvider(c, knownHosts).connect(kTestPassword));
    EXPECT_EQ(user.asked.size(), 1);
  }

  // The server gets a new key (reinstalled, or someone in between).
  ASSERT_EQ(restartTestServer(server.name), QString());
  const QString secondKey = keyFingerprint(server.stateDir + QStringLiteral("/host_key.pub"));
  ASSERT_NE(secondKey, firstKey);
  {
    // Refused, with both fingerprints; a Trust answer to a changed key is no way in.
    ScriptedTrust user({ServerTrustAnswer::trust});
    SFTPFileProvider provider(c, knownHosts);
    const RemoteOutcome outcome = provider.connect(kTestPassword);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("host key changed")));
    EXPECT_TRUE(outcome->description().contains(firstKey)) << outcome->description().toStdString();
    EXPECT_TRUE(outcome->description().contains(secondKey)) << outcome->description().toStdString();
    ASSERT_EQ(user.asked.size(), 1);
    EXPECT_EQ(user.asked[0].kind, ServerTrustQuestion::Kind::changedHostKey);
    EXPECT_EQ(user.asked[0].previousFingerprint, firstKey);
    EXPECT_EQ(user.asked[0].fingerprint, secondKey);
    EXPECT_FALSE(provider.isConnected());
  }
  {
    // Forgetting the old key brings the first connection's question; trusted, the new key is the
    // only one kept for the server.
    ScriptedTrust user({ServerTrustAnswer::forgetOldKey, ServerTrustAnswer::trust});
    EXPECT_FALSE(SFTPFileProvider(c, knownHosts).connect(kTestPassword));
    ASSERT_EQ(user.asked.size(), 2);
    EXPECT_EQ(user.asked[1].kind, ServerTrustQuestion::Kind::newHostKey);
    EXPECT_EQ(user.asked[1].fingerprint, secondKey);
    const QList<QByteArray> lines = readBytes(knownHosts).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].split(' ').value(2),
              readBytes(server.stateDir + QStringLiteral("/host_key.pub")).split(' ').value(1));
  }
}

// The server's key changes while the connection is open (the server reinstalled): the next run
// asks the question of a changed key, as connecting does, with "Forget Old Key…" among its
// answers; forgotten and trusted, the run goes on. Refused, the runs fail and ask no more.
TEST(SftpHostKeyTrustTest, AKeyThatChangesWhileConnectedAsksTheQuestionOfConnecting) {
  const TestServer& server = testServer(QStringLiteral("sftp-restarted"));
  ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
  const QString knownHosts = privateHome() + QStringLiteral("/changed/known_hosts");
  const QString local = freshServerFolder(server, QStringLiteral("changed"));
  writeFile(local + QStringLiteral("/kept.txt"), "k");
  giveToTestUser(local);
  const QString folder = serverPath(server, local);
  SFTPFileProvider provider(connectionTo(server, NetworkProtocol::sftp), knownHosts);
  ASSERT_FALSE(provider.connect(kTestPassword));
  const QString firstKey = keyFingerprint(server.stateDir + QStringLiteral("/host_key.pub"));

  ASSERT_EQ(restartTestServer(server.name), QString());
  const QString secondKey = keyFingerprint(server.stateDir + QStringLiteral("/host_key.pub"));
  {
    ScriptedTrust user({ServerTrustAnswer::forgetOldKey, ServerTrustAnswer::trust});
    EXPECT_EQ(sortedNames(listOrFail(provider, folder)), QStringList{QStringLiteral("kept.txt")});
    ASSERT_EQ(user.asked.size(), 2);
    EXPECT_EQ(user.asked[0].kind, ServerTrustQuestion::Kind::changedHostKey);
    EXPECT_EQ(user.asked[0].previousFingerprint, firstKey);
    EXPECT_EQ(user.asked[0].fingerprint, secondKey);
    EXPECT_EQ(user.asked[1].kind, ServerTrustQuestion::Kind::newHostKey);
    // Trusted once, the key serves every run after it.
    EXPECT_FALSE(provider.createDirectory(folder + QStringLiteral("/made")));
    EXPECT_EQ(user.asked.size(), 2);
  }

  ASSERT_EQ(restartTestServer(server.name), QString());
  {
    ScriptedTrust user({ServerTrustAnswer::cancel});
    RemoteResult<QList<RemoteEntry>> listed = provider.listDirectory(folder);
    ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listed));
    EXPECT_TRUE(std::get<RemoteFileProviderError>(listed).description().contains(QStringLiteral("host key changed")))
        << std::get<RemoteFileProviderError>(listed).description().toStdString();
    ASSERT_EQ(user.asked.size(), 1);
    EXPECT_EQ(user.asked[0].kind, ServerTrustQuestion::Kind::changedHostKey);
    // Refused: the next run fails the same way without asking again.
    EXPECT_TRUE(provider.createDirectory(folder + QStringLiteral("/other")));
    EXPECT_EQ(user.asked.size(), 1);
  }
}

// A folder the login may not read is a permission problem of that folder, never a refused login:
// the connection stays good for every other folder. On OpenSSH's SFTP service and another.
TEST_F(SftpProviderTest, AFolderTheLoginMayNotReadIsNoRefusedLogin) {
  for (const QString& name : {QStringLiteral("sftp"), QStringLiteral("sftp-gesftpserver")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("locked"));
    writeFile(local + QStringLiteral("/locked/secret.txt"), "s");
    writeFile(local + QStringLiteral("/open/readable.txt"), "r");
    giveToTestUser(local);
    ASSERT_TRUE(QFile::setPermissions(local + QStringLiteral("/locked"), QFileDevice::Permissions()));
    auto provider = connected(connectionTo(s, NetworkProtocol::sftp), kTestPassword);
    RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(serverPath(s, local + QStringLiteral("/locked")));
    ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listed));
    const RemoteFileProviderError& error = std::get<RemoteFileProviderError>(listed);
    EXPECT_EQ(error.kind(), RemoteFileProviderError::Kind::permissionDenied) << error.description().toStdString();
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Permission denied: ")))
        << error.description().toStdString();
    EXPECT_FALSE(error.description().contains(QStringLiteral("Authentication"))) << error.description().toStdString();
    EXPECT_EQ(sortedNames(listOrFail(*provider, serverPath(s, local + QStringLiteral("/open")))),
              QStringList{QStringLiteral("readable.txt")});
    QFile::setPermissions(local + QStringLiteral("/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
}

TEST_F(SftpProviderTest, OutsideTextCannotBecomeAnOptionOrACommand) {
  auto provider = connected();
  const RemoteOutcome outcome = provider->createDirectory(folder + QStringLiteral("/a\nb"));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("line break")));
  RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(folder + QStringLiteral("\"\nrm -rf /"));
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listed));
  for (const QString& host : {QStringLiteral("-oProxyCommand=touch /tmp/x"), QStringLiteral("a b")}) {
    RemoteConnection c = connection();
    c.host = host;
    const RemoteOutcome bad = SFTPFileProvider(c, knownHosts).connect(kTestPassword);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->description().contains(QStringLiteral("not valid")));
  }
  EXPECT_EQ(SFTPFileProvider::shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
  EXPECT_EQ(SFTPFileProvider::batchQuoted(QStringLiteral("a\"b\\c* d")), QStringLiteral("a\\\"b\\\\c\\*\\ d"));
}

TEST_F(SftpProviderTest, ThePasswordNeverShowsInAnyProcess) {
  writeFile(folder + QStringLiteral("/slow.bin"), patternBytes(8 * 1024 * 1024));
  giveToTestUser(folder);
  RemoteConnection c = connection();
  c.bandwidthLimitKBps = 4000;
  auto provider = connected(c, kTestPassword);
  std::atomic<bool> done{false};
  QThread* worker = QThread::create([&] {
    provider->download(folder + QStringLiteral("/slow.bin"), privateHome() + QStringLiteral("/slow.bin"));
    done = true;
  });
  worker->start();
  bool sawSftp = false;
  while (!done) {
    const QStringList showing = processesShowing(kTestPassword.toUtf8(), "/usr/bin/sftp", &sawSftp);
    EXPECT_TRUE(showing.isEmpty()) << showing.join(u'\n').toStdString();
    QThread::msleep(50);
  }
  worker->wait();
  delete worker;
  EXPECT_TRUE(sawSftp);
}

// No file under the private home or the runtime folder holds the password: while a transfer runs,
// after disconnect, and after the process that held the connection was killed.
TEST_F(SftpProviderTest, NoFileEverHoldsThePassword) {
  writeFile(folder + QStringLiteral("/slow.bin"), patternBytes(4 * 1024 * 1024));
  giveToTestUser(folder);
  RemoteConnection c = connection();
  c.bandwidthLimitKBps = 4000;
  auto provider = connected(c, kTestPassword);
  std::atomic<bool> done{false};
  QThread* worker = QThread::create([&] {
    provider->download(folder + QStringLiteral("/slow.bin"), privateHome() + QStringLiteral("/slow.bin"));
    done = true;
  });
  worker->start();
  int looks = 0;
  while (!done) {
    EXPECT_EQ(filesHoldingPassword(), QStringList());
    ++looks;
    QThread::msleep(100);
  }
  worker->wait();
  delete worker;
  EXPECT_GT(looks, 0);
  EXPECT_EQ(readBytes(privateHome() + QStringLiteral("/slow.bin")).size(), 4 * 1024 * 1024);
  provider->disconnect();
  EXPECT_EQ(filesHoldingPassword(), QStringList());
}

// Run by AKilledSessionLeavesNoPasswordNoToolAndNoPartialBehind: connects with the password and downloads slowly
// until it is killed.
TEST(SftpProviderChild, DISABLED_DownloadsSlowlyUntilKilled) {
  if (!isChildScenario()) GTEST_SKIP();
  TestServer server;
  server.name = QStringLiteral("sftp");
  server.port = qEnvironmentVariableIntValue("KORVALE_SCENARIO_PORT");
  RemoteConnection c = connectionTo(server, NetworkProtocol::sftp);
  c.bandwidthLimitKBps = 100;
  SFTPFileProvider provider(c, privateHome() + QStringLiteral("/korvale/known_hosts"));
  const RemoteOutcome outcome = provider.connect(kTestPassword);
  ASSERT_FALSE(outcome) << outcome->description().toStdString();
  tellParent(QStringLiteral("connected"));
  provider.download(qEnvironmentVariable("KORVALE_SCENARIO_FILE"), privateHome() + QStringLiteral("/slow.bin"));
}

TEST_F(SftpProviderTest, AKilledSessionLeavesNoPasswordNoToolAndNoPartialBehind) {
  writeFile(folder + QStringLiteral("/slow.bin"), patternBytes(4 * 1024 * 1024));
  giveToTestUser(folder);
  ChildScenario child(QStringLiteral("SftpProviderChild.DISABLED_DownloadsSlowlyUntilKilled"),
                      {{QStringLiteral("KORVALE_SCENARIO_PORT"), QString::number(server->port)},
                       {QStringLiteral("KORVALE_SCENARIO_FILE"), folder + QStringLiteral("/slow.bin")}});
  ASSERT_TRUE(child.waitForLine(QStringLiteral("connected"))) << child.output().toStdString();
  // Killed once the file is arriving: logged in, sftp and its ssh at work.
  QList<ProcessId> tools;
  ASSERT_TRUE(waitUntil(
      [&] {
        tools = child.descendants();
        const QStringList partials = filesIn(privateHome()).filter(QStringLiteral(".part"));
        return !partials.isEmpty() && QFileInfo(privateHome() + u'/' + partials[0]).size() > 0;
      },
      30000))
      << describe(tools).toStdString();
  EXPECT_TRUE(describe(tools).contains(QStringLiteral("sftp"))) << describe(tools).toStdString();
  EXPECT_EQ(filesHoldingPassword(), QStringList());
  child.killHard();
  const bool toolsEnded = waitUntil([&] { return stillRunning(tools).isEmpty(); }, 5000);
  const QString runningOn = describe(stillRunning(tools));
  killAll(tools);
  EXPECT_TRUE(toolsEnded) << "still running after the session's process was killed: " << runningOn.toStdString();
  EXPECT_EQ(filesHoldingPassword(), QStringList());
  // The next start: the dead session's socket and the download's partial file go.
  ASSERT_TRUE(cleanUpAsTheNextStartWould());
  EXPECT_EQ(QDir(RuntimeFolder::path()).entryList({AskpassServer::kSocketPrefix + u'*'}, QDir::System | QDir::Files),
            QStringList());
  EXPECT_EQ(filesIn(privateHome()).filter(QStringLiteral(".part")), QStringList());
}

// The longest name a file may have downloads too: its temporary name must fit beside it.
TEST_F(SftpProviderTest, NamesOfTheLongestLengthDownload) {
  for (const QString& name : {QString(255, u'n'), QString(85, QChar(0x20ac)), QString(127, QChar(0xe9)) + u'x'}) {
    ASSERT_EQ(name.toUtf8().size(), 255);
    writeFile(folder + u'/' + name, name.toUtf8());
    giveToTestUser(folder);
    const QString down = privateHome() + u'/' + name;
    const RemoteOutcome outcome = connected()->download(folder + u'/' + name, down, [](double) {});
    ASSERT_FALSE(outcome) << outcome->description().toStdString();
    EXPECT_EQ(readBytes(down), name.toUtf8());
    EXPECT_EQ(filesIn(privateHome()), QStringList{name});
    QFile::remove(down);
  }
}

// A server that goes away half-way through: that listing or that file fails with a clear message,
// nothing truncated is kept, and the next request works again.
TEST_F(SftpProviderTest, AServerThatDropsTheConnectionHalfWayFailsThatItemOnly) {
  const TestServer& cutting = testServer(QStringLiteral("sftp-cutting"));
  ASSERT_TRUE(cutting.startError.isEmpty()) << cutting.startError.toStdString();
  const QString local = freshServerFolder(cutting, QStringLiteral("drops"));
  // Far more than the server sends of one session before it stops.
  for (int i = 0; i < 1500; ++i)
    writeFile(local + QStringLiteral("/many/a rather long file name to make the listing large %1.txt").arg(i), "x");
  writeFile(local + QStringLiteral("/large.bin"), patternBytes(1024 * 1024));
  writeFile(local + QStringLiteral("/small.txt"), "small");
  giveToTestUser(local);
  auto provider = std::make_shared<SFTPFileProvider>(connectionTo(cutting, NetworkProtocol::sftp), knownHosts);
  ASSERT_FALSE(provider->connect(kTestPassword));

  RemoteResult<QList<RemoteEntry>> listing = provider->listDirectory(local + QStringLiteral("/many"));
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listing)) << "a listing cut short looked complete";
  const RemoteFileProviderError& listError = std::get<RemoteFileProviderError>(listing);
  EXPECT_EQ(listError.kind(), RemoteFileProviderError::Kind::connectionFailed);
  EXPECT_TRUE(listError.description().contains(QStringLiteral("connection to the server was lost")))
      << listError.description().toStdString();

  const QString kept = writeFile(privateHome() + QStringLiteral("/large.bin"), "old contents");
  QList<double> seen;
  const RemoteOutcome outcome =
      provider->download(local + QStringLiteral("/large.bin"), kept, [&](double f) { seen << f; });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::transferFailed);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("connection to the server was lost")))
      << outcome->description().toStdString();
  EXPECT_FALSE(seen.contains(1.0));
  EXPECT_EQ(readBytes(kept), QByteArray("old contents"));
  EXPECT_EQ(filesIn(privateHome()), QStringList{QStringLiteral("large.bin")});

  EXPECT_EQ(sortedNames(listOrFail(*provider, local)),
            (QStringList{QStringLiteral("large.bin"), QStringLiteral("many"), QStringLiteral("small.txt")}));
  const RemoteOutcome again =
      provider->download(local + QStringLiteral("/small.txt"), privateHome() + QStringLiteral("/small.txt"));
  ASSERT_FALSE(again) << again->description().toStdString();
  EXPECT_EQ(readBytes(privateHome() + QStringLiteral("/small.txt")), QByteArray("small"));

  // An upload the server stops taking: not done, the local file as it was, nothing of it kept on
  // the server under the name or beside it, and the message says so.
  const QByteArray data = patternBytes(1024 * 1024);
  const QString source = writeFile(privateHome() + QStringLiteral("/upload.bin"), data);
  QList<double> sent;
  const RemoteOutcome cut =
      provider->upload(source, local + QStringLiteral("/upload.bin"), [&](double f) { sent << f; });
  ASSERT_TRUE(cut) << "an upload cut short counted as done";
  EXPECT_EQ(cut->kind(), RemoteFileProviderError::Kind::transferFailed);
  EXPECT_TRUE(cut->description().contains(
      QStringLiteral("lost during the upload; \u201cupload.bin\u201d on the server was left as it was")))
      << cut->description().toStdString();
  EXPECT_FALSE(sent.contains(1.0));
  EXPECT_EQ(readBytes(source), data);
  EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/upload.bin")));
  EXPECT_FALSE(filesIn(local).join(u',').contains(QStringLiteral(".korvale-")))
      << filesIn(local).join(u',').toStdString();
  ASSERT_FALSE(provider->upload(privateHome() + QStringLiteral("/small.txt"), local + QStringLiteral("/again.txt")));
  EXPECT_EQ(readBytes(local + QStringLiteral("/again.txt")), QByteArray("small"));
}

// A server that keeps the connection (it answers ssh's keep-alives) but stops moving data half-way
// through a transfer: the transfer ends once nothing has moved for the stall limit, and says so;
// nothing cut short is kept, here or on the server. A slow transfer that keeps moving goes on.
TEST_F(SftpProviderTest, TransfersThatStallEndWithTheReason) {
  // FTP's rule: six times the connection's time-out, at least two minutes.
  for (const auto& [timeout, limit] : {std::pair{10.0, 120}, {30.0, 180}}) {
    RemoteConnection c = connection();
    c.connectTimeoutSeconds = timeout;
    EXPECT_EQ(SFTPFileProvider(c, knownHosts).stallLimit(), std::chrono::seconds(limit)) << timeout;
  }

  const TestServer& stalling = testServer(QStringLiteral("sftp-stalling"));
  ASSERT_TRUE(stalling.startError.isEmpty()) << stalling.startError.toStdString();
  const QString local = freshServerFolder(stalling, QStringLiteral("stalls"));
  writeFile(local + QStringLiteral("/large.bin"), patternBytes(4 * 1024 * 1024));
  writeFile(local + QStringLiteral("/kept.bin"), "the server's own");
  giveToTestUser(local);
  auto provider = std::make_shared<SFTPFileProvider>(connectionTo(stalling, NetworkProtocol::sftp), knownHosts);
  provider->setStallLimit(std::chrono::seconds(2));
  ASSERT_FALSE(provider->connect(kTestPassword));
  const QString kept = writeFile(privateHome() + QStringLiteral("/large.bin"), "old contents");
  // More than the server's session and the connection hold on their way.
  const QString source = writeFile(privateHome() + QStringLiteral("/upload.bin"), patternBytes(16 * 1024 * 1024));
  struct Case {
    const char* what;
    std::function<RemoteOutcome(const std::atomic<bool>*)> run;
    QString reason;
  };
  const Case cases[] = {
      {"download",
       [&](const std::atomic<bool>* cancel) {
         return provider->download(local + QStringLiteral("/large.bin"), kept, {}, cancel);
       },
       QStringLiteral("Transfer failed: The server stopped sending data: nothing arrived for 2 seconds, so the "
                      "download was stopped.")},
      {"upload",
       [&](const std::atomic<bool>* cancel) {
         return provider->upload(source, local + QStringLiteral("/kept.bin"), {}, cancel);
       },
       QStringLiteral("Transfer failed: The server stopped taking data: nothing was sent for 2 seconds, so the "
                      "upload was stopped.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> cancel{false};
    std::future<RemoteOutcome> running = std::async(std::launch::async, [&] { return c.run(&cancel); });
    // Far more than the limit: a transfer that waits on is ended by the test, and fails it.
    const bool ended = running.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    cancel = true;
    const RemoteOutcome outcome = running.get();
    EXPECT_TRUE(ended) << "the stalled transfer went on waiting";
    ASSERT_TRUE(outcome) << "a stalled transfer counted as done";
    EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::transferFailed);
    EXPECT_EQ(outcome->description(), c.reason);
  }
  EXPECT_EQ(readBytes(kept), QByteArray("old contents"));
  EXPECT_EQ(filesIn(privateHome()), (QStringList{QStringLiteral("large.bin"), QStringLiteral("upload.bin")}));
  EXPECT_EQ(readBytes(local + QStringLiteral("/kept.bin")), QByteArray("the server's own"));
  EXPECT_EQ(filesIn(local), (QStringList{QStringLiteral("kept.bin"), QStringLiteral("large.bin")}));

  // Slow but moving, both ways, for longer than the limit: never taken for a stall. The limit is
  // three seconds and each way takes five, so that sftp's start on a loaded machine fits in it.
  RemoteConnection slow = connection();
  slow.bandwidthLimitKBps = 128;
  auto paced = connected(slow, kTestPassword);
  paced->setStallLimit(std::chrono::seconds(3));
  const QByteArray data = patternBytes(640 * 1024);
  writeFile(folder + QStringLiteral("/slow.bin"), data);
  giveToTestUser(folder);
  const QString fetched = privateHome() + QStringLiteral("/slow.bin");
  const RemoteOutcome down = paced->download(folder + QStringLiteral("/slow.bin"), fetched);
  ASSERT_FALSE(down) << down->description().toStdString();
  EXPECT_EQ(readBytes(fetched), data);
  const RemoteOutcome up = paced->upload(fetched, folder + QStringLiteral("/slow copy.bin"));
  ASSERT_FALSE(up) << up->description().toStdString();
  EXPECT_EQ(readBytes(folder + QStringLiteral("/slow copy.bin")), data);
}

// A listing, a walk's listing or a command on a server that stops answering ends as a transfer
// does, once nothing has come for the stall limit, and says why: the pane never shows "Loading…"
// for ever, nor does a transfer wait for ever on the listing it starts with.
TEST_F(SftpProviderTest, ListingsThatStallEndWithTheReason) {
  const TestServer& stalling = testServer(QStringLiteral("sftp-stalling"));
  ASSERT_TRUE(stalling.startError.isEmpty()) << stalling.startError.toStdString();
  const QString local = freshServerFolder(stalling, QStringLiteral("stalled-listing"));
  // More than the server's session passes before it stalls.
  for (int i = 0; i < 3000; ++i)
    writeFile(local + QStringLiteral("/a file with a name long enough to fill the listing %1.txt").arg(i), {});
  giveToTestUser(local);
  auto provider = std::make_shared<SFTPFileProvider>(connectionTo(stalling, NetworkProtocol::sftp), knownHosts);
  provider->setStallLimit(std::chrono::seconds(2));
  ASSERT_FALSE(provider->connect(kTestPassword));
  const QString stalled = serverPath(stalling, local);
  struct Case {
    const char* what;
    std::function<std::optional<RemoteFileProviderError>()> run;
  };
  const auto failureOf = [](const RemoteResult<RemoteListing>& listed) -> std::optional<RemoteFileProviderError> {
    if (const auto* error = std::get_if<RemoteFileProviderError>(&listed)) return *error;
    return std::nullopt;
  };
  const Case cases[] = {
      {"a listing", [&] { return failureOf(provider->listDirectoryWithNotice(stalled)); }},
      {"a walk's listing", [&] { return failureOf(SftpFolderLister(*provider, false).list(stalled)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::future<std::optional<RemoteFileProviderError>> running = std::async(std::launch::async, c.run);
    const bool ended = running.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // A run that waits on is let go by ending the server's sessions, and fails the test.
    if (!ended) stopTestServer(stalling.name);
    const std::optional<RemoteFileProviderError> failure = running.get();
    if (!ended) {
      ASSERT_EQ(restartTestServer(stalling.name), QString());
    }
    EXPECT_TRUE(ended) << "the stalled listing went on waiting";
    ASSERT_TRUE(failure) << "a stalled listing counted as whole";
    EXPECT_EQ(failure->description(),
              QStringLiteral("Connection failed: The server stopped answering: nothing came from it for 2 seconds, "
                             "so Korvale stopped waiting."));
  }
}

// A server whose SFTP service hangs when two channels of the one connection are busy at once (a
// stand-in, tests/servers/sftp-parallel-hang): an upload and the pane's listing beside it both end
// with the reason once nothing has come for the stall limit. From then on the connection's runs
// take turns, and the same two go through.
TEST(SftpParallelRunsTest, RunsThatHangSideBySideEndWithTheReasonAndThenTakeTurns) {
  const TestServer& server = testServer(QStringLiteral("sftp-hangs-in-parallel"));
  ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
  const QString local = freshServerFolder(server, QStringLiteral("parallel"));
  writeFile(local + QStringLiteral("/listed.txt"), "listed");
  giveToTestUser(local);
  const QString folder = serverPath(server, local);
  RemoteConnection c = connectionTo(server, NetworkProtocol::sftp);
  c.bandwidthLimitKBps = 1000;  // two seconds for the file: the listing comes while it goes up
  auto provider = std::make_shared<SFTPFileProvider>(c, privateHome() + QStringLiteral("/parallel/known_hosts"));
  provider->setStallLimit(std::chrono::seconds(2));
  ASSERT_FALSE(provider->connect(kTestPassword));
  const QString source = writeFile(privateHome() + QStringLiteral("/big.bin"), patternBytes(2 * 1024 * 1024));
  const auto pieceOnServer = [&] {
    for (const QString& name : filesIn(local))
      if (name.startsWith(QLatin1String(".big.bin.korvale-")) && QFileInfo(local + u'/' + name).size() > 0) return true;
    return false;
  };

  for (const bool takingTurns : {false, true}) {
    SCOPED_TRACE(takingTurns ? "taking turns" : "side by side");
    EXPECT_EQ(provider->runGate().takesTurns(), takingTurns);
    std::future<RemoteOutcome> upload =
        std::async(std::launch::async, [&] { return provider->upload(source, folder + QStringLiteral("/big.bin")); });
    ASSERT_TRUE(waitUntil(pieceOnServer, 60000)) << "the upload never started";
    std::future<RemoteResult<QList<RemoteEntry>>> listing =
        std::async(std::launch::async, [&] { return provider->listDirectory(folder); });
    const bool ended = upload.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                       listing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Runs that wait on are let go by ending the server's sessions, and fail the test.
    if (!ended) stopTestServer(server.name);
    const RemoteOutcome uploaded = upload.get();
    const RemoteResult<QList<RemoteEntry>> listed = listing.get();
    ASSERT_TRUE(ended) << "the hung runs went on waiting";
    if (!takingTurns) {
      ASSERT_TRUE(uploaded) << "a hung upload counted as done";
      EXPECT_EQ(uploaded->description(),
                QStringLiteral("Transfer failed: The server stopped taking data: nothing was sent for 2 seconds, so "
                               "the upload was stopped."));
      ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listed)) << "a hung listing counted as whole";
      EXPECT_EQ(std::get<RemoteFileProviderError>(listed).description(),
                QStringLiteral("Connection failed: The server stopped answering: nothing came from it for 2 seconds, "
                               "so Korvale stopped waiting."));
    } else {
      EXPECT_FALSE(uploaded) << uploaded->description().toStdString();
      ASSERT_TRUE(std::holds_alternative<QList<RemoteEntry>>(listed))
          << std::get<RemoteFileProviderError>(listed).description().toStdString();
      EXPECT_TRUE(sortedNames(std::get<QList<RemoteEntry>>(listed)).contains(QStringLiteral("listed.txt")));
      EXPECT_EQ(readBytes(local + QStringLiteral("/big.bin")), readBytes(source));
    }
  }
}

TEST_F(SftpProviderTest, AFullLocalDiskFailsTheDownloadAndKeepsTheOldFile) {
  SmallDisk disk(256 * 1024);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  writeFile(folder + QStringLiteral("/large.bin"), patternBytes(1024 * 1024));
  giveToTestUser(folder);
  const QString kept = writeFile(disk.path() + QStringLiteral("/large.bin"), "old contents");
  const RemoteOutcome outcome = connected()->download(folder + QStringLiteral("/large.bin"), kept, [](double) {});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::transferFailed);
  EXPECT_TRUE(outcome->description().contains(QStringLiteral("disk is full"))) << outcome->description().toStdString();
  EXPECT_EQ(readBytes(kept), QByteArray("old contents"));
  EXPECT_EQ(filesIn(disk.path()), QStringList{QStringLiteral("large.bin")});
}

TEST_F(SftpProviderTest, TransfersKeepModificationTimesButNotModes) {
  const qint64 serverTime = 1615000007;  // 2021-03-06, with seconds
  const qint64 localTime = 1577000003;
  writeFile(folder + QStringLiteral("/tool"), "#!/bin/sh\n");
  writeFile(folder + QStringLiteral("/script.sh"), "#!/bin/sh\necho old\n");
  giveToTestUser(folder);  // before chmod: a change of owner clears set-id bits
  ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/tool")).constData(), 04755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/script.sh")).constData(), 0755), 0);
  ASSERT_TRUE(setModificationTime(folder + QStringLiteral("/tool"), serverTime));
  auto provider = connected();

  // A download gets the server's time, and the mode any new file gets with the execute bits it
  // had: never a set-id bit.
  const QString down = privateHome() + QStringLiteral("/tool");
  ASSERT_FALSE(provider->download(folder + QStringLiteral("/tool"), down));
  EXPECT_EQ(modificationTime(down), serverTime);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(down).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755 & ~mask);

  // An upload gives the server file the local time; a file it replaces keeps its own mode.
  const QString up = writeFile(privateHome() + QStringLiteral("/edited.sh"), "#!/bin/sh\necho new\n");
  ASSERT_EQ(::chmod(QFile::encodeName(up).constData(), 0600), 0);
  ASSERT_TRUE(setModificationTime(up, localTime));
  for (const QString& target : {QStringLiteral("script.sh"), QStringLiteral("new file.sh")}) {
    ASSERT_FALSE(provider->upload(up, folder + u'/' + target)) << target.toStdString();
    EXPECT_EQ(modificationTime(folder + u'/' + target), localTime) << target.toStdString();
  }
  ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/script.sh")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(readBytes(folder + QStringLiteral("/script.sh")), QByteArray("#!/bin/sh\necho new\n"));
  EXPECT_EQ(provider->modificationTimeNotice(), QString());
}

// A walk over a tree asks one find over ssh for the whole of it, and the folders inside are answered
// from that: they must be what folder-by-folder listings give, with exact times.
TEST_F(SftpProviderTest, ATreeListingAgreesWithFolderListings) {
  writeFile(folder + QStringLiteral("/top.txt"), "12345");
  writeFile(folder + QStringLiteral("/sub dir/it's \"quoted\" $HOME.txt"), "1");
  writeFile(folder + QStringLiteral("/sub dir/-dash"), "12");
  writeFile(folder + QStringLiteral("/sub dir/.hidden"), "123");
  writeFile(folder + QStringLiteral("/sub dir/deeper/\u00fcber \u20ac.txt"), "1234");
  QDir().mkpath(folder + QStringLiteral("/empty"));
  QFile::link(QStringLiteral("top.txt"), folder + QStringLiteral("/link"));
  giveToTestUser(folder);
  ASSERT_TRUE(setModificationTime(folder + QStringLiteral("/top.txt"), 1615000007));
  auto provider = connected();

  const std::optional<QHash<QString, RemoteListing>> tree = provider->listTree(folder + u'/');
  ASSERT_TRUE(tree);
  QStringList folders = tree->keys();
  folders.sort();
  EXPECT_EQ(folders, (QStringList{folder, folder + QStringLiteral("/empty"), folder + QStringLiteral("/sub dir"),
                                  folder + QStringLiteral("/sub dir/deeper")}));
  for (const QString& path : folders) {
    SCOPED_TRACE(path.toStdString());
    QList<RemoteEntry> listed = listOrFail(*provider, path);
    EXPECT_EQ(tree->value(path).leftOut, 0);
    QList<RemoteEntry> found = tree->value(path).entries;
    EXPECT_EQ(sortedNames(found), sortedNames(listed));
    for (const RemoteEntry& f : found) {
      for (const RemoteEntry& l : listed) {
        if (l.name != f.name) continue;
        EXPECT_EQ(f.remotePath, l.remotePath);
        EXPECT_EQ(f.isDirectory, l.isDirectory);
        EXPECT_EQ(f.isSymlink, l.isSymlink);
        EXPECT_EQ(f.permissions, l.permissions);
        if (!l.isDirectory) {
          EXPECT_EQ(f.size, l.size) << f.name.toStdString();
        }
        EXPECT_EQ(f.dateModifiedResolution, 0);
      }
    }
  }
  // Names that are not UTF-8, or hold a line break or a carriage return, cannot be sent back: they
  // are no entries, and are counted, by the tree's find as by the sftp session's listing. A tab can
  // be sent, and "report\r" is not "report".
  {
    const QString odd = folder + QStringLiteral("/empty");
    const FileNamedInBytes latin1(odd, "caf\xe9.txt");
    const FileNamedInBytes newline(odd, "two\nlines");
    const FileNamedInBytes carriageReturn(odd, "report\r");
    const FileNamedInBytes plain(odd, "report");
    const FileNamedInBytes tab(odd, "tab\there");
    writeFile(odd + QStringLiteral("/folder\nname/inside.txt"), "inside");
    giveToTestUser(odd);
    const auto oddTree = provider->listTree(odd);
    ASSERT_TRUE(oddTree);
    SftpFolderLister oddSession(*provider, false);
    const RemoteResult<RemoteListing> sessionListed = oddSession.list(odd);
    ASSERT_TRUE(std::holds_alternative<RemoteListing>(sessionListed));
    for (const RemoteListing& listed : {oddTree->value(odd), std::get<RemoteListing>(sessionListed)}) {
      EXPECT_EQ(sortedNames(listed.entries), (QStringList{"report", "tab\there"}));
      EXPECT_EQ(listed.leftOut, 4);
    }
    QDir(odd + QStringLiteral("/folder\nname")).removeRecursively();
  }
  const QList<RemoteEntry> top = tree->value(folder).entries;
  for (const RemoteEntry& e : top) {
    if (e.name == QLatin1String("top.txt")) {
      EXPECT_EQ(e.dateModified->toSecsSinceEpoch(), 1615000007);
    }
  }

  // The walk's lister answers from the tree; through the sftp session alone it lists the same.
  std::unique_ptr<RemoteFolderLister> lister = provider->folderLister();
  SftpFolderLister session(*provider, false);
  for (const QString& path : folders) {
    const auto fromTree = lister->list(path);
    const auto fromSession = session.list(path);
    ASSERT_TRUE(std::holds_alternative<RemoteListing>(fromTree));
    ASSERT_TRUE(std::holds_alternative<RemoteListing>(fromSession));
    EXPECT_EQ(sortedNames(std::get<RemoteListing>(fromTree).entries),
              sortedNames(std::get<RemoteListing>(fromSession).entries));
  }
  // A folder that is gone: the session says so, and the next listing still works.
  const auto gone = session.list(folder + QStringLiteral("/no such folder"));
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(gone));
  EXPECT_EQ(std::get<RemoteFileProviderError>(gone).kind(), RemoteFileProviderError::Kind::pathNotFound)
      << std::get<RemoteFileProviderError>(gone).description().toStdString();
  EXPECT_TRUE(std::holds_alternative<RemoteListing>(session.list(folder)));
}

// A server that goes away in the middle of a listing of the sftp session: an error, never a shorter list.
TEST_F(SftpProviderTest, ASessionCutShortInAListingFailsIt) {
  const TestServer& cutting = testServer(QStringLiteral("sftp-cutting"));
  ASSERT_TRUE(cutting.startError.isEmpty()) << cutting.startError.toStdString();
  const QString long_ = freshServerFolder(cutting, QStringLiteral("long"));
  for (int i = 0; i < 2000; ++i) writeFile(long_ + QStringLiteral("/a rather long entry name %1.txt").arg(i));
  giveToTestUser(long_);
  auto provider = std::make_shared<SFTPFileProvider>(connectionTo(cutting, NetworkProtocol::sftp), knownHosts);
  ASSERT_FALSE(provider->connect(kTestPassword));
  SftpFolderLister session(*provider, false);
  const auto cut = session.list(long_);
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(cut));
  EXPECT_EQ(std::get<RemoteFileProviderError>(cut).kind(), RemoteFileProviderError::Kind::connectionFailed)
      << std::get<RemoteFileProviderError>(cut).description().toStdString();
}
