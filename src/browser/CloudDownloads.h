// Cloud files fetched into the download cache: the context menu's Download, and opening a cloud
// file that has no downloaded copy yet. Each record downloads once at a time; the signals tell the
// pane's status line how the downloads go.
#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

#include "files/model/FileItem.h"
#include "files/seams/CloudServices.h"

class QWidget;

namespace korvale {

class CloudDownloads : public QObject {
  Q_OBJECT
 public:
  // `pane`: the window over which a fetched file is opened; it owns this object.
  explicit CloudDownloads(QWidget* pane);

  // Downloads the cloud files among `items` that have no downloaded copy.
  void download(const FileItemList& items);
  // Downloads the file and opens it as a document once it is here.
  void downloadAndOpen(const FileItemPtr& item);

 Q_SIGNALS:
  void started(const QUuid& id, const QString& name);
  void progressed(const QUuid& id, double fraction);
  void ended(const QUuid& id);
  // The download's error, in words for an alert.
  void failed(const QString& message);
  // The file's icon is made again from its downloaded copy: its rows are to be drawn again.
  void fetched(const korvale::FileItemPtr& item);
  // A download that was not to be opened ended well.
  void completed();

 private:
  void start(const FileItemPtr& item, bool openWhenDone);
  void finished(const CloudServices::DownloadResult& result, const FileItemPtr& item, bool openWhenDone);

  QWidget* pane_;
  QSet<QUuid> running_;
};

}  // namespace korvale
