#include "browser/DetailViewController.h"

#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvale {

struct DetailViewController::Private {};

std::function<UndoManager*(QWidget*)> DetailViewController::undoManagerProvider;

DetailViewController::DetailViewController(QWidget* parent) : QWidget(parent), d_(std::make_unique<Private>()) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  outlineView_ = new QTreeView(this);
  layout_->addWidget(outlineView_);
}

DetailViewController::~DetailViewController() = default;

UndoManager* DetailViewController::undoManager() const {
  return undoManagerProvider ? undoManagerProvider(window()) : nullptr;
}
QTreeView* DetailViewController::listView() const { return static_cast<QTreeView*>(outlineView_); }
QString DetailViewController::statusText() const { return {}; }
void DetailViewController::navigateToFolder(const FileItemPtr& item) {
  currentFolder_ = item && item->isDirectory ? item : nullptr;
}
void DetailViewController::loadRecents() { currentFolder_ = nullptr; }
void DetailViewController::openRemoteLocation(const RemoteFileProviderPtr& provider, const QString& path) {
  activeRemoteProvider_ = provider;
  activeRemotePath_ = path;
}
void DetailViewController::remoteGoBack() {}
void DetailViewController::remoteNavigate(const QString& path) { activeRemotePath_ = path; }
FileItemPtr DetailViewController::selectedItems() const { return nullptr; }
FileItemList DetailViewController::selectedFileItems() const { return {}; }
void DetailViewController::revealItem(const Url&) {}
void DetailViewController::searchInCurrentFolder(const QString&, const SearchOptions&) {}
void DetailViewController::updateHeader(bool) {}
NavigationHeaderView* DetailViewController::localHeader() { return localHeader_; }
ArchiveManager* DetailViewController::archiveManager() { return nullptr; }
void DetailViewController::showProgressSheet(const QString&, const QString&) {}
void DetailViewController::setProgressBar(double) {}
void DetailViewController::dismissProgressSheet() {}
void DetailViewController::showError(const QString&) {}
void DetailViewController::selectItemAtPath(const Url&) {}
void DetailViewController::newFolder() {}
void DetailViewController::newTextFile() {}
void DetailViewController::reloadFolder() {}
void DetailViewController::copyOrMoveURLs(const std::vector<Url>&, const Url&, bool) {}
void DetailViewController::trashURLs(const std::vector<Url>&) {}
bool DetailViewController::respondsTo(const QString&) const { return false; }
bool DetailViewController::perform(const QString&, QObject*) { return false; }
void DetailViewController::headerGoBack() {}
void DetailViewController::headerGoForward() {}
void DetailViewController::headerGoUp() {}
void DetailViewController::headerSearchChanged(const QString&) {}
void DetailViewController::headerPathEntered(const Url&) {}
bool DetailViewController::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }

}  // namespace korvale
