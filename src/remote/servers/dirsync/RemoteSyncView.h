// The content of the directory sync window: the two folders and the phase at the top, then a
// placeholder, the scanning indicator, the error, or the list of entries (with a progress bar
// while a run goes), and at the bottom the counts of each action and the buttons of the phase. It
// keeps no state of its own: it shows its session and calls its operations.
#pragma once

#include <QWidget>

#include "remote/servers/dirsync/RemoteSyncSession.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace korvale {

class ElidedLabel;

class RemoteSyncTableModel;

class RemoteSyncView : public QWidget {
  Q_OBJECT
 public:
  explicit RemoteSyncView(const RemoteSyncSessionPtr& session, QWidget* parent = nullptr);

  // The connection's display name, or its host when that is empty.
  static QString serverName(const RemoteConnection& connection);

  ElidedLabel* rootsLabel() const { return roots_; }
  QLabel* phaseBadge() const { return badge_; }
  QLabel* placeholderLabel() const { return placeholderText_; }
  QTreeView* entryList() const { return list_; }
  QProgressBar* progressBar() const { return progress_; }
  QPushButton* scanAgainButton() const { return scanAgain_; }
  QPushButton* syncButton() const { return sync_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* noticeLabel() const { return notice_; }
  // "3 up", "1 down", "2 conflict", "5 skip", for the counts above zero, in that order.
  QStringList counterTexts() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshPhase();
  void refreshCounters();

  RemoteSyncSessionPtr session_;
  RemoteSyncTableModel* model_ = nullptr;
  ElidedLabel* roots_ = nullptr;
  QLabel* badge_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QLabel* placeholderSymbol_ = nullptr;
  QLabel* placeholderText_ = nullptr;
  QWidget* scanning_ = nullptr;
  QWidget* listPage_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTreeView* list_ = nullptr;
  QList<QWidget*> counters_;
  QList<QLabel*> counterLabels_;
  QLabel* notice_ = nullptr;
  QPushButton* scanAgain_ = nullptr;
  QPushButton* sync_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace korvale
