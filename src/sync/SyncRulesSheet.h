// The sheet of a profile's filter rules: hidden files, the checksum flag, the size limit and the
// exclude patterns. Every change is handed on at once (rulesChanged); there is no Cancel.
#pragma once

#include <QDialog>
#include <functional>

#include "sync/SyncRules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace korvale {

class SyncRulesSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 440;

  explicit SyncRulesSheet(const SyncRules& rules, QWidget* parent = nullptr);

  const SyncRules& rules() const { return rules_; }

  // Adds the typed pattern (trimmed; not twice); empties the field either way.
  void addPattern();
  // Removes every entry equal to the pattern.
  void removePattern(const QString& pattern);

  // What the user reads and presses, for tests.
  QCheckBox* hiddenCheckBox() const { return hidden_; }
  QCheckBox* checksumCheckBox() const { return checksum_; }
  QComboBox* sizePicker() const { return size_; }
  QLineEdit* patternField() const { return field_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* doneButton() const { return done_; }
  QListWidget* patternList() const { return list_; }

 Q_SIGNALS:
  void rulesChanged(const korvale::SyncRules& rules);

 private:
  void change(const std::function<void(SyncRules&)>& edit);
  void refresh();

  SyncRules rules_;
  QCheckBox* hidden_ = nullptr;
  QCheckBox* checksum_ = nullptr;
  QComboBox* size_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* field_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* done_ = nullptr;
};

}  // namespace korvale
