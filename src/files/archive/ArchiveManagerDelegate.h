// What an archive run needs of the browser pane that owns its ArchiveManager. The pane lives in a
// higher folder (browser/), so the manager sees it only through this interface.
#pragma once

#include <QString>

#include "files/model/FileItem.h"
#include "platform/Url.h"

namespace korvale {

// Every call arrives on the main thread, and only while the pane exists. A pane that has no
// progress sheet at that moment ignores the progress calls (there is no label or bar to change).
class ArchiveManagerDelegate {
 public:
  virtual ~ArchiveManagerDelegate() = default;

  // The progress sheet shown before the run started.
  virtual void setProgressLabelText(const QString& text) = 0;
  virtual void setProgressBar(double fraction) = 0;  // 0...1, determinate
  virtual void setProgressBarIndeterminate() = 0;    // indeterminate and animating
  virtual void dismissProgressSheet() = 0;

  // The folder the pane shows; listing it again refreshes the pane.
  virtual FileItemPtr currentFolder() const = 0;
  virtual void navigateToFolder(const FileItemPtr& folder) = 0;
  virtual void selectItemAtPath(const Url& url) = 0;

  virtual void showError(const QString& message) = 0;
  // Hands a file to the desktop's default application for its type.
  virtual void openWithDefaultApplication(const Url& url) = 0;
};

}  // namespace korvale
