// The "File Checksum" sheet: the digests of the chosen files with one algorithm, recomputed when
// another is picked; copy, CSV export and, for a single file, comparison with a pasted checksum.
// Single mode for one file (verify section, "Copy Hash"), list mode for several ("Copy Selected",
// "Copy All", "Export CSV…"). Every sheet starts with SHA-256 and remembers nothing.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

#include "files/model/FileItem.h"
#include "tools/ChecksumAlgorithm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace korvale {

class ChecksumRun;
class SegmentedControl;

class ChecksumViewController : public QDialog {
  Q_OBJECT
 public:
  // Folders among the items are left out; they have no checksum.
  explicit ChecksumViewController(const FileItemList& files, QWidget* parent = nullptr);
  ~ChecksumViewController() override;

  enum class State { pending, computing, done, failed };
  struct Result {
    State state = State::pending;
    QString text;         // the digest when done, the message when failed
    double progress = 0;  // how much of the file has been read while computing, 0 to 1
  };

  const FileItemList& files() const { return files_; }
  ChecksumAlgorithm algorithm() const { return algorithm_; }
  const Result& result(int row) const { return results_.at(static_cast<size_t>(row)); }
  bool isSingleMode() const { return files_.size() == 1; }
  // The run in progress (none once finished or cancelled).
  ChecksumRun* currentRun() const { return run_; }

  // Asks where to save the CSV; the default shows a save dialog. Tests answer directly.
  std::function<QString(QWidget* parent)> chooseCsvPath;

  SegmentedControl* algorithmControl() const { return algorithmControl_; }
  QTableWidget* resultTable() const { return resultTable_; }
  QPushButton* copyHashBtn() const { return copyHashBtn_; }
  QPushButton* copySelectedBtn() const { return copySelectedBtn_; }
  QPushButton* copyAllBtn() const { return copyAllBtn_; }
  QPushButton* exportCSVBtn() const { return exportCSVBtn_; }
  QPushButton* doneBtn() const { return doneBtn_; }
  QLineEdit* verifyField() const { return verifyField_; }
  QPushButton* verifyBtn() const { return verifyBtn_; }
  QLabel* verifyResultLabel() const { return verifyResultLabel_; }
  QLabel* titleLabel() const { return titleLabel_; }

  void algorithmChanged(int index);
  void copySingleHash();
  void copySelected();
  void copyAll();
  void exportCSV();
  void verifyHash();

 protected:
  void showEvent(QShowEvent* event) override;

 public:
  void done(int result) override;

 private:
  void setupUI();
  QWidget* buildVerifySection();
  void startComputation();
  void cancelRun();
  void updateButtons();
  void updateRow(int row);
  bool allDone() const;

  FileItemList files_;
  ChecksumAlgorithm algorithm_ = ChecksumAlgorithm::sha256;
  std::vector<Result> results_;
  QPointer<ChecksumRun> run_;

  QLabel* titleLabel_ = nullptr;
  SegmentedControl* algorithmControl_ = nullptr;
  QTableWidget* resultTable_ = nullptr;
  QPushButton* copyHashBtn_ = nullptr;
  QPushButton* copySelectedBtn_ = nullptr;
  QPushButton* copyAllBtn_ = nullptr;
  QPushButton* exportCSVBtn_ = nullptr;
  QPushButton* doneBtn_ = nullptr;
  QLineEdit* verifyField_ = nullptr;
  QPushButton* verifyBtn_ = nullptr;
  QLabel* verifyResultLabel_ = nullptr;
  bool verifyWhenDone_ = false;
};

}  // namespace korvale
