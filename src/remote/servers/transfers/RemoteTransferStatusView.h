// The content of the transfer status window: a header ("Remote Transfers", and "Clear" while an
// entry has completed), then either "No transfers" or one row per entry, oldest first. It follows
// its model: a new list rebuilds the rows, a progress step updates them in place.
#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace korvale {

class RemoteTransferModel;
class RemoteTransferQueue;
class RemoteTransferRow;

class RemoteTransferStatusView : public QWidget {
  Q_OBJECT
 public:
  explicit RemoteTransferStatusView(RemoteTransferQueue& queue, QWidget* parent = nullptr);

  QListWidget* transferList() const { return list_; }
  QLabel* placeholderLabel() const { return placeholder_; }
  QPushButton* clearButton() const { return clear_; }
  RemoteTransferRow* row(int index) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh(bool listChanged);
  void fitRows();

  RemoteTransferQueue& queue_;
  RemoteTransferModel* model_ = nullptr;
  QPushButton* clear_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* placeholder_ = nullptr;
};

}  // namespace korvale
