// The sheet in which the user sets the permission bits of one server item: a grid of nine boxes
// and an octal field kept in step, six presets, Cancel and Apply. It talks to no server: Apply
// hands the mode to its caller. The set-user-ID, set-group-ID and sticky bits of the item are
// kept: three digits apply with the item's own leading digit, four digits set it as typed.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace korvale {

class RemotePermissionsView : public QDialog {
  Q_OBJECT
 public:
  // permissions: the item's mode text as a listing gives it ("drwxr-xr-x", or nine letters).
  RemotePermissionsView(const std::optional<QString>& permissions, const QString& itemName, QWidget* parent = nullptr);

  // Shows the sheet over `parent` (window-modal) and returns at once; Apply calls onApply with the
  // mode: three or four octal digits.
  static RemotePermissionsView* present(const std::optional<QString>& permissions, const QString& itemName,
                                        QWidget* parent, std::function<void(const QString& mode)> onApply);

  // The mode Apply sends while the field is valid: the field's digits, after the item's own
  // set-id and sticky digit when the field holds three.
  QString modeToApply() const;
  bool isOctalValid() const { return octalValid_; }

  // "%03o" of the nine bits; the nine bits of a mode.
  static QString octalString(const std::array<bool, 9>& bits);
  static std::array<bool, 9> bits(int mode);

  QCheckBox* checkBox(int row, int column) const { return boxes_[std::size_t(row * 3 + column)]; }
  QLineEdit* octalField() const { return octal_; }
  QLabel* hintLabel() const { return hint_; }
  QLabel* keptBitsLabel() const { return kept_; }
  QToolButton* presetsButton() const { return presets_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* cancelButton() const { return cancel_; }

 Q_SIGNALS:
  void applied(const QString& mode);

 private:
  void handleOctalInput(const QString& text);
  void applyPreset(const QString& digits);
  void showBits();

  std::array<bool, 9> bits_{};
  int specialBits_ = 0;  // the item's set-user-ID (4), set-group-ID (2) and sticky (1) bits
  bool octalValid_ = true;
  std::array<QCheckBox*, 9> boxes_{};
  QLineEdit* octal_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* kept_ = nullptr;
  QToolButton* presets_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace korvale
