// The folder-sync panel: the two endpoints of a profile, its mode, schedule and filter rules, the
// scan with its preview (whose actions a tap changes), the run with its progress, and the named
// profiles of the store. All the work is the engine's; the panel edits the engine's profile by
// whole copies and follows the engine's changes.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <vector>

#include "sync/CloudFolderPickerSheet.h"
#include "sync/FolderSyncEngine.h"
#include "sync/ServerFolderPickerSheet.h"
#include "sync/SyncRulesSheet.h"

class QComboBox;
class QLabel;
class QListView;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace korvale {

class ElidedLabel;
class SyncEndpointPicker;
class SyncEntryListModel;
class SyncScheduleRow;

class FolderSyncView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 700;
  static constexpr int kMinimumHeight = 540;

  explicit FolderSyncView(FolderSyncEngine* engine, QWidget* parent = nullptr);

  FolderSyncEngine* engine() const { return engine_; }

  // The help text beside the title.
  static QString helpText();
  // The action a tap on a row in the preview gives an entry.
  static SyncAction nextAction(SyncAction action);

  // A tap on a row: in the preview, the entry's next action.
  void handleRowTap(int row);

  // Profiles menu.
  const std::vector<FolderSyncProfile>& savedProfiles() const { return savedProfiles_; }
  const std::optional<FolderSyncProfile>& selectedProfile() const { return selectedProfile_; }
  void loadProfile(const FolderSyncProfile& profile);
  // Writes the profile's mode and rules onto its stored copy, when there is one.
  void storeHowItRuns(const FolderSyncProfile& profile);
  // Saves a copy of the edited profile under a new id and the given name.
  void saveProfile(const QString& name);
  void deleteSelectedProfile();

  // Sheets, shown over the panel (the popover stays open under them).
  void showRulesSheet();
  void showSaveSheet();
  void presentCloudPicker(const CloudPickerConfig& config);
  void presentServerPicker(const ServerPickerConfig& config);
  SyncRulesSheet* rulesSheet() const { return rulesSheet_; }
  QDialog* saveSheet() const { return saveSheet_; }
  CloudFolderPickerSheet* cloudPicker() const { return cloudPicker_; }
  ServerFolderPickerSheet* serverPicker() const { return serverPicker_; }
  QLineEdit* saveNameField() const { return saveName_; }
  QPushButton* saveSheetSaveButton() const { return saveButton_; }

  // What the user reads and presses, for tests.
  SyncEndpointPicker* leftPicker() const { return leftPicker_; }
  SyncEndpointPicker* rightPicker() const { return rightPicker_; }
  QComboBox* modePicker() const { return modePicker_; }
  QString modeExplanation() const;
  QPushButton* filterRulesButton() const { return rulesButton_; }
  SyncScheduleRow* scheduleRow() const { return scheduleRow_; }
  QToolButton* profilesButton() const { return profilesButton_; }
  QString statusLine() const;
  // The idle or failed state's text, the scan's texts, or empty while the list shows.
  QString mainContentText() const;
  QListView* entryList() const { return list_; }
  // "3 →", "2 skip", ... as shown, then "5 items total".
  QStringList summaryTexts() const;
  // What the preview says under its rows of the items it left out; empty when nothing.
  QString planNoteText() const;
  QPushButton* scanButton() const { return scan_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* scanAgainButton() const { return scanAgain_; }
  QPushButton* syncButton() const { return sync_; }
  QString transferText() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* makeHeader();
  QWidget* makeEndpointRow();
  QWidget* makeModeRow();
  QWidget* makeMainContent();
  QWidget* makeActionBar();
  void setProfile(const FolderSyncProfile& profile);
  void refreshProfile();
  void refreshPhase();
  void refreshStatus();
  void refreshSummary();
  void refreshProgress();
  void rebuildProfilesMenu();
  int syncCount() const;

  QPointer<FolderSyncEngine> engine_;
  std::vector<FolderSyncProfile> savedProfiles_;
  std::optional<FolderSyncProfile> selectedProfile_;
  QString profileName_;

  QLabel* status_ = nullptr;
  QToolButton* profilesButton_ = nullptr;
  SyncEndpointPicker* leftPicker_ = nullptr;
  SyncEndpointPicker* rightPicker_ = nullptr;
  QComboBox* modePicker_ = nullptr;
  ElidedLabel* modeLine_ = nullptr;
  QPushButton* rulesButton_ = nullptr;
  SyncScheduleRow* scheduleRow_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QLabel* emptySymbol_ = nullptr;
  QLabel* emptyText_ = nullptr;
  ElidedLabel* scanMessage_ = nullptr;
  QWidget* runProgress_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QWidget* transferRow_ = nullptr;
  QProgressBar* transferBar_ = nullptr;
  ElidedLabel* transferName_ = nullptr;
  QLabel* transferPercent_ = nullptr;
  QListView* list_ = nullptr;
  // The column header's "Left" and "Right", as wide as the rows' sides in the list's font.
  QList<QLabel*> sideTitles_;
  SyncEntryListModel* model_ = nullptr;
  QLabel* planNote_ = nullptr;
  QWidget* summary_ = nullptr;
  QList<QLabel*> summaryCounts_;
  QLabel* total_ = nullptr;
  QPushButton* scan_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* scanAgain_ = nullptr;
  QPushButton* sync_ = nullptr;
  QPointer<SyncRulesSheet> rulesSheet_;
  QPointer<QDialog> saveSheet_;
  QPointer<QLineEdit> saveName_;
  QPointer<QPushButton> saveButton_;
  QPointer<CloudFolderPickerSheet> cloudPicker_;
  QPointer<ServerFolderPickerSheet> serverPicker_;
};

}  // namespace korvale
