// The content of the settings window. It offers what Korvale can set today: the window theme and
// whether hidden files are shown. Both follow changes made elsewhere (the View menu, another window).
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;

namespace korvale {

class SettingsViewController : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsViewController(QWidget* parent = nullptr);
  ~SettingsViewController() override;

  QComboBox* themeChooser() const { return themeChooser_; }
  QCheckBox* hiddenFilesCheckBox() const { return hiddenFiles_; }

 private:
  void refresh();
  void chooseTheme(int index);
  void setShowHiddenFiles(bool show);

  QComboBox* themeChooser_ = nullptr;
  QCheckBox* hiddenFiles_ = nullptr;
};

}  // namespace korvale
