// Recently used files: the desktop's shared list, $XDG_DATA_HOME/recently-used.xbel, which other
// programs keep up to date. Files that no longer exist are left out; the newest come first.
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>

#include "browser/DetailViewController.h"
#include "browser/DetailViewController_Private.h"
#include "platform/Dispatch.h"

namespace korvale {

namespace {

QString recentlyUsedPath() {
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return dataHome + QStringLiteral("/recently-used.xbel");
}

FileItemList readRecents(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  struct Entry {
    Url url;
    QDateTime used;
  };
  std::vector<Entry> entries;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement() || xml.name() != QLatin1String("bookmark")) continue;
    const auto attributes = xml.attributes();
    const QUrl href(attributes.value(QLatin1String("href")).toString());
    QDateTime used = QDateTime::fromString(attributes.value(QLatin1String("visited")).toString(), Qt::ISODate);
    const QDateTime modified =
        QDateTime::fromString(attributes.value(QLatin1String("modified")).toString(), Qt::ISODate);
    if (!used.isValid() || (modified.isValid() && modified > used)) used = modified;
    if (href.isLocalFile()) entries.push_back({Url::fromLocalFile(href.toLocalFile()), used});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used > b.used; });
  FileItemList items;
  QSet<QString> seen;
  for (const Entry& entry : entries) {
    if (seen.contains(entry.url.path())) continue;
    seen.insert(entry.url.path());
    if (FileItemPtr item = FileItem::fromLocalURL(entry.url); item && !item->isDirectory) items.push_back(item);
  }
  return items;
}

}  // namespace

void DetailViewController::loadRecents() {
  activeRemoteProvider_.reset();
  activeRemotePath_.clear();
  remotePathStack_.clear();
  currentFolder_.reset();
  d_->monitor.stopMonitoring();
  d_->showingRecents = true;
  if (localHeader_) localHeader_->pathAddressBar()->updatePath(std::nullopt);
  const quint64 generation = ++loadGeneration_;
  QPointer<DetailViewController> weak(this);
  const QString path = recentlyUsedPath();
  runInBackground([weak, generation, path] {
    FileItemList items = readRecents(path);
    runOnMain([weak, generation, items = std::move(items)]() mutable {
      if (!weak || weak->loadGeneration_ != generation) return;
      weak->setListing(std::move(items));
      Q_EMIT weak->folderLoaded();
    });
  });
  reportFolder(QStringLiteral("Recents"));
}

}  // namespace korvale
