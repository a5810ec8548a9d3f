// A large body from a file goes out through CloudBodySender; these requests are all over a MiB, so
// CloudHttp::send hands them to it.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslConfiguration>
#include <QTcpServer>
#include <atomic>

#include "FakeCloudServer.h"
#include "cloud/CloudBodySender.h"
#include "cloud/CloudHttp.h"

using namespace korvale;
using namespace korvale::test;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A file of `size` bytes (byte i is i % 253), measured as an upload measures it.
CloudBodyFile patternFile(const QString& path, qint64 size) {
  QByteArray period(253 * 4096, Qt::Uninitialized);
  for (qsizetype i = 0; i < period.size(); ++i) period[i] = static_cast<char>(i % 253);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  for (qint64 left = size; left > 0; left -= period.size())
    file.write(period.constData(), std::min(left, qint64(period.size())));
  file.close();
  const auto measured = CloudBodyFile::measure(path);
  EXPECT_TRUE(measured);
  return CloudBodyFile{path, 0, -1, measured->first, measured->second};
}

QString digestOfFile(const QString& path) {
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  hash.addData(&file);
  return QString::fromLatin1(hash.result().toHex());
}

void append(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write(bytes);
}

struct Sent {
  CloudResponse response;
  int completions = 0;
  qint64 sentAtEnd = 0;  // the body bytes the socket had taken when the request ended
};

class CloudBodySenderTest : public ::testing::Test {
 protected:
  void SetUp() override { server.reset(); }

  // Sends a PUT of the file; `during` runs on this thread once the body bytes taken pass `after`.
  Sent send(const QString& path, const CloudBodyFile& body, qint64 after = -1,
            const std::function<void(CloudAbortHandle&)>& during = {}, const QString& base = {}) {
    CloudRequest request;
    request.method = "PUT";
    request.url = QUrl((base.isEmpty() ? server.base() : base) + path);
    request.setBearer(QStringLiteral("token"));
    request.bodyFile = body;
    request.timeoutMs = timeoutMs;
    request.abortHandle = CloudAbortHandle::make();
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    request.uploadProgress = [sent](qint64 bytes, qint64) { *sent = bytes; };
    auto completions = std::make_shared<std::atomic<int>>(0);
    auto sentAtEnd = std::make_shared<std::atomic<qint64>>(0);
    Answer<CloudResponse> answer;
    CloudHttp::shared().send(request, [&answer, completions, sent, sentAtEnd](CloudResponse response) {
      *sentAtEnd = sent->load();
      ++*completions;
      answer.set(std::move(response));
    });
    if (during) {
      EXPECT_TRUE(waitUntil([&] { return *sent > after || answer.count() > 0; }, 20000));
      during(*request.abortHandle);
    }
    EXPECT_TRUE(answer.wait(60000));
    waitUntil([] { return false; }, 200);  // room for a wrongly repeated completion
    return Sent{answer.get(), completions->load(), sentAtEnd->load()};
  }

  // The one logged request to `path`, once the server has read all it will get of it.
  QJsonObject logged(const QString& path) {
    EXPECT_TRUE(waitUntil([&] { return !server.requestsTo(path).isEmpty(); }, 20000)) << path.toStdString();
    const QJsonArray requests = server.requestsTo(path);
    return requests.isEmpty() ? QJsonObject() : requests[0].toObject();
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  const QString folder = privateHome();
  // A request that stalls fails well within the wait of send().
  int timeoutMs = 15000;
};

// The fake cloud server over TLS, with a certificate of its own for 127.0.0.1 that no authority
// signed; `trust()` makes the default configuration trust it until the server goes.
struct TlsCloudServer {
  explicit TlsCloudServer(const QString& folder) : cert(folder + "/tls-cert.pem"), key(folder + "/tls-key.pem") {
    EXPECT_EQ(run(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    process.setStandardErrorFile(QProcess::nullDevice());  // each refused handshake is reported there
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVALE_FAKE_CLOUD_SERVER), "--tls", cert, key});
    EXPECT_TRUE(process.waitForStarted());
    while (!process.canReadLine())
      if (!process.waitForReadyRead(10000)) break;
    base = "https://127.0.0.1:" + QString::fromLatin1(process.readLine().trimmed().mid(5));
  }
  ~TlsCloudServer() {
    QSslConfiguration::setDefaultConfiguration(before);
    process.closeWriteChannel();
    process.waitForFinished(5000);
  }
  QByteArray control(const QStringList& args) {
    QByteArray output;
    EXPECT_EQ(run(QStringLiteral("curl"), QStringList{"-s", "--cacert", cert} + args, &output), 0);
    return output;
  }
  void script(const QByteArray& rules) { control({"-X", "POST", base + "/_control/script", "-d", rules}); }
  QJsonArray log() { return QJsonDocument::fromJson(control({base + "/_control/log"})).array(); }
  void trust() {
    QSslConfiguration trusting = before;
    EXPECT_TRUE(trusting.addCaCertificates(cert));
    QSslConfiguration::setDefaultConfiguration(trusting);
  }

  const QString cert;
  const QString key;
  const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
  QProcess process;
  QString base;
};

}  // namespace

// The answers the sender must read while it sends, and the ends a body may meet: each request ends
// once, and bytes stop going out as soon as the request is over.
TEST_F(CloudBodySenderTest, AnswersAndEndsMidBody) {
  struct Case {
    const char* name;
    QJsonObject rule;
    qint64 size;
    int status;             // the answer taken; 0: the request fails
    const char* failure;    // the start of the failure's text
    bool wholeBodyArrives;  // the server's log holds every byte
    qint64 after = -1;      // with `during`: act once this many body bytes are taken
    std::function<void(CloudAbortHandle&, const QString&)> during = {};
  };
  const auto abort = [](CloudAbortHandle& handle, const QString&) { handle.abort(); };
  const auto grow = [](CloudAbortHandle&, const QString& path) { append(path, "more"); };
  const Case cases[] = {
      {"refused before the body",
       QJsonObject{{"answer_after", 0},
                   {"status", 401},
                   {"read_rate", 4 * kMiB},
                   {"json", QJsonObject{{"error", "invalid_token"}}}},
       64 * kMiB, 401, nullptr, false},
      {"refused mid-body",
       QJsonObject{{"answer_after", 2 * kMiB},
                   {"status", 413},
                   {"read_rate", 4 * kMiB},
                   {"json", QJsonObject{{"error", "too large"}}}},
       64 * kMiB, 413, nullptr, false},
      {"connection closed mid-body", QJsonObject{{"status", 200}, {"drop_request_after", 2 * kMiB}}, 32 * kMiB, 0,
       "The connection to the server failed: ", false},
      {"chunked answer", QJsonObject{{"status", 201}, {"chunked", true}, {"json", QJsonObject{{"id", "new-item"}}}},
       3 * kMiB, 201, nullptr, true},
      {"aborted mid-body", QJsonObject{{"status", 200}, {"read_rate", 4 * kMiB}}, 64 * kMiB, 0,
       "The transfer was stopped.", false, 4 * kMiB, abort},
      {"file grows mid-body", QJsonObject{{"status", 200}, {"read_rate", 4 * kMiB}}, 64 * kMiB, 0,
       "The file changed while it was being uploaded.", false, 4 * kMiB, grow},
      // Every byte was read and is on its way when the file changes: still not the version measured.
      // The server takes two seconds to read what the sockets hold, the change comes at once.
      {"file grows after its last byte was read", QJsonObject{{"status", 200}, {"read_rate", kMiB}}, 2 * kMiB, 0,
       "The file changed while it was being uploaded.", true, 2 * kMiB - 1, grow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    QJsonObject rule = c.rule;
    rule["method"] = "PUT";
    rule["path"] = "/body";
    server.script(rule);
    const QString path = folder + "/body.bin";
    const CloudBodyFile body = patternFile(path, c.size);
    const QString digest = digestOfFile(path);
    const Sent sent = send(
        QStringLiteral("/body"), body, c.after,
        c.during ? std::function<void(CloudAbortHandle&)>([&](CloudAbortHandle& handle) { c.during(handle, path); })
                 : std::function<void(CloudAbortHandle&)>());
    EXPECT_EQ(sent.completions, 1);
    if (c.status) {
      EXPECT_FALSE(sent.response.transportError) << sent.response.transportError->message.toStdString();
      EXPECT_EQ(sent.response.status, c.status);
      EXPECT_EQ(QJsonDocument::fromJson(sent.response.body).object(), c.rule["json"].toObject());
    } else {
      const QString failure = sent.response.transportError ? sent.response.transportError->message : QString();
      EXPECT_TRUE(failure.startsWith(QString::fromUtf8(c.failure))) << "failed with: " << failure.toStdString();
      EXPECT_EQ(sent.response.aborted, QString::fromUtf8(c.failure) == "The transfer was stopped.");
    }
    const QJsonObject request = logged(QStringLiteral("/body"));
    const qint64 arrived = request["body_size"].toInteger();
    if (c.wholeBodyArrives) {
      EXPECT_EQ(arrived, c.size);
      EXPECT_EQ(request["body_sha256"].toString(), digest);
    } else {
      // Nothing went out after the request ended: the server has at most what the socket had taken.
      EXPECT_LT(arrived, c.size);
      EXPECT_LE(arrived, sent.sentAtEnd);
    }
    EXPECT_EQ(request["headers"].toObject()["Authorization"].toString(), "Bearer token");
    EXPECT_EQ(request["headers"].toObject()["Content-Length"].toString().toLongLong(), c.size);
    QFile::remove(path);
  }
}

// An answer's framing line that never ends (here the first chunk's size) is refused once it is
// longer than any line of HTTP, rather than held in memory for as long as the server sends it.
TEST_F(CloudBodySenderTest, AnAnswerLineThatNeverEndsIsRefused) {
  server.script(QJsonObject{{"method", "PUT"}, {"path", "/endless"}, {"status", 200}, {"endless_chunk_line", true}});
  const QString path = folder + "/endless.bin";
  const CloudBodyFile body = patternFile(path, 2 * kMiB);
  const Sent sent = send(QStringLiteral("/endless"), body);
  EXPECT_EQ(sent.completions, 1);
  const QString failure = sent.response.transportError ? sent.response.transportError->message : QString();
  EXPECT_EQ(failure.toStdString(), "The connection to the server failed: Data corrupted");
  // The server could write what the two ends' socket buffers hold, not its 64 MiB.
  QJsonObject request;
  EXPECT_TRUE(waitUntil([&] {
    request = logged(QStringLiteral("/endless"));
    return request.contains("answer_sent");
  }));
  EXPECT_LT(request["answer_sent"].toInteger(), 32 * kMiB);
  QFile::remove(path);
}

// A proxy set for the application is never bypassed: the request goes through it as the network
// manager sends it (here the fake server itself is the proxy of a name that does not resolve).
TEST_F(CloudBodySenderTest, AnApplicationProxyIsNeverBypassed) {
  server.script(rule("PUT", "/proxied", 200, QJsonObject{{"id", "p"}}));
  const QString path = folder + "/proxied.bin";
  const CloudBodyFile body = patternFile(path, 2 * kMiB);
  const QUrl base(server.base());
  const QNetworkProxy before = QNetworkProxy::applicationProxy();
  QNetworkProxy::setApplicationProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, base.host(), static_cast<quint16>(base.port())));
  const Sent sent = send(QStringLiteral("/proxied"), body, -1, {}, QStringLiteral("http://cloud.invalid"));
  QNetworkProxy::setApplicationProxy(before);
  EXPECT_FALSE(sent.response.transportError) << sent.response.transportError->message.toStdString();
  EXPECT_EQ(sent.response.status, 200);
  EXPECT_EQ(logged(QStringLiteral("/proxied"))["body_size"].toInteger(), 2 * kMiB);
}

// An interim answer (100 Continue) that arrives in two reads while the body goes out, the socket
// having sent all it held in between: the body goes on once the interim answer has ended, rather
// than waiting until the request times out.
TEST_F(CloudBodySenderTest, AnInterimAnswerSplitOverTwoReadsLetsTheBodyGoOn) {
  QJsonObject interim = rule("PUT", "/interim", 201, QJsonObject{{"id", "i"}});
  interim["interim_split_after"] = 2 * kMiB;
  server.script(interim);
  const QString path = folder + "/interim.bin";
  const CloudBodyFile body = patternFile(path, 16 * kMiB);
  const QString digest = digestOfFile(path);
  timeoutMs = 5000;
  const Sent sent = send(QStringLiteral("/interim"), body);
  EXPECT_EQ(sent.completions, 1);
  EXPECT_FALSE(sent.response.transportError) << sent.response.transportError->message.toStdString();
  EXPECT_EQ(sent.response.status, 201);
  const QJsonObject request = logged(QStringLiteral("/interim"));
  EXPECT_EQ(request["body_size"].toInteger(), 16 * kMiB);
  EXPECT_EQ(request["body_sha256"].toString(), digest);
}

// Over TLS the sender checks the server exactly as the network manager does (the default
// configuration, the certificate against the host), and its failures read as the manager's.
TEST_F(CloudBodySenderTest, ServersAreVerifiedAndFailuresWordedAsByTheNetworkManager) {
  TlsCloudServer tls(folder);
  ASSERT_FALSE(tls.base.endsWith(':'));
  tls.script(R"({"rules":[{"method":"PUT","path":"/secure","status":200,"json":{"id":"s"}}]})");
  QString closedBase;
  {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    closedBase = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
  }

  const CloudBodyFile large = patternFile(folder + "/large.bin", 2 * kMiB);
  const CloudBodyFile small = patternFile(folder + "/small.bin", 1000);
  struct Case {
    const char* name;
    QString base;
    const char* failure;
  };
  const Case cases[] = {
      {"a certificate no authority signed", tls.base, "The connection to the server failed: SSL handshake failed: "},
      {"nobody listening", closedBase, "The connection to the server failed: Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sent bySender = send(QStringLiteral("/secure"), large, -1, {}, c.base);
    const Sent byManager = send(QStringLiteral("/secure"), small, -1, {}, c.base);
    EXPECT_EQ(bySender.completions, 1);
    ASSERT_TRUE(bySender.response.transportError);
    ASSERT_TRUE(byManager.response.transportError);
    EXPECT_TRUE(bySender.response.transportError->message.startsWith(QString::fromUtf8(c.failure)))
        << bySender.response.transportError->message.toStdString();
    EXPECT_EQ(bySender.response.transportError->message, byManager.response.transportError->message);
  }
  EXPECT_EQ(tls.log(), QJsonArray());

  // Once the system trusts the certificate, the body goes through whole.
  tls.trust();
  const Sent trusted = send(QStringLiteral("/secure"), large, -1, {}, tls.base);
  EXPECT_EQ(trusted.completions, 1);
  EXPECT_FALSE(trusted.response.transportError) << trusted.response.transportError->message.toStdString();
  EXPECT_EQ(trusted.response.status, 200);
  const QJsonArray logged = tls.log();
  ASSERT_EQ(logged.size(), 1);
  EXPECT_EQ(logged[0].toObject()["body_size"].toInteger(), 2 * kMiB);
  EXPECT_EQ(logged[0].toObject()["body_sha256"].toString(), digestOfFile(large.path));
}

// Over TLS the body is read from the file as the encrypted bytes leave, not as fast as the socket
// encrypts them: the file is not held in memory ahead of a slow link, and a request whose bytes keep
// going out is not taken for one that stalled.
TEST_F(CloudBodySenderTest, OverTlsTheBodyKeepsPaceWithTheLink) {
  TlsCloudServer tls(folder);
  ASSERT_FALSE(tls.base.endsWith(':'));
  // 24 MiB read at 4 MiB/s: six seconds, with never a pause of more than a few milliseconds.
  tls.script(R"({"rules":[{"method":"PUT","path":"/slow","status":200,"read_rate":4194304,"json":{"id":"s"}}]})");
  tls.trust();
  const CloudBodyFile body = patternFile(folder + "/slow.bin", 24 * kMiB);
  timeoutMs = 2500;
  const Sent sent = send(QStringLiteral("/slow"), body, -1, {}, tls.base);
  EXPECT_EQ(sent.completions, 1);
  EXPECT_FALSE(sent.response.transportError) << sent.response.transportError->message.toStdString();
  EXPECT_EQ(sent.response.status, 200);
  const QJsonArray logged = tls.log();
  ASSERT_EQ(logged.size(), 1);
  EXPECT_EQ(logged[0].toObject()["body_size"].toInteger(), 24 * kMiB);
  EXPECT_EQ(logged[0].toObject()["body_sha256"].toString(), digestOfFile(body.path));
}
