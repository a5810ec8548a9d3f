// The chooser of Open With > Other…: the installed applications by their names and icons, with a
// field that narrows the list as the user types. Korvale opens the file with the one chosen; it
// never asks the user to find a desktop entry file by its file name.
#pragma once

#include <QDialog>
#include <optional>
#include <vector>

#include "platform/DesktopEntry.h"

class QDialogButtonBox;
class QLineEdit;
class QListWidget;

namespace korvale {

class ApplicationChooser : public QDialog {
  Q_OBJECT
 public:
  // `applications` as the desktop lists them; those it hides from menus are left out, the others are
  // listed by name. `fileName` is the name of the file to open, for the prompt.
  ApplicationChooser(std::vector<DesktopEntry> applications, const QString& fileName, QWidget* parent = nullptr);

  // The application selected, or nothing.
  std::optional<DesktopEntry> chosenApplication() const;

  QLineEdit* filterField() const { return filter_; }
  QListWidget* list() const { return list_; }
  QDialogButtonBox* buttons() const { return buttons_; }
  // The names listed now, in order.
  QStringList shownNames() const;

  // The icon of an application: its theme icon, or the image file its entry names.
  static QIcon iconFor(const DesktopEntry& application);

 private:
  void applyFilter(const QString& text);
  void selectionChanged();

  std::vector<DesktopEntry> applications_;
  QLineEdit* filter_ = nullptr;
  QListWidget* list_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace korvale
