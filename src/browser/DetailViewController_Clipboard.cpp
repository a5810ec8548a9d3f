// Cut, Copy and Paste of the pane, and the marks of a pending Cut: the entries cut here are drawn
// dimmed in both views until the cut ends, so that the user sees what a paste would move.
#include <QClipboard>
#include <QGuiApplication>

#include "browser/CloudFileCommands.h"
#include "browser/DetailItemModel.h"
#include "browser/DetailViewController.h"
#include "browser/FileCommands.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/LocalFileCommands.h"
#include "files/seams/CloudTypes.h"

namespace korvale {

const QSet<QString>& DetailViewController::itemsPendingCut() const {
  return view_->model()->itemsPendingCut();
}

void DetailViewController::cut() {
  const std::vector<Url> urls = commands_->cut(selectedItems());
  // Declined, or nothing local selected: an earlier pending cut stays as it was.
  if (urls.empty()) return;
  QSet<QString> paths;
  for (const Url& url : urls) paths.insert(url.path());
  view_->model()->setItemsPendingCut(paths);
}

void DetailViewController::copy() {
  // A copy ends this pane's cut even with nothing selected: the clipboard no longer moves anything.
  clearPendingCut();
  const FileItemList items = selectedItems();
  // Cloud entries are remembered for a paste into a cloud folder; files alone are the local commands'.
  if (!cloudCommands_->copy(items)) commands_->copy(items);
}

void DetailViewController::paste() {
  const FileItemList selection = selectedItems();
  const FileItemPtr destination = LocalFileCommands::pasteDestination(selection, currentFolder_);
  if (destination && isCloudLocation(destination->url)) {
    if (!isSearching()) cloudCommands_->paste(destination->url);
    return;
  }
  commands_->paste(selection, currentFolder_);
}

void DetailViewController::clearPendingCut() {
  if (itemsPendingCut().isEmpty()) return;
  view_->model()->setItemsPendingCut({});
  FileClipboard::write({}, false);
}

void DetailViewController::watchClipboard() {
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    const QSet<QString>& marked = itemsPendingCut();
    if (marked.isEmpty()) return;
    // A paste (which empties it), a Copy or Cut in any pane, another program's copy: the marked
    // entries are no longer what a paste would move.
    const FileClipboard::Contents contents = FileClipboard::read();
    QSet<QString> onClipboard;
    if (contents.cut)
      for (const Url& url : contents.urls) onClipboard.insert(url.path());
    if (!onClipboard.contains(marked)) view_->model()->setItemsPendingCut({});
  });
}

void DetailViewController::forgetCutItemsGoneFrom(const QString& listedFolder, const FileItemList& listed) {
  const QSet<QString>& marked = itemsPendingCut();
  if (marked.isEmpty() || listedFolder.isEmpty()) return;
  QSet<QString> present;
  for (const FileItemPtr& item : listed) present.insert(item->url.path());
  QSet<QString> kept;
  const QString prefix = listedFolder.endsWith(QLatin1Char('/')) ? listedFolder : listedFolder + QLatin1Char('/');
  for (const QString& path : marked) {
    // Only the listed folder's own entries are judged; marks in other folders wait for theirs.
    const bool inListedFolder = path.startsWith(prefix) && path.indexOf(QLatin1Char('/'), prefix.size()) < 0;
    if (!inListedFolder || present.contains(path)) kept.insert(path);
  }
  if (kept.size() != marked.size()) view_->model()->setItemsPendingCut(kept);
}

}  // namespace korvale
