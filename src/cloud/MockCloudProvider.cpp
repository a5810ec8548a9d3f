#include "cloud/MockCloudProvider.h"

#include <QRandomGenerator>
#include <QUuid>

#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"

namespace korvale {

namespace {
Url newMockURL() {
  return cloudItemURL(CloudProvider::mockCloud, QStringLiteral("mock_user"),
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}
}  // namespace

void MockCloudProvider::doListFolder(const Url& folderURL, ListCompletion completion) {
  runInBackground([folderURL, completion = std::move(completion)]() mutable {
    FileItemList items;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int n = 1; n <= 3; ++n) {
      const QString name = QStringLiteral("Mock Folder %1").arg(n);
      items.push_back(FileItem::make(folderURL.appendingPathComponent(name), name, true, now,
                                     QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt, now));
    }
    for (int n = 1; n <= 15; ++n) {
      const QString name = QStringLiteral("Cloud_Document_%1.pdf").arg(n);
      const qint64 size = QRandomGenerator::global()->bounded(1024, 5000001);
      items.push_back(FileItem::make(folderURL.appendingPathComponent(name), name, false, now,
                                     QStringLiteral("PDF Document"), size, std::nullopt, now));
    }
    runOnMain(
        [completion = std::move(completion), items = std::move(items)]() mutable { completion(std::move(items)); });
  });
}

void MockCloudProvider::doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  FileItemPtr renamed =
      FileItem::make(item->url, newName, item->isDirectory, now, item->kind, item->size, std::nullopt, now);
  runInBackground([completion = std::move(completion), renamed] { completion(renamed); });
}

void MockCloudProvider::doDeleteItem(const FileItemPtr&, Completion completion) {
  runInBackground([completion = std::move(completion)] { completion(std::nullopt); });
}

void MockCloudProvider::doCreateFolder(const QString& name, const Url&, ItemCompletion completion) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  FileItemPtr folder =
      FileItem::make(newMockURL(), name, true, now, QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt, now);
  runInBackground([completion = std::move(completion), folder] { completion(folder); });
}

void MockCloudProvider::doCopy(const FileItemPtr& item, const Url&, ItemCompletion completion) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  FileItemPtr copy =
      FileItem::make(newMockURL(), item->name, item->isDirectory, now, item->kind, item->size, std::nullopt, now);
  runInBackground([completion = std::move(completion), copy] { completion(copy); });
}

}  // namespace korvale
