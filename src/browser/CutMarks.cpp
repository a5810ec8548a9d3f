#include "browser/CutMarks.h"

#include <QClipboard>
#include <QGuiApplication>

#include "browser/DetailItemModel.h"
#include "browser/FolderModel.h"
#include "files/operations/FileClipboard.h"

namespace korvale {

CutMarks::CutMarks(DetailItemModel* model, QObject* parent) : QObject(parent), model_(model) {
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &CutMarks::clipboardChanged);
}

const QSet<QString>& CutMarks::paths() const {
  return model_->itemsPendingCut();
}

void CutMarks::mark(const std::vector<Url>& urls) {
  QSet<QString> marked;
  for (const Url& url : urls) marked.insert(url.path());
  model_->setItemsPendingCut(marked);
}

void CutMarks::clear() {
  if (paths().isEmpty()) return;
  model_->setItemsPendingCut({});
  FileClipboard::write({}, false);
}

void CutMarks::clipboardChanged() {
  const QSet<QString>& marked = paths();
  if (marked.isEmpty()) return;
  // A paste (which empties it), a Copy or Cut in any pane, another program's copy: the marked
  // entries are no longer what a paste would move.
  const FileClipboard::Contents contents = FileClipboard::read();
  QSet<QString> onClipboard;
  if (contents.cut)
    for (const Url& url : contents.urls) onClipboard.insert(url.path());
  if (!onClipboard.contains(marked)) model_->setItemsPendingCut({});
}

void CutMarks::forgetGoneFrom(const QString& listedFolder, const FileItemList& listed) {
  const QSet<QString>& marked = paths();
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
  if (kept.size() != marked.size()) model_->setItemsPendingCut(kept);
}

}  // namespace korvale

#include "moc_CutMarks.cpp"
