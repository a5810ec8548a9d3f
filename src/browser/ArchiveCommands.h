// The pane's archive commands: compressing entries into a folder (a ZIP with a password asks for it
// first), and extracting an opened archive beside itself (a protected ZIP asks for its password).
// The work is ArchiveManager's; the run's sheet is the pane's progress sheet, and the end is told by
// signals: the folder to list again with the result selected, or the archive to hand to the desktop
// when no tool could open it.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "files/archive/ArchiveManager.h"
#include "files/model/FileItem.h"

class QWidget;

namespace korvale {

class PaneProgressSheet;

class ArchiveCommands : public QObject {
  Q_OBJECT
 public:
  // `pane`: the window the prompts are modal to; it owns this object and `progress`.
  ArchiveCommands(QWidget* pane, PaneProgressSheet* progress);

  // Compresses the items (each once, in the order given) into `folder`, named after the first;
  // without a folder (a search, Recents) the command is refused.
  void compress(const FileItemList& items, const FileItemPtr& folder, const ArchiveManager::Format& format);
  // Asks for the password twice, then compresses as a protected ZIP.
  void compressWithPassword(const FileItemList& items, const FileItemPtr& folder);
  // Opening a ZIP, TAR or TAR.GZ archive extracts it into `folder` (a protected ZIP asks for its
  // password first); false for any other item.
  bool extractIfArchive(const FileItemPtr& item, const FileItemPtr& folder);
  void extract(const FileItemPtr& item, const FileItemPtr& folder);
  void extractZip(const FileItemPtr& item, const FileItemPtr& folder);
  // "Password Required" for the archive named `archive`: the completion gets the text exactly as
  // typed, and is not called on Cancel. `refused`: the password the archive refused, shown again.
  void promptPassword(const std::function<void(const QString&)>& completion, const QString& archive = {},
                      const std::optional<QString>& refused = std::nullopt);
  // Made on first use; kept for the pane's life, and a run holds it too until its last report.
  std::shared_ptr<ArchiveManager> manager();

 Q_SIGNALS:
  // A run ended well: the shown folder is listed again and `selected` (the archive, or the folder
  // extracted) selected in it.
  void finished(const korvale::Url& selected);
  // No tool could open the archive: the desktop's application for it opens it instead.
  void openRequested(const korvale::Url& archive);
  // A failure the user must read.
  void errorMessage(const QString& message);

 private:
  // Extracts with the password given (none: the archive is not protected); a wrong one asks again.
  void startZipExtraction(const FileItemPtr& item, const Url& destination, const std::optional<QString>& password);
  // An archive run's sheet and ending; `asksAgainForPassword`: a wrong password is no error to show.
  void watch(const JobPtr& job, const Url& archive, const QString& title, const QString& message,
             bool asksAgainForPassword = false);

  QWidget* pane_;
  QPointer<PaneProgressSheet> progress_;
  std::shared_ptr<ArchiveManager> manager_;
};

}  // namespace korvale
