#include "browser/PaneStatusBar.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "browser/CloudDownloads.h"
#include "browser/DetailView.h"
#include "browser/FolderModel.h"
#include "browser/SelectionSizeCalculator.h"
#include "platform/ByteCountFormatter.h"
#include "platform/Dispatch.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"

namespace korvale {

namespace {

constexpr int kDownloadsDoneMessageMs = 3000;

}  // namespace

PaneStatusBar::PaneStatusBar(const FolderModel* model, const DetailView* view, QWidget* parent)
    : QWidget(parent), model_(model), view_(view) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Shortened with "…" in a narrow pane rather than cut through a letter.
  label_ = new ElidedLabel(QString(), this);
  label_->setContentsMargins(8, 2, 8, 2);
  // Centred under the list, as a summary of the whole pane rather than of its first column.
  label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(label_);
  applyColours();

  sizeCalculator_ = new SelectionSizeCalculator(this);
  connect(sizeCalculator_, &SelectionSizeCalculator::finished, this, [this](qint64 total) {
    label_->setText(selectionStatusBase_ + QStringLiteral(" (%1)").arg(ByteCountFormatter::fileSize(total)));
  });
}

void PaneStatusBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColours();
}

void PaneStatusBar::applyColours() {
  // A dim text, as the theme's placeholder colour draws it, made only as much stronger as it takes
  // to read on the window's chrome below the pane and on the plain window colour (the glass
  // material is that colour, translucent): some themes' placeholder colour is too faint on them.
  const QPalette look = palette();
  QColor dim = look.color(QPalette::PlaceholderText);
  dim = readableOn(readableOn(dim, solidWindowColor(look)), look.color(QPalette::Window));
  QPalette text = label_->palette();
  text.setColor(QPalette::WindowText, dim);
  label_->setPalette(text);
  label_->setForegroundRole(QPalette::WindowText);
}

QString PaneStatusBar::text() const {
  return label_->text();
}

void PaneStatusBar::setText(const QString& text) {
  sizeCalculator_->cancel();
  label_->setText(text);
}

void PaneStatusBar::showEntryCount() {
  // While only a big folder's first rows are in, the count is the folder's, not theirs.
  const size_t count =
      model_->isSearching() ? model_->items().size() : model_->firstRowsOf().value_or(model_->items().size());
  if (model_->isSearchRunning())
    setText(QStringLiteral("Searching \"%1\"...").arg(model_->searchText()));
  else if (!model_->searchError().isEmpty())
    setText(model_->searchError());
  else
    setText(QStringLiteral("%1 item%2 in current view").arg(count).arg(count == 1 ? QString() : QStringLiteral("s")));
}

void PaneStatusBar::showSummary() {
  const FileItemList selected = view_->selectedItems();
  if (selected.empty()) return showEntryCount();
  // The count shows at once; the size of folders is summed in the background.
  const QString base = QStringLiteral("%1 selected").arg(selected.size());
  // A server's or a drive's folder has no size here: the count alone, as a sum that left it out
  // would read as its size ("1 selected (0 bytes)").
  if (!SelectionSizeCalculator::isWholeSizeKnown(selected)) return setText(base);
  label_->setText(base + QStringLiteral(" (Calculating size...)"));
  sizeCalculator_->start(selected);
  selectionStatusBase_ = base;
}

void PaneStatusBar::downloadStarted(const QUuid& id, const QString& name) {
  downloads_.insert(id, Download{name, 0});
  // Shown at once: the user chose this a moment ago.
  showDownloads();
}

void PaneStatusBar::downloadProgressed(const QUuid& id, double fraction) {
  if (auto entry = downloads_.find(id); entry != downloads_.end()) entry->progress = fraction;
  // Progress reports come in bursts: each refresh shows the state when it runs.
  if (downloadRefreshQueued_) return;
  downloadRefreshQueued_ = true;
  QPointer<PaneStatusBar> self(this);
  runOnMain([self] {
    if (!self) return;
    self->downloadRefreshQueued_ = false;
    // With none left, the end of the last download has written the status line already.
    if (!self->downloads_.isEmpty()) self->showDownloads();
  });
}

void PaneStatusBar::downloadEnded(const QUuid& id) {
  downloads_.remove(id);
  showDownloads();
}

void PaneStatusBar::announceDownloadsDone() {
  if (!downloads_.isEmpty()) return;
  // The message stands on its own for a while: no size sum may write over it.
  setText(QStringLiteral("All downloads completed successfully."));
  QPointer<PaneStatusBar> self(this);
  runOnMainAfter(kDownloadsDoneMessageMs, [self] {
    if (self && self->downloads_.isEmpty()) self->showSummary();
  });
}

void PaneStatusBar::follow(const CloudDownloads* downloads) {
  connect(downloads, &CloudDownloads::started, this, &PaneStatusBar::downloadStarted);
  connect(downloads, &CloudDownloads::progressed, this, &PaneStatusBar::downloadProgressed);
  connect(downloads, &CloudDownloads::ended, this, &PaneStatusBar::downloadEnded);
  connect(downloads, &CloudDownloads::completed, this, &PaneStatusBar::announceDownloadsDone);
}

void PaneStatusBar::announceTransfersQueued(int count) {
  setText(count == 1 ? QStringLiteral("Queued 1 transfer") : QStringLiteral("Queued %1 transfers").arg(count));
}

void PaneStatusBar::tellChildrenFailed(const FileItemPtr& folder, const QString& message) {
  setText(QStringLiteral("The contents of \u201C%1\u201D could not be listed: %2").arg(folder->name, message));
}

void PaneStatusBar::showDownloads() {
  if (downloads_.isEmpty()) return showSummary();
  if (downloads_.size() == 1) {
    const Download& only = downloads_.cbegin().value();
    label_->setText(QStringLiteral("Downloading %1... %2%").arg(only.name).arg(static_cast<int>(only.progress * 100)));
    return;
  }
  double sum = 0;
  for (const Download& entry : downloads_) sum += entry.progress;
  label_->setText(QStringLiteral("Downloading %1 items... %2%")
                      .arg(downloads_.size())
                      .arg(static_cast<int>(sum / downloads_.size() * 100)));
}

}  // namespace korvale

#include "moc_PaneStatusBar.cpp"
