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
  } dropboxCases[] = {
      {"/Work/2024", "/Work/2024/report.pdf"}, {"root", "/report.pdf"}, {"", "/report.pdf"}, {"id:abc", "/report.pdf"}};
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
