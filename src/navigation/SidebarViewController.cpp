#include "navigation/SidebarViewController.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

#include "files/operations/FileClipboard.h"
#include "files/seams/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/Symbols.h"
#include "platform/widgets/Responder.h"

namespace korvale {

namespace {

constexpr int kItemIndexRole = Qt::UserRole + 1;

struct StandardPlace {
  QStandardPaths::StandardLocation location;
  QString name;
  QString symbol;
};

QString pathOf(const FileItemPtr& item) {
  return item ? item->url.path() : QString();
}

}  // namespace

SidebarViewController::SidebarViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  outlineView_ = new QTreeView(this);
  outlineView_->setHeaderHidden(true);
  outlineView_->setRootIsDecorated(false);
  outlineView_->setSelectionMode(QAbstractItemView::SingleSelection);
  outlineView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  outlineView_->setFrameShape(QFrame::NoFrame);
  model_ = new QStandardItemModel(this);
  outlineView_->setModel(model_);
  outlineView_->viewport()->installEventFilter(this);
  layout->addWidget(outlineView_);

  connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &SidebarViewController::selectionChanged);
  connect(outlineView_, &QTreeView::clicked, this, &SidebarViewController::rowClicked);

  reloadItems();
  // A file operation may have made or removed one of the standard folders.
  NotificationCenter::defaultCenter().observe(NotificationNames::fileSystemDidUpdate, this,
                                              [this](const Notification&) {
                                                const FileItemPtr selected = selectedItem();
                                                reloadItems();
                                                if (selected) selectItem(selected->url);
                                              });
}

SidebarViewController::~SidebarViewController() = default;

void SidebarViewController::reloadItems() {
  const QString home = QDir::homePath();
  const QList<StandardPlace> places = {
      {QStandardPaths::DesktopLocation, QStringLiteral("Desktop"), QStringLiteral("desktopcomputer")},
      {QStandardPaths::DocumentsLocation, QStringLiteral("Documents"), QStringLiteral("doc")},
      {QStandardPaths::DownloadLocation, QStringLiteral("Downloads"), QStringLiteral("arrow.down.circle")},
      {QStandardPaths::PicturesLocation, QStringLiteral("Pictures"), QStringLiteral("photo")},
      {QStandardPaths::MusicLocation, QStringLiteral("Music"), QStringLiteral("music.note")},
      {QStandardPaths::MoviesLocation, QStringLiteral("Videos"), QStringLiteral("film.fill")},
  };

  FileItemList items;
  QStringList symbols;
  auto add = [&](const FileItemPtr& item, const QString& symbol) {
    if (!item) return;
    items.push_back(item);
    symbols.append(symbol);
  };

  add(FileItem::make(Url::fromLocalFile(QStringLiteral("/Recents")), QStringLiteral("Recents"), true, std::nullopt,
                     QStringLiteral("Folder"), std::nullopt, QStringLiteral("Recents"), std::nullopt),
      QStringLiteral("clock.arrow.circlepath"));
  add(FileItem::fromLocalURL(Url::fromLocalFile(home), QStringLiteral("Home")), QStringLiteral("house"));
  QStringList seen{home};
  for (const StandardPlace& place : places) {
    const QString path = QStandardPaths::writableLocation(place.location);
    // XDG falls back to the home folder for a folder the user has not set up.
    if (path.isEmpty() || seen.contains(path) || !QFileInfo(path).isDir()) continue;
    seen.append(path);
    add(FileItem::fromLocalURL(Url::fromLocalFile(path), place.name), place.symbol);
  }
  add(FileItem::fromLocalURL(Url::fromLocalFile(QStringLiteral("/")), QStringLiteral("File System")),
      QStringLiteral("externaldrive"));
  // The home Trash of the freedesktop Trash layout.
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = home + QStringLiteral("/.local/share");
  const QString trashFiles = dataHome + QStringLiteral("/Trash/files");
  QDir().mkpath(trashFiles);
  add(FileItem::fromLocalURL(Url::fromLocalFile(trashFiles), QStringLiteral("Trash")), QStringLiteral("trash"));

  const bool wasSuspended = reportingSuspended_;
  reportingSuspended_ = true;
  items_ = std::move(items);
  model_->clear();
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    const FileItemPtr& item = items_[i];
    auto* row = new QStandardItem(item->sidebarName.value_or(item->name));
    row->setData(i, kItemIndexRole);
    row->setData(symbols[i], Qt::UserRole + 2);
    row->setIcon(Symbols::icon(symbols[i]));
    row->setToolTip(item->url.path() == QLatin1String("/Recents") ? QString() : item->url.path());
    model_->appendRow(row);
  }
  reportingSuspended_ = wasSuspended;
}

FileItemPtr SidebarViewController::selectedItem() const {
  const QModelIndexList rows = outlineView_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  const int index = rows.first().data(kItemIndexRole).toInt();
  return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index] : nullptr;
}

void SidebarViewController::selectItem(const Url& url) {
  // Programmatic selections follow the panes; they are not the user's choice and are not reported.
  const bool wasSuspended = reportingSuspended_;
  reportingSuspended_ = true;
  int found = -1;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    if (items_[i]->url.path() == url.path() && items_[i]->url.scheme() == url.scheme()) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    outlineView_->selectionModel()->clearSelection();
  } else {
    const QModelIndex index = model_->index(found, 0);
    outlineView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    outlineView_->scrollTo(index);
  }
  reportingSuspended_ = wasSuspended;
}

void SidebarViewController::selectRowOfItem(const FileItemPtr& item) {
  if (!item) {
    selectItem(Url());
    return;
  }
  selectItem(item->url);
}

void SidebarViewController::selectionChanged() {
  changedSincePress_ = true;
  if (reportingSuspended_) return;
  if (delegate) delegate->sidebarDidSelectItem(selectedItem());
}

bool SidebarViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == outlineView_->viewport() && event->type() == QEvent::MouseButtonPress) changedSincePress_ = false;
  return QWidget::eventFilter(watched, event);
}

void SidebarViewController::rowClicked(const QModelIndex& index) {
  // A click on the row that was already selected: reported again, so that the left pane returns
  // to that place.
  if (changedSincePress_ || !index.isValid()) return;
  if (delegate) delegate->sidebarDidSelectItem(selectedItem());
}

bool SidebarViewController::respondsTo(const QString& action) const {
  static const QStringList actions = {QStringLiteral("cut:"), QStringLiteral("copy:"), QStringLiteral("paste:"),
                                      QStringLiteral("selectAll:")};
  return actions.contains(action);
}

bool SidebarViewController::perform(const QString& action, QObject* sender) {
  if (action == QLatin1String("selectAll:")) {
    QWidget* pane = delegate ? delegate->sidebarActivePane() : nullptr;
    return pane && Responder::tryToPerform(pane, action, sender);
  }
  if (action == QLatin1String("cut:") || action == QLatin1String("copy:")) {
    const FileItemPtr item = selectedItem();
    if (!item || !item->url.isLocalFile() || pathOf(item) == QLatin1String("/Recents")) return true;
    FileClipboard::write({item->url}, action == QLatin1String("cut:"));
    return true;
  }
  if (action == QLatin1String("paste:")) {
    // Pasting into a sidebar row goes to the folder shown by the active pane's responder chain
    // once the sidebar's own file operations exist; until then the command is answered and left.
    return true;
  }
  return false;
}

}  // namespace korvale
