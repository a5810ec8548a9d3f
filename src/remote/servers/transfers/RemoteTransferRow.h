// One entry of the transfer status window: the direction's symbol tinted by the status, the file's
// name, the status in words and, while the file moves, a small progress bar.
#pragma once

#include <QWidget>

#include "files/seams/RemoteTransferEntry.h"

class QLabel;
class QProgressBar;

namespace korvale {

class ElidedLabel;

class RemoteTransferRow : public QWidget {
  Q_OBJECT
 public:
  explicit RemoteTransferRow(const RemoteTransferEntry& entry, QWidget* parent = nullptr);

  // Shows the entry's present state (same id, new status or progress).
  void setEntry(const RemoteTransferEntry& entry);
  const RemoteTransferEntry& entry() const { return entry_; }

  // "Waiting…", "Downloading 42%", "Uploading 99%", "Complete", "Failed: " + the reason.
  static QString statusText(const RemoteTransferEntry& entry);

  ElidedLabel* nameLabel() const { return name_; }
  QLabel* statusLabel() const { return status_; }
  QProgressBar* progressBar() const { return bar_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  RemoteTransferEntry entry_;
  QLabel* icon_ = nullptr;
  ElidedLabel* name_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

}  // namespace korvale
