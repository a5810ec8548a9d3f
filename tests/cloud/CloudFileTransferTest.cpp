#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "FakeCloudServer.h"
#include "cloud/CloudFileTransfer.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/OneDriveProvider.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// The listed items of a folder of the stateful fake drive, by name.
QHash<QString, FileItemPtr> listed(StorageProvider& drive, const Url& folder) {
  Answer<StorageProvider::ListResult> answer;
  drive.listFolder(folder, [&](StorageProvider::ListResult result) { answer.set(std::move(result)); });
  const StorageProvider::ListResult result = answer.get();
  QHash<QString, FileItemPtr> byName;
  if (const auto* items = std::get_if<FileItemList>(&result))
    for (const FileItemPtr& item : *items) byName.insert(item->name, item);
  return byName;
}

QString uploadOver(const FileItemPtr& item, const Url& folder, const QString& localPath) {
  Answer<CloudServices::UploadResult> answer;
  CloudFileTransfer::upload(localPath, folder, item->name, item->url, {},
                            [&](CloudServices::UploadResult result) { answer.set(std::move(result)); });
  if (!answer.wait(30000)) return u"no answer"_s;
  const CloudServices::UploadResult result = answer.get();
  const Error* error = std::get_if<Error>(&result);
  return error ? error->message : QString();
}

}  // namespace

// An upload that replaces a file addresses the file by its id. A link's id is what it leads to:
// replacing through a Drive shortcut or a OneDrive file another person shares would write over
// that person's file, and a Google Workspace file would lose its content to the upload's bytes.
// Every such upload is refused before a byte is sent, by either route (one request, or the
// drive's upload session for a large file); an ordinary file is replaced as before.
TEST(CloudFileTransferTest, AnUploadNeverReplacesWhatALinkLeadsToNorAWorkspaceFile) {
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([&server] { server.disableDrives(); });
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount onedrive(CloudProvider::oneDrive);
  server.put(u"gdrive"_s, u"Colleague/report.txt"_s, "the colleague's report");
  server.put(QJsonObject{
      {u"service"_s, u"gdrive"_s}, {u"path"_s, u"Mine/report.txt"_s}, {u"shortcut_to"_s, u"Colleague/report.txt"_s}});
  server.put(QJsonObject{{u"service"_s, u"gdrive"_s},
                         {u"path"_s, u"Mine/Budget"_s},
                         {u"workspace"_s, u"spreadsheet"_s},
                         {u"content"_s, u"the sheet"_s}});
  server.put(u"gdrive"_s, u"Mine/own.txt"_s, "my old text");
  server.put(QJsonObject{{u"service"_s, u"onedrive"_s},
                         {u"path"_s, u"Plan.txt"_s},
                         {u"content"_s, u"the owner's plan"_s},
                         {u"shared"_s, true}});
  const Url mine = cloudItemURL(CloudProvider::googleDrive, google.id, server.put(u"gdrive"_s, u"Mine"_s, {}, true));
  const QHash<QString, FileItemPtr> drive = listed(*GoogleDriveProvider::makeDefault(), mine);
  const Url oneDriveTop = cloudItemURL(CloudProvider::oneDrive, onedrive.id, u"root"_s);
  const QHash<QString, FileItemPtr> oneDrive = listed(*OneDriveProvider::makeDefault(), oneDriveTop);
  ASSERT_TRUE(drive.contains(u"report.txt"_s) && drive.contains(u"Budget"_s) && drive.contains(u"own.txt"_s));
  ASSERT_TRUE(oneDrive.contains(u"Plan.txt"_s));

  QTemporaryDir dir;
  const QString small = writeFile(dir.path() + u"/small.txt"_s, "new local text");
  const QString large = dir.path() + u"/large.bin"_s;
  {
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(6 * 1024 * 1024));
  }
  const struct Case {
    const char* name;
    FileItemPtr item;
    Url folder;
    QString localPath;
    QString refusal;
  } cases[] = {
      {"a Drive shortcut", drive[u"report.txt"_s], mine, small,
       u"\"report.txt\" is a Drive shortcut: an upload never replaces the file it leads to."_s},
      {"a Drive shortcut, through an upload session", drive[u"report.txt"_s], mine, large,
       u"\"report.txt\" is a Drive shortcut: an upload never replaces the file it leads to."_s},
      {"a Google Sheet", drive[u"Budget"_s], mine, small,
       u"\"Budget\" is a Google Drive document without file content: an upload never replaces it."_s},
      {"a OneDrive file another person shares", oneDrive[u"Plan.txt"_s], oneDriveTop, small,
       u"\"Plan.txt\" is another person's file shared with you: an upload never replaces it."_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    EXPECT_EQ(uploadOver(c.item, c.folder, c.localPath), c.refusal);
    QStringList sent;
    for (const QJsonValue& request : server.log())
      if (!request.toObject().value(u"path"_s).toString().startsWith(u"/_control"_s))
        sent << request.toObject().value(u"path"_s).toString();
    EXPECT_EQ(sent, QStringList());
  }
  const QJsonObject googleTree = server.tree(u"gdrive"_s);
  EXPECT_EQ(googleTree.value(u"Colleague/report.txt"_s).toObject().value(u"content"_s), u"the colleague's report"_s);
  EXPECT_EQ(googleTree.value(u"Mine/Budget"_s).toObject().value(u"content"_s), u"the sheet"_s);
  EXPECT_EQ(server.tree(u"onedrive-shared"_s).value(u"Plan.txt"_s).toObject().value(u"content"_s),
            u"the owner's plan"_s);

  // The user's own file takes the new content, under its own id.
  EXPECT_EQ(uploadOver(drive[u"own.txt"_s], mine, small), QString());
  const QJsonObject own = server.tree(u"gdrive"_s).value(u"Mine/own.txt"_s).toObject();
  EXPECT_EQ(own.value(u"content"_s), u"new local text"_s);
  EXPECT_EQ(own.value(u"id"_s).toString(), StorageType::fromUrl(drive[u"own.txt"_s]->url).remoteID);
}
