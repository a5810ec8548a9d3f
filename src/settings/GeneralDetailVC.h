// The settings window's General panel: where the right-click menus are explained (with a button to
// the desktop's mouse and touchpad settings), the window theme, whether changing a special folder
// asks first, and the terminal program that "Open in Terminal" and "Open SSH Terminal" start. It
// keeps nothing of its own: each control writes its setting the moment it changes, and a new panel
// reads the settings again.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace korvale {

class SegmentedControl;

class GeneralDetailVC : public QWidget {
  Q_OBJECT
 public:
  explicit GeneralDetailVC(QWidget* parent = nullptr);

  SegmentedControl* themeControl() const { return themeControl_; }
  QCheckBox* specialFolderWarningsCheckBox() const { return warnings_; }
  QPushButton* mouseSettingsButton() const { return mouseSettings_; }
  QLineEdit* terminalField() const { return terminal_; }

 public Q_SLOTS:
  void specialFolderWarningsChanged(bool enabled);
  // Segment 0 is solid, 1 glass; anything else (no segment) does nothing.
  void themeSegmentChanged(int segment);
  void openSystemSettings();
  // Stores the program without the blanks around it; empty stands for the system's terminal.
  void terminalApplicationChanged(const QString& program);

 private:
  SegmentedControl* themeControl_ = nullptr;
  QCheckBox* warnings_ = nullptr;
  QPushButton* mouseSettings_ = nullptr;
  QLineEdit* terminal_ = nullptr;
};

}  // namespace korvale
