#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <atomic>

#include "FakeCloudServer.h"
#include "cloud/CloudHttp.h"
#include "support/DelayedWrites.h"

using namespace korvale;
using namespace korvale::test;

namespace {

// The bytes the fake server's "body_size" answers are made of: byte i is i % 251.
QByteArray servedPattern(qint64 from, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>((from + i) % 251);
  return bytes;
}

QString digestOf(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct StreamOutcome {
  CloudResponse response;
  int completions = 0;
};

// Sends and waits for the one completion; a second completion would be counted too.
StreamOutcome sendAndWait(CloudRequest request, int waitMs = 20000) {
  auto count = std::make_shared<std::atomic<int>>(0);
  Answer<CloudResponse> answer;
  CloudHttp::shared().send(std::move(request), [&answer, count](CloudResponse r) {
    ++*count;
    answer.set(std::move(r));
  });
  StreamOutcome outcome;
  EXPECT_TRUE(answer.wait(waitMs));
  outcome.response = answer.get();
  waitUntil([] { return false; }, 100);  // room for a wrongly repeated completion to arrive
  outcome.completions = *count;
  return outcome;
}

class CloudHttpStreamingTest : public ::testing::Test {
 protected:
  void SetUp() override { server.reset(); }
  CloudRequest put(const QString& path) {
    CloudRequest request;
    request.method = "PUT";
    request.url = QUrl(server.base() + path);
    return request;
  }
  CloudRequest get(const QString& path, const QString& into) {
    CloudRequest request;
    request.url = QUrl(server.base() + path);
    request.downloadPath = into;
    return request;
  }
  FakeCloudServer& server = FakeCloudServer::shared();
  const QString folder = privateHome();
};

}  // namespace

TEST_F(CloudHttpStreamingTest, BodiesStreamFromTheirFileOrItsRangeWithProgress) {
  const QByteArray bytes = servedPattern(0, 3 * 1024 * 1024 + 17);
  const QString local = writeFile(folder + "/big.bin", bytes);
  server.script(rule("PUT", "/up", 200, QJsonObject{{"id", "x"}}));
  struct Case {
    qint64 offset, length;
  } cases[] = {{0, -1}, {1024 * 1024, 1024 * 1024 + 1}, {bytes.size() - 5, 5}, {bytes.size(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    server.reset();
    server.script(rule("PUT", "/up", 200, QJsonObject{{"id", "x"}}));
    CloudRequest request = put("/up");
    request.bodyFile = CloudBodyFile{local, c.offset, c.length, bytes.size(), std::nullopt};
    auto lastSent = std::make_shared<std::atomic<qint64>>(-1);
    request.uploadProgress = [lastSent](qint64 sent, qint64) { *lastSent = sent; };
    const StreamOutcome outcome = sendAndWait(request);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.response.status, 200);
    const QByteArray expected = c.length < 0 ? bytes.mid(c.offset) : bytes.mid(c.offset, c.length);
    const QJsonObject logged = server.requestsTo("/up")[0].toObject();
    EXPECT_EQ(logged["body_size"].toInteger(), expected.size());
    EXPECT_EQ(logged["body_sha256"].toString(), digestOf(expected));
    EXPECT_EQ(logged["headers"].toObject()["Content-Length"].toString().toLongLong(), expected.size());
    if (!expected.isEmpty()) {
      EXPECT_EQ(*lastSent, expected.size());
    }
  }
  // A range beyond the file, or a file that is not the size measured, is never sent.
  for (const CloudBodyFile& bad : {CloudBodyFile{local, bytes.size() - 5, 6, std::nullopt, std::nullopt},
                                   CloudBodyFile{local, 0, -1, bytes.size() + 1, std::nullopt},
                                   CloudBodyFile{folder + "/missing.bin", 0, -1, std::nullopt, std::nullopt}}) {
    server.reset();
    CloudRequest request = put("/up");
    request.bodyFile = bad;
    const StreamOutcome outcome = sendAndWait(request);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.response.transportError);
    EXPECT_TRUE(server.log().isEmpty());
  }
}

TEST_F(CloudHttpStreamingTest, AnAbortStopsTheBytesAndEndsTheRequestOnce) {
  const QByteArray bytes = servedPattern(0, 8 * 1024 * 1024);
  const QString local = writeFile(folder + "/slow.bin", bytes);
  server.script(QJsonObject{{"method", "PUT"}, {"path", "/slow"}, {"status", 200}, {"read_rate", 2 * 1024 * 1024}});
  CloudRequest request = put("/slow");
  request.bodyFile = CloudBodyFile{local, 0, -1, bytes.size(), std::nullopt};
  request.abortHandle = CloudAbortHandle::make();
  auto sent = std::make_shared<std::atomic<qint64>>(0);
  request.uploadProgress = [sent](qint64 s, qint64) { *sent = s; };
  auto handle = request.abortHandle;
  auto count = std::make_shared<std::atomic<int>>(0);
  Answer<CloudResponse> answer;
  CloudHttp::shared().send(request, [&answer, count](CloudResponse r) {
    ++*count;
    answer.set(std::move(r));
  });
  ASSERT_TRUE(waitUntil([&] { return *sent > 0; }, 10000));
  handle->abort();
  ASSERT_TRUE(answer.wait());
  EXPECT_TRUE(answer.get().aborted);
  EXPECT_TRUE(answer.get().transportError);
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(*count, 1);
  // The server records the request once its connection has closed.
  ASSERT_TRUE(waitUntil([&] { return !server.requestsTo("/slow").isEmpty(); }, 10000));
  EXPECT_LT(server.requestsTo("/slow")[0].toObject()["body_size"].toInteger(), bytes.size());

  // Aborted before it is sent: nothing reaches the server, and the completion still comes once.
  server.reset();
  CloudRequest early = put("/slow");
  early.abortHandle = CloudAbortHandle::make();
  early.abortHandle->abort();
  const StreamOutcome outcome = sendAndWait(early);
  EXPECT_EQ(outcome.completions, 1);
  EXPECT_TRUE(outcome.response.aborted);
  EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(CloudHttpStreamingTest, AFileThatChangesWhileItIsSentFailsTheUpload) {
  const QByteArray bytes = servedPattern(0, 6 * 1024 * 1024);
  const QString local = writeFile(folder + "/growing.bin", bytes);
  server.script(QJsonObject{{"method", "PUT"}, {"path", "/grow"}, {"status", 200}, {"read_rate", 2 * 1024 * 1024}});
  const auto measured = CloudBodyFile::measure(local);
  ASSERT_TRUE(measured);
  CloudRequest request = put("/grow");
  request.bodyFile = CloudBodyFile{local, 0, -1, measured->first, measured->second};
  auto sent = std::make_shared<std::atomic<qint64>>(0);
  request.uploadProgress = [sent](qint64 s, qint64) { *sent = s; };
  Answer<CloudResponse> answer;
  CloudHttp::shared().send(request, [&answer](CloudResponse r) { answer.set(std::move(r)); });
  ASSERT_TRUE(waitUntil([&] { return *sent > 0; }, 10000));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("more");
  file.close();
  ASSERT_TRUE(answer.wait(20000));
  ASSERT_TRUE(answer.get().transportError);
  EXPECT_EQ(answer.get().transportError->message, "The file changed while it was being uploaded.");
}

TEST_F(CloudHttpStreamingTest, DownloadsGoToTheirFileOnlyWhenAnsweredWith2xx) {
  const qint64 size = 2 * 1024 * 1024 + 3;
  struct Case {
    const char* name;
    QJsonObject rule;
    int status;
    bool fileWritten;
  };
  const Case cases[] = {
      {"with length", QJsonObject{{"body_size", size}}, 200, true},
      {"without length", QJsonObject{{"body_size", size}, {"no_length", true}}, 200, true},
      {"error answer", QJsonObject{{"status", 403}, {"json", QJsonObject{{"error", "denied"}}}}, 403, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    QJsonObject rule = c.rule;
    rule["method"] = "GET";
    rule["path"] = "/file";
    server.script(rule);
    const QString into = folder + "/download-" + c.name;
    QFile::remove(into);
    const StreamOutcome outcome = sendAndWait(get("/file", into));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.response.transportError);
    EXPECT_EQ(outcome.response.status, c.status);
    EXPECT_EQ(QFile::exists(into), c.fileWritten);
    if (c.fileWritten) {
      EXPECT_EQ(fileBytes(into), servedPattern(0, size));
      struct stat st;
      ASSERT_EQ(::stat(QFile::encodeName(into).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
      EXPECT_EQ(outcome.response.body, R"({"error": "denied"})");
    }
  }
}

TEST_F(CloudHttpStreamingTest, ABrokenDownloadResumesWithARange) {
  const qint64 size = 3 * 1024 * 1024;
  const QString into = folder + "/resumed.bin";
  QFile::remove(into);
  server.script(QJsonObject{
      {"method", "GET"}, {"path", "/r"}, {"body_size", size}, {"drop_after", 1000000}, {"ranges", true}, {"times", 1}});
  CloudRequest first = get("/r", into);
  first.keepPartialDownload = true;
  const StreamOutcome broken = sendAndWait(first);
  ASSERT_TRUE(broken.response.transportError);
  const qint64 kept = QFileInfo(into).size();
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept, 1000000);

  server.script(QJsonObject{{"method", "GET"}, {"path", "/r"}, {"body_size", size}, {"ranges", true}});
  CloudRequest rest = get("/r", into);
  rest.resumeFrom = kept;
  auto last = std::make_shared<std::atomic<qint64>>(0);
  rest.downloadProgress = [last](qint64 received, qint64 total) {
    if (total == 3 * 1024 * 1024) *last = received;
  };
  const StreamOutcome resumed = sendAndWait(rest);
  EXPECT_EQ(resumed.response.status, 206);
  EXPECT_EQ(server.requestsTo("/r").last().toObject()["headers"].toObject()["Range"].toString(),
            QString("bytes=%1-").arg(kept));
  EXPECT_EQ(fileBytes(into), servedPattern(0, size));
  EXPECT_EQ(*last, size);

  // A server that ignores the range sends the whole file, which replaces what was there.
  server.reset();
  server.script(QJsonObject{{"method", "GET"}, {"path", "/r"}, {"body_size", size}});
  CloudRequest ignored = get("/r", into);
  ignored.resumeFrom = 1000;
  EXPECT_EQ(sendAndWait(ignored).response.status, 200);
  EXPECT_EQ(fileBytes(into), servedPattern(0, size));
}

TEST_F(CloudHttpStreamingTest, WhatTheDownloadPathHeldBeforeIsCutToTheAnswer) {
  const qint64 size = 2 * 1024 * 1024;
  const qint64 kept = 1024 * 1024;
  struct Case {
    const char* name;
    QByteArray before;
    qint64 resumeFrom;
    int status;
  };
  const Case cases[] = {
      {"an empty file", QByteArray(), 0, 200},
      {"a longer file, whole answer", QByteArray(size + 5000, 'j'), 0, 200},
      {"a shorter file, whole answer", QByteArray(1000, 'j'), 0, 200},
      {"longer than the bytes kept, resumed", servedPattern(0, kept) + QByteArray(3 * kept, 'j'), kept, 206},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script(QJsonObject{{"method", "GET"}, {"path", "/cut"}, {"body_size", size}, {"ranges", true}});
    const QString into = writeFile(folder + "/cut-" + c.name, c.before);
    CloudRequest request = get("/cut", into);
    request.resumeFrom = c.resumeFrom;
    const StreamOutcome outcome = sendAndWait(request);
    EXPECT_EQ(outcome.response.status, c.status);
    EXPECT_EQ(outcome.response.fileBytes, size);
    EXPECT_EQ(fileBytes(into), servedPattern(0, size));
  }
}

// A finished download is not pushed to the disk when its file closes: the system writes it back
// in its own time, and the file can be opened (or removed) at once.
TEST_F(CloudHttpStreamingTest, AFinishedDownloadIsLeftToTheSystemsWriteback) {
  if (!DelayedWrites::supported(folder)) GTEST_SKIP() << "this file system writes new bytes out at once";
  const qint64 size = 4 * 1024 * 1024;
  for (const bool existedEmpty : {false, true}) {
    SCOPED_TRACE(existedEmpty ? "an empty file there before" : "a new file");
    server.reset();
    server.script(QJsonObject{{"method", "GET"}, {"path", "/big"}, {"body_size", size}});
    const QString into = folder + (existedEmpty ? "/writeback-empty.bin" : "/writeback-new.bin");
    QFile::remove(into);
    if (existedEmpty) writeFile(into);
    // Asked in the completion itself, before anything else could write the file out; the witness,
    // written before, tells a file pushed out by the client from the system's own writeback.
    const DelayedWrites::Witness witness(folder);
    Answer<bool> pending;
    CloudHttp::shared().send(get("/big", into), [&pending, &witness, into](CloudResponse response) {
      pending.set(response.status == 200 && (DelayedWrites::allPending(into) || !witness.stillPending()));
    });
    ASSERT_TRUE(pending.wait(20000));
    EXPECT_TRUE(pending.get()) << "the download was pushed to the disk while an older write still waits";
    EXPECT_EQ(fileBytes(into), servedPattern(0, size));
  }
}
