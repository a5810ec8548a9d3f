// The status line under the pane's list: the count of entries shown (or the search's state), the
// count and, once summed in the background, the size of the selection, the running cloud downloads
// with their progress, and any one sentence a command has to say until the next summary.
#pragma once

#include <QHash>
#include <QString>
#include <QUuid>
#include <QWidget>

#include "files/model/FileItem.h"

namespace korvale {

class CloudDownloads;
class DetailView;
class ElidedLabel;
class FolderModel;
class SelectionSizeCalculator;

class PaneStatusBar : public QWidget {
  Q_OBJECT
 public:
  // Reads what is listed from `model` and what is selected from `view`; both outlive it.
  PaneStatusBar(const FolderModel* model, const DetailView* view, QWidget* parent = nullptr);

  QString text() const;
  // One sentence until the next summary; a size sum still on its way is dropped.
  void setText(const QString& text);
  // The selection's count and size, or with nothing selected the entries' count.
  void showSummary();
  // The count of entries shown ("3 items in current view"), or the search's state.
  void showEntryCount();

  // Cloud downloads: shown with their progress while any runs.
  void downloadStarted(const QUuid& id, const QString& name);
  void downloadProgressed(const QUuid& id, double fraction);
  void downloadEnded(const QUuid& id);
  // After a download that ended well: once none runs, a message that stands for a while.
  void announceDownloadsDone();
  // Shows the downloads of `downloads` as they go; it outlives this object.
  void follow(const CloudDownloads* downloads);

  // "Queued 3 transfers": the server transfers just handed to the queue.
  void announceTransfersQueued(int count);
  // A folder opened in the list could not be listed: why.
  void tellChildrenFailed(const FileItemPtr& folder, const QString& message);
  int activeDownloadCount() const { return static_cast<int>(downloads_.size()); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void showDownloads();
  void applyColours();

  const FolderModel* model_;
  const DetailView* view_;
  ElidedLabel* label_;
  SelectionSizeCalculator* sizeCalculator_;
  QString selectionStatusBase_;
  struct Download {
    QString name;
    double progress = 0;
  };
  QHash<QUuid, Download> downloads_;
  bool downloadRefreshQueued_ = false;
};

}  // namespace korvale
