// The pane's commands that hand entries to the desktop: the terminal, tags, Quick Access (with
// undo), the properties window, Open With and the application chooser. Each takes the entries it
// acts on; failures and changes are told by signals.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "files/model/FileItem.h"

class QWidget;

namespace korvale {

class UndoManager;

class DesktopCommands : public QObject {
  Q_OBJECT
 public:
  // `pane`: the window the dialogs are modal to; it owns this object.
  explicit DesktopCommands(QWidget* pane);

  // The undo manager a new pin registers with; without one a pin has no undo.
  void setUndoManager(UndoManager* manager);

  // A terminal in the local folder.
  void openInTerminal(const FileItemPtr& folder);
  // Each local entry's tag flips on its own: a mixed selection stays mixed. Entries whose tags
  // cannot be written are named in one errorMessage.
  void toggleTag(const FileItemList& items, const QString& tagName);
  // Clears every tag of the local entries; an entry whose tags cannot be written keeps them and is
  // named in one errorMessage.
  void clearTags(const FileItemList& items);
  // Pins a folder to Quick Access; only a new pin is an undo step.
  void pinToQuickAccess(const FileItemPtr& folder);
  // The desktop's properties window of a local entry.
  void showProperties(const FileItemPtr& item);
  // Opens a file (a cloud file through its downloaded copy) with the application of that desktop id.
  void openWithApplication(const FileItemPtr& item, const QString& desktopId);
  // Asks for an application, then opens the local file with it.
  void openWithOtherApplication(const FileItemPtr& item);
  // The files among `items` whose data is at hand for a checksum: no folders, and cloud files only
  // with a downloaded copy.
  static FileItemList checksummable(const FileItemList& items);

 Q_SIGNALS:
  void tagsChanged();
  // A failure the user must read.
  void errorMessage(const QString& message);

 private:
  // One line of the message about tags that could not be changed: the item and why.
  static QString tagFailure(const QString& name, int error);
  void reportTagFailures(const QStringList& failures);

  void registerPinStep(const QString& path, const QString& actionName);

  QWidget* pane_;
  QPointer<UndoManager> undoManager_;
};

}  // namespace korvale
