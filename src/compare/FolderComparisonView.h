// The folder comparison panel: choose the left and right folders, compare or cancel, include
// subfolders, filter the result by status and read the per-status summary. It keeps no data of its
// own: every control reads or writes the engine, and the panel follows the engine's signals.
#pragma once

#include <QWidget>
#include <array>
#include <optional>

#include "compare/ComparisonEntry.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace korvale {

class ComparisonListView;
class FilterChip;
class FolderComparisonEngine;

class FolderComparisonView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 840;

  // The panel takes the engine (it lives as long as the panel).
  explicit FolderComparisonView(FolderComparisonEngine* engine, QWidget* parent = nullptr);

  FolderComparisonEngine* engine() const { return engine_; }

  // What a user reads and presses, for tests.
  QPushButton* compareButton() const { return compareButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QToolButton* closeButton() const { return closeButton_; }
  QPushButton* folderButton(ComparisonSide side) const {
    return side == ComparisonSide::left ? leftPicker_ : rightPicker_;
  }
  QToolButton* clearButton(ComparisonSide side) const {
    return side == ComparisonSide::left ? leftClear_ : rightClear_;
  }
  QString folderLabelText(ComparisonSide side) const;
  FilterChip* chip(ComparisonFilter filter) const { return chips_[static_cast<size_t>(filter)]; }
  QCheckBox* subfoldersCheckBox() const { return subfolders_; }
  QString resultsMessage() const;  // the text of the results area, empty while the list shows
  ComparisonListView* list() const { return list_; }
  QStringList summaryLabels() const;  // the shown status labels, in order
  QString shownCountText() const;
  QString actionFailureText() const;

  static QString chipTitle(ComparisonFilter filter);
  static QString helpText();

 Q_SIGNALS:
  // The Close button: the host closes its popover.
  void dismissRequested();

 protected:
  // Runs the folder chooser; nothing when the user cancels. Tests answer without a dialog.
  virtual std::optional<Url> runFolderChooser(ComparisonSide side);
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* makeHeader();
  QWidget* makeOptionsBar();
  QWidget* makeResultsArea();
  QWidget* makeSummaryBar();
  QWidget* makeMessage(const QString& symbol, QLabel** text, QLabel** icon);
  void chooseFolder(ComparisonSide side);
  void clearFolder(ComparisonSide side);
  void refreshFolders();
  void refreshPhase();
  void refreshList();
  void refreshSummary();
  void showMessage(const QString& symbol, const QString& text, bool isError, bool isSuccess);

  FolderComparisonEngine* engine_;
  QPushButton* compareButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QPushButton* leftPicker_ = nullptr;
  QPushButton* rightPicker_ = nullptr;
  QLabel* leftName_ = nullptr;
  QLabel* rightName_ = nullptr;
  QToolButton* leftClear_ = nullptr;
  QToolButton* rightClear_ = nullptr;
  std::array<FilterChip*, 5> chips_{};
  QCheckBox* subfolders_ = nullptr;
  QStackedWidget* results_ = nullptr;
  QWidget* messagePage_ = nullptr;
  QLabel* messageIcon_ = nullptr;
  QLabel* messageText_ = nullptr;
  QWidget* scanningPage_ = nullptr;
  QWidget* listPage_ = nullptr;
  ComparisonListView* list_ = nullptr;
  std::array<QLabel*, 4> summaryLabels_{};
  QWidget* summaryGroup_ = nullptr;
  QLabel* shownCount_ = nullptr;
  QLabel* actionFailure_ = nullptr;
};

}  // namespace korvale
