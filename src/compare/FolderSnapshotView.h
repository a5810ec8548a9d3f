// The snapshot panel: sets up the snapshot job (the first stored one, or a new "New Snapshot"),
// edits its retention and schedule, makes snapshots by hand and lists, reveals and deletes the
// recent ones. Every edit is stored at once.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "compare/FolderSnapshotConfig.h"
#include "compare/SnapshotJob.h"
#include "compare/SnapshotOperations.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace korvale {

class FolderSnapshotView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 380;
  enum class Chooser { source, destination };

  explicit FolderSnapshotView(QWidget* parent = nullptr);
  ~FolderSnapshotView() override;

  const FolderSnapshotConfig& config() const { return config_; }
  bool isCreating() const { return job_ != nullptr; }
  std::optional<QString> statusMessage() const { return statusMsg_; }
  bool statusIsError() const { return statusIsError_; }
  const std::vector<SnapshotFolder>& recentSnapshots() const { return recentSnapshots_; }

  // What a user reads and presses, for tests.
  QPushButton* folderRow(Chooser chooser) const { return chooser == Chooser::source ? sourceRow_ : destRow_; }
  QString folderRowText(Chooser chooser) const;
  QCheckBox* keepOnlyCheckBox() const { return keepOnly_; }
  QSpinBox* keepStepper() const { return keepStepper_; }
  QCheckBox* autoSnapshotCheckBox() const { return autoSnapshot_; }
  QComboBox* frequencyPicker() const { return frequency_; }
  QString nextRunText() const;
  QPushButton* createButton() const { return createButton_; }
  QPushButton* openDestinationButton() const { return openDest_; }
  QToolButton* recentsToggle() const { return recentsToggle_; }
  QList<QToolButton*> revealButtons() const;
  QList<QToolButton*> deleteButtons() const;

  // "Next: in 3 hours" or, once the time has passed, "Next: 5 minutes ago".
  static QString nextRunDescription(const QDateTime& next, const QDateTime& now);
  static QString headerHelpText();
  static QString retentionHelpText();
  static QString scheduleHelpText();

 Q_SIGNALS:
  // A Create has ended (after the panel stored its result).
  void snapshotFinished(bool succeeded);

 protected:
  // Runs the folder chooser with its prompt; nothing when the user cancels. Tests answer without a
  // dialog.
  virtual std::optional<QString> runFolderChooser(Chooser chooser);
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* makeHeader();
  QWidget* makeFolderSection(Chooser chooser);
  QWidget* makeRetentionRow();
  QWidget* makeScheduleGroup();
  QWidget* makeStatusRow();
  QWidget* makeCreateRow();
  QWidget* makeRecents();

  void chooseFolder(Chooser chooser);
  void createSnapshot();
  void finishCreate(const JobResult& result);
  // Stores the panel's job. The dates go only when the panel itself changed them: a scheduled run
  // finished while the panel was open keeps its dates.
  void save(bool datesChanged);
  void refreshRecents();
  void setStatus(const std::optional<QString>& message, bool isError);
  void refresh();

  FolderSnapshotConfig config_;
  std::optional<QString> statusMsg_;
  bool statusIsError_ = false;
  std::vector<SnapshotFolder> recentSnapshots_;
  bool showRecents_ = true;
  bool shownOnce_ = false;
  JobPtr job_;  // the snapshot being made from the panel

  QPushButton* openDest_ = nullptr;
  QPushButton* sourceRow_ = nullptr;
  QPushButton* destRow_ = nullptr;
  QLabel* sourceIcon_ = nullptr;
  QLabel* destIcon_ = nullptr;
  QLabel* sourceName_ = nullptr;
  QLabel* destName_ = nullptr;
  QLabel* sourcePath_ = nullptr;
  QLabel* destPath_ = nullptr;
  QCheckBox* keepOnly_ = nullptr;
  QSpinBox* keepStepper_ = nullptr;
  QCheckBox* autoSnapshot_ = nullptr;
  QWidget* scheduleRow_ = nullptr;
  QComboBox* frequency_ = nullptr;
  QLabel* nextRun_ = nullptr;
  QWidget* statusRow_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QLabel* statusText_ = nullptr;
  QPushButton* createButton_ = nullptr;
  QWidget* creatingRow_ = nullptr;
  QWidget* recents_ = nullptr;
  QToolButton* recentsToggle_ = nullptr;
  QWidget* recentsList_ = nullptr;
  QVBoxLayout* recentsLayout_ = nullptr;
};

}  // namespace korvale
