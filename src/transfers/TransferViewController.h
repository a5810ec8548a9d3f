// The transfer list shown in the status bar's popover: a header ("Transfer Manager", "Pause All" or
// "Resume All", "Clear Finished") over one row per queued task, the newest at the top, or "No
// transfers yet." for an empty queue. The list changes no task itself: it asks the queue, and
// redraws from the queue's notices (rows rebuilt when the list changes, redrawn in place on
// progress).
#pragma once

#include <QWidget>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace korvale {

class TransferRowView;

class TransferViewController : public QWidget {
 public:
  explicit TransferViewController(QWidget* parent = nullptr);

  void reload();
  void refreshProgress();
  // Pauses every pending or running task, or, when none is, resumes every paused one.
  void toggleAllTransfers();

  QPushButton* pauseAllButton() const { return pauseAllBtn_; }
  QPushButton* clearButton() const { return clearBtn_; }
  std::vector<TransferRowView*> rows() const;
  // The text shown instead of rows (empty while rows show).
  QString emptyText() const;

 private:
  void updatePauseButton();

  QLabel* titleLabel_ = nullptr;
  QPushButton* pauseAllBtn_ = nullptr;
  QPushButton* clearBtn_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QVBoxLayout* stack_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
};

}  // namespace korvale
