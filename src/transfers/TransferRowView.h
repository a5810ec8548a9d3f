// One row of the transfer list: the file's icon, its name, a progress bar, a status text, the speed,
// and the buttons to pause, resume or retry, to cancel, and to show a finished file in its folder.
// It remembers only its task's id; every redraw is given a fresh copy of the task.
#pragma once

#include <QColor>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "files/seams/TransferTypes.h"
#include "platform/Url.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace korvale {

class ElidedLabel;
struct TransferTask;

class TransferRowView : public QWidget {
 public:
  explicit TransferRowView(const TransferTask& task, QWidget* parent = nullptr);

  QUuid taskID() const { return taskID_; }
  void update(const TransferTask& task);

  // What the row shows, for tests and the accessibility tree.
  QString nameText() const;
  QString statusText() const;
  QString speedText() const;
  double fraction() const { return fraction_; }
  QToolButton* pauseButton() const { return pauseBtn_; }
  QToolButton* cancelButton() const { return cancelBtn_; }
  QToolButton* folderButton() const { return folderBtn_; }

  // "1.2 MB / 4.8 MB  (25%)"
  static QString progressText(qint64 done, qint64 total);

 private:
  void setProgress(TransferStatus status, double progress);
  void togglePause();
  void showInFolder();

  const QUuid taskID_;
  QLabel* iconView_ = nullptr;
  ElidedLabel* nameLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  ElidedLabel* statusLabel_ = nullptr;
  QLabel* speedLabel_ = nullptr;
  QToolButton* pauseBtn_ = nullptr;
  QToolButton* cancelBtn_ = nullptr;
  QToolButton* folderBtn_ = nullptr;
  QColor fillColor_;
  double fraction_ = 0;
  std::optional<Url> completedLocalURL_;
};

}  // namespace korvale
