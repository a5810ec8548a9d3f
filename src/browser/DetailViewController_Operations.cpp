// The pane's file commands: the progress sheet, errors, the conflict question, copy and move,
// Trash, new folder and text document, rename, shortcuts and the clipboard.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>

#include "browser/DetailItemModel.h"
#include "browser/DetailViewController.h"
#include "browser/DetailViewController_Private.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/FileOperationManager.h"
#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/NotificationCenter.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Alert.h"

namespace korvale {

namespace {

// Escape presses Cancel, as in an alert, instead of closing the sheet under a running operation.
class ProgressSheet : public QDialog {
 public:
  using QDialog::QDialog;
  // Set by showProgressSheet once the button exists; until then reject does nothing.
  QPushButton* cancelButton = nullptr;
  // QDialog calls this for Escape and for the window's close button. The base method is not
  // called, so the sheet stays open until dismissProgressSheet hides it at the end of the run.
  void reject() override {
    if (cancelButton) cancelButton->click();
  }
};

// The first free name in the folder: "base.ext", then "base 2.ext", "base 3.ext"...
QString freeName(const QString& folder, const QString& base, const QString& extension) {
  // The first round tries the plain name, later ones put the number before the extension: with
  // "New Text Document.txt" taken, the next try is "New Text Document 2.txt". The result is free
  // at the moment of the test and reserves nothing.
  for (int n = 1;; ++n) {
    QString name = n == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(n);
    if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
    if (!NativeFileSystem::entryExists(NativeFileSystem::encode(folder + QLatin1Char('/') + name))) return name;
  }
}

// Creates the folder or the empty file; never over an existing entry.
bool createEntry(const QString& path, bool isFolder) {
  // On failure errno tells the caller why; createNewEntry depends on it to see whether the name
  // was taken. The modes 0777 and 0666 are narrowed by the user's umask.
  const QByteArray native = NativeFileSystem::encode(path);
  if (isFolder) return ::mkdir(native.constData(), 0777) == 0;
  // O_EXCL makes the test and the creation one step: an existing entry, even a dangling link,
  // fails with EEXIST instead of being opened.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Undoing a creation removes the new entry only while it is still empty; what the user has put
// into it since is never deleted, it goes to the Trash instead.
bool removeCreatedEntry(const QString& path, bool isFolder) {
  const QByteArray native = NativeFileSystem::encode(path);
  // rmdir itself refuses a folder that has contents; for a file the size is tested first, since
  // unlink would remove it whatever it holds.
  if (isFolder ? ::rmdir(native.constData()) == 0 : (QFileInfo(path).size() == 0 && ::unlink(native.constData()) == 0))
    return true;
  // Also reached when the removal above failed for another reason. Without a result from the Trash
  // the answer is false, and the undo step then stops.
  return Trash::moveToTrash(native).has_value();
}

bool validName(const QString& name) {
  // A slash would lead into another folder, a null character would end the native path early, and
  // "." and ".." are the folder itself and its parent.
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
         name != QLatin1String(".") && name != QLatin1String("..");
}

}  // namespace

// ---- Progress sheet and errors

void DetailViewController::showProgressSheet(const QString& title, const QString& message) {
  // The pane has one sheet at a time; an earlier one gives way, as the member pointers can follow
  // just one.
  if (progressSheet_) dismissProgressSheet();
  auto* sheet = new ProgressSheet(window());
  // Blocks the pane's window while leaving the application's other windows usable during the run.
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setWindowTitle(title);
  auto* column = new QVBoxLayout(sheet);
  auto* titleLabel = new QLabel(title, sheet);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  titleLabel->setObjectName(QStringLiteral("messageText"));
  auto* messageLabel = new QLabel(message, sheet);
  messageLabel->setObjectName(QStringLiteral("informativeText"));
  messageLabel->setWordWrap(true);
  column->addWidget(titleLabel);
  column->addWidget(messageLabel);

  auto* accessory = new QWidget(sheet);
  accessory->setFixedSize(300, 60);
  auto* stack = new QVBoxLayout(accessory);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* label = new QLabel(QStringLiteral("Preparing..."), accessory);
  QFont small = label->font();
  small.setPointSize(11);
  label->setFont(small);
  label->setForegroundRole(QPalette::PlaceholderText);
  auto* bar = new QProgressBar(accessory);
  bar->setFixedWidth(290);
  // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would show Qt's busy animation.
  // setProgressBar changes to percent with the first report.
  bar->setRange(0, 1);
  bar->setValue(0);
  bar->setTextVisible(false);
  stack->addWidget(label);
  stack->addWidget(bar);
  column->addWidget(accessory);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
  // Links Escape to the button, so that both ways of stopping end in cancelRun.
  sheet->cancelButton = cancel;
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &DetailViewController::cancelRun);

  progressSheet_ = sheet;
  progressLabel_ = label;
  progressBar_ = bar;
  // open() returns at once, unlike exec(), so the caller can go on to start the run. With a hidden
  // window the sheet is built but not shown, and progress is still written to it.
  if (window()->isVisible()) sheet->open();
}

void DetailViewController::setProgressBar(double fraction) {
  if (!progressBar_) return;
  // The range is set with each report because the bar may be at 0 to 1 from its creation or at 0
  // to 0 from the busy state. A fraction of 0.256 shows as 26; 1.2 is held at 100.
  progressBar_->setRange(0, 100);
  progressBar_->setValue(qRound(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

void DetailViewController::dismissProgressSheet() {
  if (progressSheet_) {
    progressSheet_->hide();
    // Deletion waits for the event loop, since this may be running inside one of the sheet's own
    // signals. Without a sheet the method does no more than clear the pointers.
    progressSheet_->deleteLater();
  }
  progressSheet_ = nullptr;
  progressBar_ = nullptr;
}

void DetailViewController::cancelRun() {
  // Only the run this pane started: another pane's run goes on.
  if (!d_->runProgress) return;
  // This asks the run to stop; it does not end it here. The sheet stays up with a busy bar until
  // the run's completion handler dismisses it.
  d_->runProgress->cancel();
  if (progressLabel_) progressLabel_->setText(QStringLiteral("Stopping... please wait."));
  if (progressBar_) progressBar_->setRange(0, 0);
}

void DetailViewController::showError(const QString& message) {
  // Widgets belong to the main thread, so a call from a worker is passed on and returns before the
  // message is shown. The weak pointer covers a pane closed in between.
  if (!isMainThread()) {
    QPointer<DetailViewController> weak(this);
    runOnMain([weak, message] {
      if (weak) weak->showError(message);
    });
    return;
  }
  Alert alert(QStringLiteral("Error"), message, {QStringLiteral("OK")}, Alert::Style::Warning);
  alert.runModal(window());
}

void DetailViewController::notifyFileSystemDidUpdate(const Url& folder) {
  // The folder travels as a string under "url", so observers have to build their Url from it
  // again.
  NotificationCenter::defaultCenter().post(NotificationNames::fileSystemDidUpdate, nullptr,
                                           {{QStringLiteral("url"), folder.toString()}});
}

// ---- Copy, move and Trash

void DetailViewController::copyOrMoveURLs(const std::vector<Url>& urls, const Url& destinationFolder, bool move) {
  // Leaves before the sheet is shown: without a run there would be no completion handler to
  // dismiss it.
  if (urls.empty()) return;
  showProgressSheet(move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
                    QStringLiteral("Processing %1 items...").arg(urls.size()));
  // The run can outlast the pane, so the callbacks below hold it weakly and test it before use.
  QPointer<DetailViewController> weak(this);

  // Answers one name conflict; the second value says whether the answer holds for the conflicts
  // that follow.
  auto conflict = [weak](const QString& name) -> FileOperationManager::ConflictAnswer {
    using R = FileOperationManager::ConflictResolution;
    // With the pane gone there is no one to ask, and skipping leaves the existing item untouched.
    if (!weak) return {R::skip, false};
    Alert alert(QStringLiteral("File already exists"),
                QStringLiteral("An item named \"%1\" already exists. Do you want to replace it?").arg(name),
                {QStringLiteral("Keep Both"), QStringLiteral("Skip"), QStringLiteral("Replace"),
                 QStringLiteral("Cancel Operation")});
    alert.setIconSymbol(QStringLiteral("doc.on.doc.fill"));
    alert.setCheckBox(QStringLiteral("Apply to all"), false);
    // The answer is the button's place in the list above: 0 Keep Both, 1 Skip, 2 Replace, 3 Cancel
    // Operation. Reordering the titles means changing the cases as well.
    const int answer = alert.runModal(weak->window());
    switch (answer) {
      case 0:
        return {R::keepBoth, alert.isChecked()};
      case 2:
        return {R::replace, alert.isChecked()};
      case 3:
        // The check box is ignored here, as cancelling already ends the whole run.
        return {R::cancelOperation, false};
      case 1:
        return {R::skip, alert.isChecked()};
      // Any other result counts as Skip, so that replacing takes an explicit choice.
      default:
        return {R::skip, alert.isChecked()};
    }
  };
  auto progress = [weak](const QString& message, double fraction) {
    if (!weak) return;
    weak->setProgressBar(fraction);
    if (weak->progressLabel_) weak->progressLabel_->setText(message);
  };
  // The completion handler has to know its own run, but is made before performOperation returns
  // it. Both share this holder, which is filled by the assignment below.
  auto run = std::make_shared<OperationProgressPtr>();
  auto completion = [weak, run, destinationFolder, move](const std::vector<Url>&, const std::vector<Error>& errors) {
    if (!weak) return;
    // Cleared just when it is still this run: if the pane has started another since, that one must
    // stay cancellable.
    if (weak->d_->runProgress == *run) weak->d_->runProgress.reset();
    // The sheet goes before any error is shown, so that the alert does not compete with another
    // modal window.
    weak->dismissProgressSheet();
    // Of several errors the first one's message stands for all.
    if (!errors.empty())
      weak->showError(
          (move ? QStringLiteral("Failed to move some items: ") : QStringLiteral("Failed to copy some items: ")) +
          errors.front().message);
    // Done after errors too, since part of the items may have been copied or moved by then.
    weak->reloadFolder();
    weak->notifyFileSystemDidUpdate(destinationFolder);
    Q_EMIT weak->operationFinished();
  };
  *run = FileOperationManager::shared().performOperation(
      urls, destinationFolder,
      move ? FileOperationManager::OperationType::move : FileOperationManager::OperationType::copy, undoManager(),
      conflict, progress, completion);
  // From here on cancelRun can reach the run.
  d_->runProgress = *run;
}

void DetailViewController::moveItemsToTrash(const std::vector<Url>& urls) {
  // Follows the same course as copyOrMoveURLs, without a conflict question: sheet, run, completion
  // handler, and the shared holder that lets the handler recognise its run.
  if (urls.empty()) return;
  showProgressSheet(QStringLiteral("Moving to Trash"),
                    QStringLiteral("Preparing to delete %1 items...").arg(urls.size()));
  QPointer<DetailViewController> weak(this);
  auto run = std::make_shared<OperationProgressPtr>();
  *run = FileOperationManager::shared().trashItems(
      urls, undoManager(),
      [weak](const QString& message, double fraction) {
        if (!weak) return;
        weak->setProgressBar(fraction);
        if (weak->progressLabel_) weak->progressLabel_->setText(message);
      },
      [weak, run](const std::vector<Url>&, const std::vector<Error>& errors) {
        if (!weak) return;
        if (weak->d_->runProgress == *run) weak->d_->runProgress.reset();
        weak->dismissProgressSheet();
        if (!errors.empty()) weak->showError(QStringLiteral("Failed to trash some items."));
        weak->reloadFolder();
        // The folder meant is the one shown when the run ends; if the pane shows none by then,
        // nothing is announced.
        if (weak->currentFolder_) weak->notifyFileSystemDidUpdate(weak->currentFolder_->url);
        Q_EMIT weak->operationFinished();
      });
  d_->runProgress = *run;
}

void DetailViewController::deleteSelection() {
  const FileItemList items = selectedFileItems();
  if (items.empty()) return;
  Alert alert(QStringLiteral("Move %1 item(s) to Trash?").arg(items.size()),
              QStringLiteral("This action can be undone."),
              {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")});
  // Button 0 is Move to Trash; whatever else comes back leaves the items alone.
  if (alert.runModal(window()) != 0) return;
  // Built from the list taken before the question, so what goes to the Trash is what the alert
  // counted, even if the selection has changed meanwhile.
  std::vector<Url> urls;
  for (const FileItemPtr& item : items) urls.push_back(item->url);
  moveItemsToTrash(urls);
}

// ---- Clipboard

void DetailViewController::copySelection(bool cut) {
  std::vector<Url> urls;
  // Cloud and server entries are left out; a mixed selection puts its local part on the clipboard.
  for (const FileItemPtr& item : selectedFileItems())
    if (item->url.isLocalFile()) urls.push_back(item->url);
  // With nothing local selected, the clipboard keeps what it held. A cut is just noted here; the
  // files move when they are pasted.
  if (!urls.empty()) FileClipboard::write(urls, cut);
}

void DetailViewController::pasteFromClipboard() {
  // Pasting needs a folder on the local disk as its destination.
  if (!currentFolder_ || !currentFolder_->url.isLocalFile()) return;
  const FileClipboard::Contents contents = FileClipboard::read();
  if (contents.urls.empty()) return;
  // A cut is moved once; the clipboard then holds nothing that could be moved again.
  if (contents.cut) FileClipboard::write({}, false);
  // Works from the contents read above, so clearing the clipboard after a cut does not lose the
  // list.
  copyOrMoveURLs(contents.urls, currentFolder_->url, contents.cut);
}

// ---- New folder and text document

void DetailViewController::registerCreationUndo(UndoManager* manager, const Url& url, bool isFolder,
                                                const QString& actionName) {
  // Without an undo manager the new entry simply has no undo step.
  if (!manager) return;
  QPointer<DetailViewController> weak(this);
  // The steps are kept inside the manager and may run much later, so neither it nor the pane is
  // held strongly.
  QPointer<UndoManager> weakManager(manager);
  // The explicit group makes the creation one undo step with its own name.
  manager->beginUndoGrouping();
  manager->registerUndo(this, [weak, weakManager, url, isFolder, actionName] {
    if (!weak || !weakManager) return;
    // When the entry cannot be removed, the step ends here: no redo is registered and the listing
    // is not refreshed.
    if (!removeCreatedEntry(url.toLocalFile(), isFolder)) return;
    // Registered while undoing: the redo of the creation.
    weakManager->registerUndo(weak, [weak, weakManager, url, isFolder, actionName] {
      if (!weak || !weakManager) return;
      // Redo makes an empty entry under the same name as before. If that name has been taken
      // since, createEntry fails and the chain ends.
      if (!createEntry(url.toLocalFile(), isFolder)) return;
      // Registers the undo of the repeated creation through this same method, so undo and redo can
      // alternate any number of times.
      weak->registerCreationUndo(weakManager, url, isFolder, actionName);
      weak->reloadFolder();
      weak->notifyFileSystemDidUpdate(url.deletingLastPathComponent());
    });
    weakManager->setActionName(actionName);
    weak->reloadFolder();
    weak->notifyFileSystemDidUpdate(url.deletingLastPathComponent());
  });
  manager->setActionName(actionName);
  manager->endUndoGrouping();
}

void DetailViewController::newFolder() {
  // The empty extension keeps freeName from adding a dot.
  createNewEntry(QStringLiteral("Untitled Folder"), {}, true, QStringLiteral("Create Folder"));
}

void DetailViewController::newTextFile() {
  createNewEntry(QStringLiteral("New Text Document"), QStringLiteral("txt"), false,
                 QStringLiteral("New Text Document"));
}

void DetailViewController::createNewEntry(const QString& base, const QString& extension, bool isFolder,
                                          const QString& actionName) {
  // New entries are made on the local disk; elsewhere the command does nothing.
  if (!currentFolder_ || !currentFolder_->url.isLocalFile()) return;
  const QString folder = currentFolder_->url.toLocalFile();
  // Another program may take the name between the test and the creation: try the next one then.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Looked up again in each round, so a name lost to another program is passed over the next
    // time.
    const QString name = freeName(folder, base, extension);
    const Url url = currentFolder_->url.appendingPathComponent(name);
    if (createEntry(url.toLocalFile(), isFolder)) {
      registerCreationUndo(undoManager(), url, isFolder, actionName);
      // Both are set before the load, so that they are in place when the new listing arrives.
      d_->pendingSelectPath = url.path();
      d_->pendingEdit = true;
      loadFolderContents();
      notifyFileSystemDidUpdate(currentFolder_->url);
      return;
    }
    // EEXIST alone is worth another try; a missing permission or a full disk would fail the same
    // way under the next name.
    if (errno != EEXIST) break;
  }
  showError((isFolder ? QStringLiteral("Could not create a folder in \u201C%1\u201D: %2")
                      : QStringLiteral("Could not create a file in \u201C%1\u201D: %2"))
                .arg(currentFolder_->name, qt_error_string(errno)));
}

// ---- Rename

namespace {
// Renames and registers the rename back (whose own undo renames forth again) under one name.
bool renameWithUndo(QPointer<DetailViewController> pane, QPointer<UndoManager> manager, const Url& from, const Url& to,
                    const QString& actionName) {
  // The rename refuses an existing target instead of replacing it, and leaves the reason in errno
  // for renameItem. Nothing is registered for a rename that failed.
  if (NativeFileSystem::renameNoReplace(NativeFileSystem::encode(from.toLocalFile()),
                                        NativeFileSystem::encode(to.toLocalFile())) != 0)
    return false;
  if (manager && pane) {
    // During an undo or redo the manager is already collecting the opposite step, so a group is
    // opened just for a rename made directly.
    const bool grouping = !manager->isUndoing() && !manager->isRedoing();
    if (grouping) manager->beginUndoGrouping();
    // Source and target change places: after "a" to "b" the undo renames "b" to "a" and thereby
    // registers "a" to "b" as the redo. Should a name be taken by then, the rename fails and the
    // chain ends.
    manager->registerUndo(pane, [pane, manager, from, to, actionName] {
      if (renameWithUndo(pane, manager, to, from, actionName) && pane) {
        pane->reloadFolder();
        NotificationCenter::defaultCenter().post(
            NotificationNames::fileSystemDidUpdate, nullptr,
            {{QStringLiteral("url"), from.deletingLastPathComponent().toString()}});
      }
    });
    manager->setActionName(actionName);
    if (grouping) manager->endUndoGrouping();
  }
  return true;
}
}  // namespace

bool DetailViewController::renameItem(const FileItemPtr& item, const QString& newName) {
  // These cases return false without a message, an unchanged name among them, since there is
  // nothing to rename.
  if (!item || !item->url.isLocalFile() || newName == item->name) return false;
  if (!validName(newName)) {
    showError(QStringLiteral("\u201C%1\u201D is not a valid name.").arg(newName));
    return false;
  }
  // Just the last component changes, so a rename keeps the entry in its folder.
  const Url target = item->url.deletingLastPathComponent().appendingPathComponent(newName);
  if (!renameWithUndo(this, undoManager(), item->url, target, QStringLiteral("Rename ") + item->name)) {
    // Saved at once, because building the message may itself change errno.
    const int error = errno;
    showError(error == EEXIST
                  ? QStringLiteral("The name \u201C%1\u201D is already taken.").arg(newName)
                  : QStringLiteral("Could not rename \u201C%1\u201D: %2").arg(item->name, qt_error_string(error)));
    return false;
  }
  // Set before the load, with the path under the new name, as the old one no longer exists.
  d_->pendingSelectPath = target.path();
  loadFolderContents();
  notifyFileSystemDidUpdate(target.deletingLastPathComponent());
  return true;
}

void DetailViewController::renameSelection() {
  const FileItemList items = selectedFileItems();
  // One entry opens the name editor in its row, several give a line in the status bar, and none
  // does nothing.
  if (items.size() == 1) {
    const int row = model_->rowOfItem(*items.front());
    QAbstractItemView* view = currentView();
    view->setFocus(Qt::OtherFocusReason);
    view->edit(model_->index(row, DetailItemModel::NameColumn));
  } else if (items.size() > 1) {
    statusLabel_->setText(QStringLiteral("Renaming several items at once is not available yet."));
  }
}

// ---- Shortcuts

void DetailViewController::createLocalShortcut() {
  if (!currentFolder_ || !currentFolder_->url.isLocalFile()) return;
  QFileDialog dialog(window(), QStringLiteral("Choose Shortcut Target"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // AnyFile accepts files and folders alike, but also a typed name that does not exist; the test
  // after the dialog catches that.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Create Shortcut"));
  dialog.setLabelText(QFileDialog::LookIn,
                      QStringLiteral("Select the file or folder you want to create a shortcut to:"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString target = dialog.selectedFiles().first();
  const QFileInfo info(target);
  // exists() follows links and is false for a dangling one; isSymLink() lets such a link be a
  // target all the same.
  if (!info.exists() && !info.isSymLink()) return;
  const QString folder = currentFolder_->url.toLocalFile();
  // A path such as "/" has no last component to name the shortcut after.
  const QString base = info.fileName().isEmpty() ? QStringLiteral("Shortcut") : info.fileName();
  // The whole file name is passed as the base, so a number goes at the very end: "a.txt" becomes
  // "a.txt 2".
  const QString name = freeName(folder, base, {});
  // The link stores the absolute path, so it does not depend on the folder it lies in.
  if (!QFile::link(info.absoluteFilePath(), folder + QLatin1Char('/') + name)) {
    showError(QStringLiteral("Could not create a shortcut to \u201C%1\u201D.").arg(base));
    return;
  }
  d_->pendingSelectPath = currentFolder_->url.appendingPathComponent(name).path();
  loadFolderContents();
  notifyFileSystemDidUpdate(currentFolder_->url);
}

// ---- Archive runs

std::shared_ptr<ArchiveManager> DetailViewController::archiveManager() {
  // Made on first use and kept, so later calls share one manager that reports to this pane as its
  // delegate.
  if (!d_->archiveManager) {
    d_->archiveManager = std::make_shared<ArchiveManager>();
    d_->archiveManager->setDelegate(this);
  }
  return d_->archiveManager;
}

void DetailViewController::setProgressLabelText(const QString& text) {
  // Does nothing while no sheet has been shown, so callers need not test for one.
  if (progressLabel_) progressLabel_->setText(text);
}

void DetailViewController::setProgressBarIndeterminate() {
  // An empty range is Qt's sign for a busy bar; the next setProgressBar call returns it to
  // percent.
  if (progressBar_) progressBar_->setRange(0, 0);
}

void DetailViewController::openWithDefaultApplication(const Url& url) {
  // Hands the URL to the desktop, which picks the application.
  QDesktopServices::openUrl(url.toQUrl());
}

}  // namespace korvale
