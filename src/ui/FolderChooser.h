// The dialog in which the user chooses one folder (a comparison's side, a snapshot's source or
// destination, a sync's local end). It opens where the user is: at the folder the caller already
// holds for it, else at the folder the window shows, else at home; and it says in its title what
// it is for. A plain Qt folder dialog would open wherever the last file dialog of the process was
// left (an application folder, after Open With) under the title "Find Directory".
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace korvale {

class FolderChooser {
 public:
  struct Request {
    // The dialog's title, also the label of its default button ("Choose Folder").
    QString title;
    // The folder chosen before for the same purpose; empty or gone: the shown folder.
    QString currentFolder;
    // Whether the dialog offers to make a new folder (a destination), or only reads (a source).
    bool canCreateFolders = true;
  };

  // Runs the dialog modally over the parent's window; the path of the folder chosen, or nothing when
  // the user cancels.
  static std::optional<QString> choose(QWidget* parent, const Request& request);
  // The dialog as choose() runs it, not yet shown.
  static QFileDialog* makeDialog(QWidget* parent, const Request& request);

  // The folder the user looks at from `widget` (the active pane's folder of the tab it belongs to),
  // empty when there is none. The shell installs the answer; without it, choosers start at home.
  using ShownFolderProvider = std::function<QString(const QWidget* widget)>;
  static void setShownFolderProvider(ShownFolderProvider provider);
  // Where a dialog for `request` opened from `widget` starts.
  static QString startFolder(const QWidget* widget, const Request& request);
};

}  // namespace korvale
