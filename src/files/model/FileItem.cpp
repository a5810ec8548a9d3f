#include "files/model/FileItem.h"

#include <fcntl.h>

#include <QFile>

#include "files/model/FileTypeIcon.h"
#include "files/model/LocalItemBuilder.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "platform/RandomUuid.h"
#include "platform/Symbols.h"

namespace korvale {

namespace {

// A record's name is, as a rule, the end of its path: it then shares the path's text instead of a
// copy of its own (a big folder's million names would take a tenth of its records' bytes). A
// QString may begin inside the buffer it shares; this one ends where the path does, so the path's
// NUL ends it as any string's does, and a change to either copies it first, as with any shared text.
QString nameSharingPath(const Url& url, const QString& name) {
  QString path = url.path();
  if (name.isEmpty() || path.size() <= name.size() || !path.data_ptr().d_ptr() || !path.endsWith(name)) return name;
  QString::DataPointer& text = path.data_ptr();
  text.setBegin(text.data() + (path.size() - name.size()));
  text.size = name.size();
  return path;
}

}  // namespace

// The parameters are named apart from the members they fill, which keep the record's field names.
FileItem::FileItem(const Url& itemUrl, const QString& itemName, bool directory, std::optional<QDateTime> modified,
                   const QString& itemKind, std::optional<qint64> itemSize, std::optional<QString> nameInSidebar,
                   std::optional<QDateTime> created)
    : id(makeRandomUuid()),
      url(itemUrl),
      name(nameSharingPath(itemUrl, itemName)),
      isDirectory(directory),
      dateModified(std::move(modified)),
      kind(itemKind),
      size(itemSize),
      sidebarName(std::move(nameInSidebar)),
      dateCreated(std::move(created)) {}

FileItemPtr FileItem::make(const Url& url, const QString& name, bool isDirectory, std::optional<QDateTime> dateModified,
                           const QString& kind, std::optional<qint64> size, std::optional<QString> sidebarName,
                           std::optional<QDateTime> dateCreated) {
  return std::make_shared<FileItem>(url, name, isDirectory, std::move(dateModified), kind, size, std::move(sidebarName),
                                    std::move(dateCreated));
}

FileItemPtr FileItem::fromLocalURL(const Url& url, bool showHiddenFiles, const std::optional<QString>& sidebarName) {
  if (isCloudLocation(url)) {
    // A cloud location is known only to its drive: a placeholder, without touching the disk.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return make(url, sidebarName ? *sidebarName : url.lastPathComponent(), true, now, QStringLiteral("Cloud File"),
                std::nullopt, sidebarName, now);
  }
  if (!url.isLocalFile() || url.path().isEmpty()) return nullptr;

  const QString path = url.path();
  const QByteArray native = QFile::encodeName(path);
  struct statx st {};
  if (!LocalItemBuilder::statEntry(AT_FDCWD, native.constData(), &st)) return nullptr;
  LocalItemBuilder builder(showHiddenFiles);
  return builder.build(path, url.lastPathComponent(), AT_FDCWD, native.constData(), st, sidebarName);
}

QIcon FileItem::icon() const {
  if (isDirectory) return Symbols::icon(QStringLiteral("folder"));
  if (isCloudLocation(url)) {
    if (auto* services = CloudServices::installed()) {
      if (auto copy = services->cachedFileURL(*this)) return FileTypeIcon::forLocalFile(copy->path());
    }
    return Symbols::icon(QStringLiteral("cloud"));
  }
  return Symbols::icon(QStringLiteral("doc"));
}

namespace {

constexpr size_t kItemsReleasedAtOnce = 4096;

// Frees records on a worker of its own, one batch after another, beside the GUI thread and
// without taking the pool's threads from a listing. At the process's own priority: put below the
// GUI thread, beside other busy programs the GUI thread's longest stall of a navigation in a
// million rows tripled (bench/README.md), likely waiting on the allocator's locks it held.
SerialQueue& releaseQueue() {
  static SerialQueue queue(QStringLiteral("com.korvale.fileitem.release"));
  return queue;
}

// A record that only the list holds, and that holds nothing of the GUI's (an icon, or children
// that may have one), is freed on the worker: freed here, a big folder's records took the GUI
// thread 13-27 ms a slice and seconds in all, while the folder shown next was being listed beside
// them. The others are let go here.
void releaseItemSlice(const std::shared_ptr<FileItemList>& items) {
  const size_t kept = items->size() > kItemsReleasedAtOnce ? items->size() - kItemsReleasedAtOnce : 0;
  auto batch = std::make_shared<FileItemList>();
  batch->reserve(items->size() - kept);
  for (size_t i = kept; i < items->size(); ++i) {
    FileItemPtr& item = (*items)[i];
    if (item.use_count() == 1 && !item->cachedIcon && !item->children) batch->push_back(std::move(item));
  }
  items->resize(kept);
  if (!batch->empty()) releaseQueue().async([batch] { batch->clear(); });
  if (!items->empty()) runOnMain([items] { releaseItemSlice(items); });
}

}  // namespace

void FileItem::releaseGradually(FileItemList items) {
  if (items.size() <= kItemsReleasedAtOnce) return;
  // Behind the events already waiting (the paint of the rows that replace these comes first).
  auto rest = std::make_shared<FileItemList>(std::move(items));
  runOnMain([rest] { releaseItemSlice(rest); });
}

}  // namespace korvale
