// The schedule row of the folder-sync panel: whether the profile runs by itself, how often, and
// when next. The scheduler finds scheduled profiles only in the store, so every change here is
// stored at once (the whole profile, under its own id).
#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QTimer;

namespace korvale {

class FolderSyncEngine;

class SyncScheduleRow : public QWidget {
  Q_OBJECT
 public:
  explicit SyncScheduleRow(FolderSyncEngine* engine, QWidget* parent = nullptr);

  QCheckBox* toggle() const { return toggle_; }
  QComboBox* frequencyPicker() const { return frequency_; }
  // "Next: in 1 day", "Next run: immediately", or "Run sync automatically on a schedule".
  QString nextRunText() const;

  // The user's changes, as the controls make them.
  void setScheduleEnabled(bool enabled);
  void setFrequencyIndex(int index);

 private:
  void refresh();

  QPointer<FolderSyncEngine> engine_;
  QLabel* clock_ = nullptr;
  QCheckBox* toggle_ = nullptr;
  QComboBox* frequency_ = nullptr;
  QLabel* nextRun_ = nullptr;
  QTimer* ticker_ = nullptr;
};

}  // namespace korvale
