#include "navigation/SidebarModel.h"

#include <QPointer>
#include <algorithm>

#include "files/model/FolderListing.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

namespace {

const QString kRemotePrefix = QStringLiteral("korvale-remote://");

}  // namespace

SidebarModel::RowKind SidebarModel::kindOf(const FileItem& item) {
  const QString name = item.sidebarName.value_or(QString());
  if (name == QLatin1String("SpacerTop")) return RowKind::spacerTop;
  if (name == QLatin1String("SpacerBottom")) return RowKind::spacerBottom;
  if (name == QLatin1String("QUICK ACCESS") || name == QLatin1String("NETWORK")) return RowKind::header;
  if (name == QString(QChar(0x2014))) return RowKind::divider;
  if (name == QLatin1String("Recents")) return RowKind::recents;
  if (name == QLatin1String("Trash")) return RowKind::trash;
  if (name.startsWith(kRemotePrefix)) return RowKind::connection;
  return RowKind::place;
}

std::optional<QUuid> SidebarModel::connectionID(const FileItem& item) {
  const QString name = item.sidebarName.value_or(QString());
  if (!name.startsWith(kRemotePrefix)) return std::nullopt;
  const QUuid id = QUuid::fromString(QStringView(name).mid(kRemotePrefix.size()));
  if (id.isNull()) return std::nullopt;
  return id;
}

bool SidebarModel::isSelectable(const FileItem& item) {
  switch (kindOf(item)) {
    case RowKind::header:
    case RowKind::divider:
      return false;
    case RowKind::recents:
    case RowKind::trash:
    case RowKind::connection:
      return true;
    default:
      return item.isDirectory;
  }
}

bool SidebarModel::isExpandable(const FileItem& item) {
  return item.isDirectory && !item.name.startsWith(QLatin1Char('.'));
}

int SidebarModel::heightOf(const FileItem& item) {
  switch (kindOf(item)) {
    case RowKind::spacerTop:
      return 10;
    case RowKind::spacerBottom:
      return 8;
    case RowKind::header:
      return 24;
    default:
      return 30;
  }
}

SidebarModel::SidebarModel(QObject* parent) : QAbstractItemModel(parent) {}

SidebarModel::~SidebarModel() = default;

void SidebarModel::setItems(FileItemList items) {
  beginResetModel();
  items_ = std::move(items);
  root_.children.clear();
  for (const FileItemPtr& item : items_) {
    auto node = std::make_unique<Node>();
    node->item = item;
    node->parent = &root_;
    root_.children.push_back(std::move(node));
  }
  endResetModel();
}

void SidebarModel::setPinnedPaths(const QStringList& paths) {
  pinnedPaths_ = paths;
  if (!root_.children.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {PinnedRole});
}

void SidebarModel::setConnectionDots(const QHash<QUuid, ConnectionDot>& dots) {
  connectionDots_ = dots;
  if (!root_.children.empty())
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {StatusColorRole, Qt::AccessibleDescriptionRole});
}

SidebarModel::Node* SidebarModel::nodeOf(const QModelIndex& index) const {
  if (!index.isValid()) return const_cast<Node*>(&root_);
  return static_cast<Node*>(index.internalPointer());
}

QModelIndex SidebarModel::indexOfNode(const Node* node) const {
  if (!node || node == &root_ || !node->parent) return {};
  const auto& siblings = node->parent->children;
  for (size_t row = 0; row < siblings.size(); ++row)
    if (siblings[row].get() == node) return createIndex(static_cast<int>(row), 0, const_cast<Node*>(node));
  return {};
}

SidebarModel::Node* SidebarModel::findNode(Node* from, const FileItem* item) const {
  for (const auto& child : from->children) {
    if (child->item.get() == item) return child.get();
    if (Node* found = findNode(child.get(), item)) return found;
  }
  return nullptr;
}

FileItemPtr SidebarModel::itemAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  return nodeOf(index)->item;
}

QModelIndex SidebarModel::indexOfItem(const FileItem* item) const {
  return indexOfNode(findNode(const_cast<Node*>(&root_), item));
}

bool SidebarModel::isRoot(const FileItem* item) const {
  return std::any_of(items_.begin(), items_.end(), [item](const FileItemPtr& entry) { return entry.get() == item; });
}

void SidebarModel::removeRootRow(int row) {
  if (row < 0 || row >= static_cast<int>(root_.children.size())) return;
  beginRemoveRows({}, row, row);
  root_.children.erase(root_.children.begin() + row);
  items_.erase(items_.begin() + row);
  endRemoveRows();
}

void SidebarModel::dropChildren(const QModelIndex& index) {
  Node* node = nodeOf(index);
  if (!node || node == &root_) return;
  if (!node->children.empty()) {
    beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
    node->children.clear();
    endRemoveRows();
  }
  node->item->children.reset();
  node->askedWhileOpen = false;
}

void SidebarModel::rowCollapsed(const QModelIndex& index) {
  if (Node* node = nodeOf(index); node && node != &root_) node->askedWhileOpen = false;
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = nodeOf(parent);
  if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, 0, node->children[row].get());
}

QModelIndex SidebarModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return indexOfNode(nodeOf(index)->parent);
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(nodeOf(parent)->children.size());
}

int SidebarModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = nodeOf(index);
  const FileItem& item = *node->item;
  const RowKind kind = kindOf(item);
  switch (role) {
    case Qt::DisplayRole:
      switch (kind) {
        case RowKind::spacerTop:
        case RowKind::spacerBottom:
        case RowKind::divider:
          return QString();
        // The sidebar name of a saved connection is its address; people read its name.
        case RowKind::connection:
          return item.name;
        default:
          return item.sidebarName.value_or(item.name);
      }
    case Qt::DecorationRole:
      if (kind == RowKind::header || kind == RowKind::divider || kind == RowKind::spacerTop ||
          kind == RowKind::spacerBottom)
        return {};
      // Subfolders under an opened row are plain folders, whatever their own icon.
      if (node->parent != &root_ && item.isDirectory)
        return Symbols::tintedIcon(QStringLiteral("folder.fill"), folderSymbolColor());
      return item.cachedIcon ? *item.cachedIcon : item.icon();
    case Qt::ToolTipRole:
      if (kind != RowKind::place && kind != RowKind::trash) return {};
      return item.url.isLocalFile() ? item.url.path() : QString();
    case Qt::AccessibleTextRole:
      // A screen reader says what the row shows; the layout rows show nothing and are passed by
      // without a word.
      return data(index, Qt::DisplayRole);
    case Qt::AccessibleDescriptionRole:
      // A saved connection's dot, in words.
      if (const auto id = connectionID(item)) return connectionDots_.value(*id).text;
      return {};
    case RowKindRole:
      return static_cast<int>(kind);
    case PinnedRole:
      return kind != RowKind::spacerTop && kind != RowKind::spacerBottom && kind != RowKind::divider &&
             pinnedPaths_.contains(item.url.path());
    case StatusColorRole:
      if (const auto id = connectionID(item)) return connectionDots_.value(*id).colour;
      return {};
    case HeightRole:
      return heightOf(item);
    default:
      return {};
  }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  const FileItem& item = *nodeOf(index)->item;
  Qt::ItemFlags flags = Qt::ItemIsEnabled;
  if (isSelectable(item)) flags |= Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  if (item.isDirectory) flags |= Qt::ItemIsDropEnabled;
  if (!isExpandable(item)) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

bool SidebarModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return !root_.children.empty();
  const Node* node = nodeOf(parent);
  if (!isExpandable(*node->item)) return false;
  // A listed folder without subfolders shows no disclosure mark.
  return !node->item->children || !node->children.empty();
}

bool SidebarModel::canFetchMore(const QModelIndex& parent) const {
  if (!parent.isValid()) return false;
  const Node* node = nodeOf(parent);
  const FileItem& item = *node->item;
  return isExpandable(item) && !item.children && !node->askedWhileOpen && !loadingItems_.contains(item.id);
}

void SidebarModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const FileItemPtr item = nodeOf(parent)->item;
  loadingItems_.insert(item->id);
  QPointer<SidebarModel> self(this);
  FolderListing::loadSubfolders(item, showsHiddenFiles_, [self, item] {
    if (self) self->finishLoadingChildren(item);
  });
}

void SidebarModel::finishLoadingChildren(const FileItemPtr& item) {
  loadingItems_.remove(item->id);
  // The row may be gone (rebuilt, or its volume unmounted) while it was listed.
  Node* node = findNode(&root_, item.get());
  if (!node) return;
  const QModelIndex index = indexOfNode(node);
  if (!item->children) {
    // Nothing is stored for this kind of folder: asking again while it stays open would only
    // repeat the same empty request.
    node->askedWhileOpen = true;
    Q_EMIT dataChanged(index, index);
    Q_EMIT childrenLoaded(index);
    return;
  }
  if (!node->children.empty()) {
    beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
    node->children.clear();
    endRemoveRows();
  }
  fillChildren(node);
  Q_EMIT dataChanged(index, index);
  Q_EMIT childrenLoaded(index);
}

void SidebarModel::fillChildren(Node* node) {
  const FileItemList& children = *node->item->children;
  if (children.empty()) return;
  beginInsertRows(indexOfNode(node), 0, static_cast<int>(children.size()) - 1);
  for (const FileItemPtr& child : children) {
    auto childNode = std::make_unique<Node>();
    childNode->item = child;
    childNode->parent = node;
    node->children.push_back(std::move(childNode));
  }
  endInsertRows();
}

}  // namespace korvale

#include "moc_SidebarModel.cpp"
