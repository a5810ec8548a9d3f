// The two-row search filter bar over a tab's SearchOptionsState: it edits the state and shows the
// state's regexError (a warning symbol and the compiler's message); it has no callback of its own.
// Every picker shows its texts whole: a picker is never narrower than its widest text.
#pragma once

#include <QWidget>

#include "files/search/SearchOptionsState.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace korvale {

class SegmentedControl;

class SearchFiltersBarView : public QWidget {
  Q_OBJECT
 public:
  explicit SearchFiltersBarView(SearchOptionsState* state, QWidget* parent = nullptr);

  SearchOptionsState* state() const { return state_; }

  // The controls, for the owner's styling and for tests.
  SegmentedControl* searchInGroup() const { return searchInGroup_; }
  SegmentedControl* patternGroup() const { return patternGroup_; }
  QCheckBox* subdirectoriesBox() const { return subdirectoriesBox_; }
  QComboBox* datePicker() const { return datePicker_; }
  QComboBox* sizePicker() const { return sizePicker_; }
  QLabel* regexErrorIcon() const { return regexErrorIcon_; }
  QLabel* regexErrorLabel() const { return regexErrorLabel_; }
  // The accent dots that mark a date or size picker set to something else than "any".
  QWidget* dateDot() const { return dateDot_; }
  QWidget* sizeDot() const { return sizeDot_; }
  QPushButton* resetButton() const { return resetButton_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  // The captions' dim colour, readable on the chrome under the bar.
  void applyCaptionColour();
  void placeDots();
  SearchOptionsState* state_;
  SegmentedControl* searchInGroup_ = nullptr;
  SegmentedControl* patternGroup_ = nullptr;
  QCheckBox* subdirectoriesBox_ = nullptr;
  QComboBox* datePicker_ = nullptr;
  QComboBox* sizePicker_ = nullptr;
  QLabel* regexErrorIcon_ = nullptr;
  QLabel* regexErrorLabel_ = nullptr;
  QWidget* dateDot_ = nullptr;
  QWidget* sizeDot_ = nullptr;
  QPushButton* resetButton_ = nullptr;
};

}  // namespace korvale
