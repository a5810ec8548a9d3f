#include "files/RecentlyUsed.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>

namespace korvale::RecentlyUsed {

QString listPath() {
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return dataHome + QStringLiteral("/recently-used.xbel");
}

FileItemList read(const QString& path, bool showHiddenFiles) {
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
    if (FileItemPtr item = FileItem::fromLocalURL(entry.url, showHiddenFiles); item && !item->isDirectory)
      items.push_back(item);
  }
  return items;
}

}  // namespace korvale::RecentlyUsed
