#include "files/operations/FileClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "files/seams/CloudTypes.h"

namespace korvale::FileClipboard {

void write(const std::vector<Url>& urls, bool cut) {
  auto* data = new QMimeData;
  QList<QUrl> list;
  QStringList paths;
  QByteArray cloudItems;
  for (const Url& url : urls) {
    if (isCloudLocation(url)) {
      cloudItems += url.toString().toUtf8() + '\n';
      paths.append(url.toString());
      continue;
    }
    list.append(url.toQUrl());
    paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
  }
  data->setUrls(list);
  if (!cloudItems.isEmpty()) data->setData(cloudItemsType, cloudItems);
  data->setText(paths.join(QLatin1Char('\n')));
  if (cut) {
    QByteArray marked;
    for (const QUrl& url : list) marked += url.toEncoded() + '\n';
    data->setData(cutMarkerType, marked);
  }
  QGuiApplication::clipboard()->setMimeData(data);
}

Contents read() {
  Contents contents;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return contents;
  for (const QByteArray& line : data->data(cloudItemsType).split('\n'))
    if (const Url url = Url::parse(QString::fromUtf8(line)); !line.isEmpty() && isCloudLocation(url))
      contents.cloudUrls.push_back(url);
  if (!data->hasUrls()) return contents;
  QByteArray listed;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    contents.urls.push_back(Url::fromQUrl(url));
    listed += url.toEncoded() + '\n';
  }
  // A mark left over from another clipboard content never turns a copy into a move.
  contents.cut = !contents.urls.empty() && data->hasFormat(cutMarkerType) && data->data(cutMarkerType) == listed;
  return contents;
}

}  // namespace korvale::FileClipboard
