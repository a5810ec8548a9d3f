// The settings window's Keyboard Shortcuts panel: a reference sheet of the keys Korvale answers to,
// in five sections, and the one keyboard setting, what Delete and Backspace do in a pane. The keys
// of menu commands are read from the command registry, so the sheet shows the keys the menus show
// and leaves out a command that has none; the panes' own keys (Return, the arrows, Escape, Delete)
// are fixed. The sheet binds no key.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QRadioButton;

namespace korvale {

class CommandRegistry;

class ShortcutsDetailVC : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    QString section;
    QString keys;
    QString description;
    // The registry's id of the command whose key this is; empty for a pane's own key.
    QString commandID;
  };

  explicit ShortcutsDetailVC(CommandRegistry* commands, QWidget* parent = nullptr);

  // The sheet's rows as shown, in order.
  const std::vector<Row>& rows() const { return rows_; }
  // The rows of a registry: the commands' keys as its actions hold them now, the panes' own keys.
  static std::vector<Row> rowsFor(const CommandRegistry* commands);

  QRadioButton* deleteButton() const { return deleteButton_; }
  QRadioButton* navigateBackButton() const { return navigateBackButton_; }

 public Q_SLOTS:
  // Stores the clicked button's value (0 delete, 1 go back) under "DeleteKeyBehavior".
  void deleteKeyBehaviorChanged(int value);

 private:
  std::vector<Row> rows_;
  QRadioButton* deleteButton_ = nullptr;
  QRadioButton* navigateBackButton_ = nullptr;
};

}  // namespace korvale
