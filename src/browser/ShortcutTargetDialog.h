// The open panel of a new shortcut: it chooses one file or one folder. A plain file dialog can
// choose either kind only as files: its accept button opens a selected folder to look inside, so no
// folder could ever become a shortcut's target. Here a folder selected in the list (or typed) is
// chosen by the accept button, which keeps its "Create Shortcut" label; a double click still
// opens a folder.
#pragma once

#include <QFileDialog>

namespace korvale {

class ShortcutTargetDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit ShortcutTargetDialog(QWidget* parent);

 protected:
  void accept() override;

 private:
  void keepAcceptLabel();
};

}  // namespace korvale
