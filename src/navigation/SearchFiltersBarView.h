// The two-row search filter bar over a tab's SearchOptionsState: it edits the state and shows the
// state's regexError; it has no callback of its own.
#pragma once

#include <QWidget>

#include "navigation/SearchOptionsState.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace korvale {

class SearchFiltersBarView : public QWidget {
  Q_OBJECT
 public:
  explicit SearchFiltersBarView(SearchOptionsState* state, QWidget* parent = nullptr);

  SearchOptionsState* state() const { return state_; }

  // The controls, for the owner's styling and for tests.
  QButtonGroup* searchInGroup() const { return searchInGroup_; }
  QButtonGroup* patternGroup() const { return patternGroup_; }
  QCheckBox* subdirectoriesBox() const { return subdirectoriesBox_; }
  QComboBox* datePicker() const { return datePicker_; }
  QComboBox* sizePicker() const { return sizePicker_; }
  QLabel* regexErrorIcon() const { return regexErrorIcon_; }
  QPushButton* resetButton() const { return resetButton_; }

 private:
  void refresh();
  SearchOptionsState* state_;
  QButtonGroup* searchInGroup_ = nullptr;
  QButtonGroup* patternGroup_ = nullptr;
  QCheckBox* subdirectoriesBox_ = nullptr;
  QComboBox* datePicker_ = nullptr;
  QComboBox* sizePicker_ = nullptr;
  QLabel* regexErrorIcon_ = nullptr;
  QPushButton* resetButton_ = nullptr;
};

}  // namespace korvale
