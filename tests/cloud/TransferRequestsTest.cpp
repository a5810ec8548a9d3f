#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include "FakeCloudServer.h"
#include "cloud/CloudTransferRequests.h"
#include "cloud/KeychainManager.h"
#include "platform/TempFolder.h"

using namespace korvale;
using namespace korvale::test;

namespace {

QByteArray header(const CloudRequest& request, const QByteArray& name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return {};
}

}  // namespace

TEST(TransferRequestsTest, UploadsGoWhereEachServiceWantsThem) {
  SignedInAccount dropbox(CloudProvider::dropbox);
  SignedInAccount onedrive(CloudProvider::oneDrive);
  const QString local = writeFile(privateHome() + "/report.pdf", "PDF");
  struct Case {
    QString remoteID;
    QString path;
  } dropboxCases[] = {{"/Work/2024", "/Work/2024/report.pdf"}, {"root", "/report.pdf"}, {"", "/report.pdf"}};
  for (const Case& c : dropboxCases) {
    const auto [request, body] =
        CloudTransferRequests::buildUploadRequest({"dropbox", dropbox.id, c.remoteID, "report.pdf", local});
    ASSERT_TRUE(request);
    EXPECT_EQ(body, local);
    const QJsonObject arg = QJsonDocument::fromJson(header(*request, "Dropbox-API-Arg")).object();
    EXPECT_EQ(arg, (QJsonObject{{"path", c.path}, {"mode", "add"}, {"autorename", true}})) << c.remoteID.toStdString();
    EXPECT_EQ(request->url.path(), "/2/files/upload");
  }
  const auto [root, rootBody] =
      CloudTransferRequests::buildUploadRequest({"onedrive", onedrive.id, "root", "Q1 report.pdf", local});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->method, "PUT");
  EXPECT_EQ(root->url.path(QUrl::FullyEncoded), "/v1.0/me/drive/root:/Q1%20report.pdf:/content");
  const auto [inFolder, folderBody] =
      CloudTransferRequests::buildUploadRequest({"onedrive", onedrive.id, "ABC!123", "notes.txt", local});
  EXPECT_EQ(inFolder->url.path(QUrl::FullyEncoded), "/v1.0/me/drive/items/ABC!123:/notes.txt:/content");
  EXPECT_EQ(header(*inFolder, "Authorization"), "Bearer access-1");

  // The test service uploads nothing; an account without a token gets no request.
  const auto [mock, mockBody] = CloudTransferRequests::buildUploadRequest({"mockcloud", "user", "root", "x", local});
  EXPECT_FALSE(mock);
  EXPECT_EQ(mockBody, local);
  EXPECT_FALSE(CloudTransferRequests::buildUploadRequest({"dropbox", "someone-else", "root", "x", local}).first);
  EXPECT_FALSE(CloudTransferRequests::buildDownloadRequest({"google", dropbox.id, "x", {}, {}}));
  // A folder known only by its id cannot be placed without asking the service (prepareUpload).
  EXPECT_FALSE(CloudTransferRequests::buildUploadRequest({"dropbox", dropbox.id, "id:abc", "x", local}).first);
  // Names that cannot be one file name at the service get no request.
  for (const QString& name :
       {QString("a/b"), QString(".."), QString("a") + QChar(0) + "b", QString(300, 'n'), QString()})
    EXPECT_FALSE(CloudTransferRequests::buildUploadRequest({"onedrive", onedrive.id, "root", name, local}).first);
}

// Every folder a pane lists on Dropbox is known by its "id:"; an upload into one goes into that
// folder, found through its path, or fails, and never lands in the top folder instead.
TEST(TransferRequestsTest, ADropboxUploadIntoAFolderKnownByItsIdGoesThere) {
  SignedInAccount dropbox(CloudProvider::dropbox);
  auto& server = FakeCloudServer::shared();
  server.reset();
  const QString local = writeFile(privateHome() + "/report.pdf", "PDF");
  server.script({rule("POST", "/2/files/get_metadata", 200, QJsonObject{{"path_lower", "/work/q3"}}),
                 rule("POST", "/2/files/get_metadata", 409, QJsonObject{{"error_summary", "path/not_found/"}})});
  Answer<CloudTransferRequests::CloudUploadPreparation> found;
  CloudTransferRequests::prepareUpload({"dropbox", dropbox.id, "id:Q3", "report.pdf", local},
                                       [&](auto r) { found.set(std::move(r)); });
  const auto preparation = found.get();
  const auto* prepared = std::get_if<CloudTransferRequests::CloudUploadRequest>(&preparation);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(QJsonDocument::fromJson(header(prepared->request, "Dropbox-API-Arg")).object()["path"].toString(),
            "/work/q3/report.pdf");
  EXPECT_EQ(prepared->bodyPath, local);
  EXPECT_EQ(
      QJsonDocument::fromJson(server.requestsTo("/2/files/get_metadata")[0].toObject()["body"].toString().toUtf8())
          .object()["path"]
          .toString(),
      "id:Q3");

  server.reset();
  server.script(rule("POST", "/2/files/get_metadata", 409, QJsonObject{{"error_summary", "path/not_found/"}}));
  Answer<CloudTransferRequests::CloudUploadPreparation> missing;
  CloudTransferRequests::prepareUpload({"dropbox", dropbox.id, "id:GONE", "report.pdf", local},
                                       [&](auto r) { missing.set(std::move(r)); });
  ASSERT_TRUE(std::holds_alternative<Error>(missing.get()));
  EXPECT_EQ(std::get<Error>(missing.get()).message, "The destination folder could not be found on Dropbox.");

  // The other services and the top folder need no lookup.
  Answer<CloudTransferRequests::CloudUploadPreparation> top;
  CloudTransferRequests::prepareUpload({"dropbox", dropbox.id, "root", "report.pdf", local},
                                       [&](auto r) { top.set(std::move(r)); });
  ASSERT_TRUE(std::holds_alternative<CloudTransferRequests::CloudUploadRequest>(top.get()));
  EXPECT_EQ(server.requestsTo("/2/files/get_metadata").size(), 1);
}

TEST(TransferRequestsTest, AGoogleDriveUploadIsAMultipartFileThatTheServerReceives) {
  SignedInAccount google(CloudProvider::googleDrive);
  auto& server = FakeCloudServer::shared();
  server.reset();
  server.script(rule("POST", "/upload/drive/v3/files", 200, QJsonObject{{"id", "new"}}));
  const QString local = writeFile(privateHome() + "/empty.bin", "");
  const auto [request, body] =
      CloudTransferRequests::buildUploadRequest({"gdrive", google.id, "root", "empty.bin", local});
  ASSERT_TRUE(request && body);
  EXPECT_TRUE(body->startsWith(*TempFolder::path() + "/korvale_upload_"));
  EXPECT_EQ(QFile(*body).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  const QByteArray boundary = header(*request, "Content-Type").mid(QByteArray("multipart/related; boundary=").size());
  EXPECT_TRUE(boundary.startsWith("Boundary-"));
  QFile file(*body);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.endsWith("Content-Type: application/octet-stream\r\n\r\n\r\n--" + boundary + "--\r\n"));
  EXPECT_TRUE(bytes.contains(R"({"name":"empty.bin","parents":["root"]})"));

  CloudRequest send = *request;
  send.body = bytes;
  Answer<CloudResponse> answer;
  CloudHttp::shared().send(send, [&](CloudResponse r) { answer.set(r); });
  EXPECT_EQ(answer.get().status, 200);
  EXPECT_EQ(server.requestsTo("/upload/drive/v3/files")[0].toObject()["query"].toString(), "uploadType=multipart");
  QFile::remove(*body);

  const auto download = CloudTransferRequests::buildDownloadRequest({"dropbox", google.id, "b.txt", {}, {}});
  EXPECT_FALSE(download);  // that account has no Dropbox token
  SignedInAccount dropbox(CloudProvider::dropbox);
  EXPECT_EQ(
      header(*CloudTransferRequests::buildDownloadRequest({"dropbox", dropbox.id, "b.txt", {}, {}}), "Dropbox-API-Arg"),
      R"({"path":"/b.txt"})");
  EXPECT_EQ(
      header(*CloudTransferRequests::buildDownloadRequest({"dropbox", dropbox.id, "id:X", {}, {}}), "Dropbox-API-Arg"),
      R"({"path":"id:X"})");
}
