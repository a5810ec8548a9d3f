// The batch rename sheet: one of three rules, its inputs, and a live preview of every item's
// current and new name, with a warning line when names would collide or come out empty. "Rename"
// hands the changed, usable pairs to whoever listens to performBatchRename (the pane or the Drop
// Stack, both BatchRenameDelegate adopters) and closes; "Cancel" closes without renaming. The
// sheet touches the file system only to ask whether a name exists.
#pragma once

#include <QDialog>
#include <vector>

#include "files/model/FileItem.h"
#include "files/operations/FileOperationManager.h"
#include "tools/BatchRenameLogic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace korvale {

class BatchRenameViewController : public QDialog {
  Q_OBJECT
 public:
  explicit BatchRenameViewController(const FileItemList& itemsToRename, QWidget* parent = nullptr);

  const FileItemList& itemsToRename() const { return itemsToRename_; }
  const BatchRenameLogic::Parameters& parameters() const { return parameters_; }
  const std::vector<BatchRenameLogic::Rename>& previewData() const { return previewData_; }

  QComboBox* modePopUp() const { return modePopUp_; }
  QLabel* warningLabel() const { return warningLabel_; }
  QTableWidget* previewTableView() const { return previewTableView_; }
  QPushButton* renameButton() const { return renameButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QLineEdit* findField() const { return findField_; }
  QLineEdit* replaceField() const { return replaceField_; }
  QCheckBox* caseSensitiveCheck() const { return caseSensitiveCheck_; }
  QCheckBox* includeExtCheck() const { return includeExtCheck_; }
  QLineEdit* addField() const { return addField_; }
  QComboBox* addPosPopUp() const { return addPosPopUp_; }
  QLineEdit* formatNameField() const { return formatNameField_; }
  QLineEdit* startNumField() const { return startNumField_; }
  QComboBox* formatTypePopUp() const { return formatTypePopUp_; }
  QLineEdit* counterPaddingField() const { return counterPaddingField_; }

  // An integer text: an optional sign and decimal digits, nothing else, within 64 bits.
  static std::optional<qint64> parseInteger(const QString& text);

 Q_SIGNALS:
  // The confirmed pairs, in preview order; never empty.
  void performBatchRename(const std::vector<korvale::FileOperationManager::RenamePair>& renames);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setupUI();
  void modeChanged(int index);
  void inputChanged();
  void textChanged();
  void rebuildInputs();
  QLineEdit* makeTextField(const QString& placeholder);
  void readInputs();
  void scheduleRefresh();
  void refreshPreview();
  // The warning line, from the names the rules give before the run's suffixes.
  void validatePreview(const std::vector<BatchRenameLogic::Rename>& wanted);
  void confirmRename();

  FileItemList itemsToRename_;
  BatchRenameLogic::Parameters parameters_;
  std::vector<BatchRenameLogic::Rename> previewData_;
  QTimer* refreshDebounceTimer_ = nullptr;

  QComboBox* modePopUp_ = nullptr;
  QVBoxLayout* inputsStack_ = nullptr;
  QWidget* modeRows_[3] = {nullptr, nullptr, nullptr};  // the rows of each mode, once built
  QLabel* warningLabel_ = nullptr;
  QTableWidget* previewTableView_ = nullptr;
  QPushButton* renameButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QLineEdit* findField_ = nullptr;
  QLineEdit* replaceField_ = nullptr;
  QCheckBox* caseSensitiveCheck_ = nullptr;
  QCheckBox* includeExtCheck_ = nullptr;
  QLineEdit* addField_ = nullptr;
  QComboBox* addPosPopUp_ = nullptr;
  QLineEdit* formatNameField_ = nullptr;
  QLineEdit* startNumField_ = nullptr;
  QComboBox* formatTypePopUp_ = nullptr;
  QLineEdit* counterPaddingField_ = nullptr;
};

}  // namespace korvale
