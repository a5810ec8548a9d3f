// What a failed transfer tells the user: a sentence that names the cause, then the tool's or the
// server's own words as the detail; never a progress-meter row, never a bare tool line, never
// nothing.
#include <gtest/gtest.h>

#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "support/TestPrinters.h"

using namespace korvale;

namespace {

using Kind = RemoteFileProviderError::Kind;

RemoteConnection connectionFor(NetworkProtocol protocol) {
  RemoteConnection c;
  c.protocol = protocol;
  c.host = QStringLiteral("files.example");
  c.port = protocol == NetworkProtocol::sftp ? 22 : 21;
  c.username = QStringLiteral("ann");
  return c;
}

struct MessageCase {
  const char* what;
  bool sftp;
  int exitStatus;  // curl's; unused for sftp
  QString said;    // the tool's standard error
  Kind kind;
  QString starts;  // the sentence the message starts with
  QString detail;  // the tool's or server's words that follow it ("" when none must)
  QString never;   // what must not be in it
};

}  // namespace

TEST(TransferFailureMessagesTest, EveryFailureNamesItsCauseWithTheToolsWordsAsDetail) {
  const QString meter = QStringLiteral(
      "  % Total    % Received % Xferd  Average Speed   Time    Time     Time  Current\r\n"
      "                                 Dload  Upload   Total   Spent    Left  Speed\r\n"
      "\r  3 1024M    0     0    3 32.0M      0  10.1M  0:01:41  0:00:03  0:01:38 10.1M");
  const std::vector<MessageCase> cases = {
      {"a full server disk: 451 while storing", false, 55,
       QStringLiteral("> STOR /up/a.bin\r\n< 150 Ok to send data.\r\n< 451 Failure writing to local file.\r\n") +
           meter + QStringLiteral("\ncurl: (55) Send failure: Connection reset by peer\n"),
       Kind::transferFailed, QStringLiteral("The server could not store the file: its disk may be full."),
       QStringLiteral("451 Failure writing to local file."), QStringLiteral("lost")},
      {"a server that says it has no room", false, 25,
       QStringLiteral(
           "< 552 Requested file action aborted. Exceeded storage allocation.\ncurl: (25) Failed FTP upload: "
           "552\n"),
       Kind::transferFailed, QStringLiteral("The server could not store the file: its disk may be full."),
       QStringLiteral("552 Requested file action aborted"), QString()},
      {"an upload the server refuses", false, 25, QStringLiteral("curl: (25) Failed FTP upload: 553\n"),
       Kind::transferFailed, QStringLiteral("The server refused to take the file."),
       QStringLiteral("curl: (25) Failed FTP upload: 553"), QString()},
      {"a killed curl, its meter last", false, -1, meter, Kind::transferFailed,
       QStringLiteral("The transfer stopped before it ended: the curl program that carried it was ended."), QString(),
       QStringLiteral("10.1M")},
      {"a connection cut, only the meter said", false, 56, meter, Kind::transferFailed,
       QStringLiteral("The connection to the server was lost before the server finished."), QString(),
       QStringLiteral("Dload")},
      {"a code without words of its own", false, 92, QStringLiteral("curl: (92) HTTP/2 stream 1 was not closed\n"),
       Kind::transferFailed, QStringLiteral("The transfer failed (curl ended with status 92)."),
       QStringLiteral("curl: (92) HTTP/2 stream 1 was not closed"), QString()},
      {"a server that is not there", false, 7, QStringLiteral("curl: (7) Failed to connect to files.example\n"),
       Kind::serverUnreachable, QStringLiteral("The server files.example refused the connection on port 21."),
       QStringLiteral("curl: (7) Failed to connect"), QString()},
      {"sftp: a file the server will not open", true, 1,
       QStringLiteral("remote open(\"/srv/locked.txt\"): Permission denied"), Kind::transferFailed,
       QStringLiteral("The server refused access (permission denied)."),
       QStringLiteral("remote open(\"/srv/locked.txt\"): Permission denied"), QString()},
      {"sftp: a file that is not there", true, 1, QStringLiteral("File \"/srv/gone.txt\" not found."),
       Kind::transferFailed, QStringLiteral("The file or folder does not exist on the server."),
       QStringLiteral("File \"/srv/gone.txt\" not found."), QString()},
      {"sftp: a full server disk", true, 1, QStringLiteral("Couldn't write to remote file \"/srv/a.bin\": Failure"),
       Kind::transferFailed, QStringLiteral("The server could not write the file: its disk may be full."),
       QStringLiteral("Couldn't write to remote file"), QString()},
      {"sftp: a server that says only Failure", true, 1, QStringLiteral("Couldn't rename file: Failure"),
       Kind::transferFailed, QStringLiteral("The server refused the transfer."),
       QStringLiteral("Couldn't rename file: Failure"), QString()},
      {"sftp: the connection cut", true, 1, QStringLiteral("client_loop: send disconnect: Broken pipe"),
       Kind::transferFailed, QStringLiteral("The connection to the server was lost before the server finished."),
       QStringLiteral("client_loop: send disconnect: Broken pipe"), QString()},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RemoteFileProviderError error =
        c.sftp ? SFTPFileProvider(connectionFor(NetworkProtocol::sftp), QStringLiteral("/nonexistent/known_hosts"))
                     .sshError(c.said, Kind::transferFailed)
               : curlError(c.exitStatus, c.said, connectionFor(NetworkProtocol::ftp), Kind::transferFailed);
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_TRUE(error.detail().startsWith(c.starts)) << error.detail().toStdString();
    if (!c.detail.isEmpty()) {
      EXPECT_TRUE(error.detail().contains(QStringLiteral("(") + c.detail)) << error.detail().toStdString();
    }
    if (!c.never.isEmpty()) {
      EXPECT_FALSE(error.detail().contains(c.never)) << error.detail().toStdString();
    }
  }
}
