// The tree behind the sidebar's outline: the root rows built by the sidebar, and below each folder
// row its subfolders, listed the first time the row is opened. Knows how each kind of row looks and
// behaves (height, selectable, opens) from the marks the sidebar puts on its items.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"

namespace korvale {

class SidebarModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role {
    RowKindRole = Qt::UserRole + 1,  // RowKind as int
    PinnedRole,                      // bool: the row's path is in Quick Access
    StatusColorRole,                 // QColor of a saved connection's dot, invalid for other rows
    HeightRole,                      // int
  };
  enum class RowKind { spacerTop, spacerBottom, header, divider, recents, trash, connection, place };

  // What a row is, by the marks of its item.
  static RowKind kindOf(const FileItem& item);
  // The saved connection a row stands for, from the text after "korvale-remote://" in its sidebar name.
  static std::optional<QUuid> connectionID(const FileItem& item);
  static bool isSelectable(const FileItem& item);
  static bool isExpandable(const FileItem& item);
  static int heightOf(const FileItem& item);

  explicit SidebarModel(QObject* parent = nullptr);
  ~SidebarModel() override;

  // Replaces every row; nothing of the old rows (loaded subfolders, listings under way) carries over.
  void setItems(FileItemList items);
  const FileItemList& items() const { return items_; }
  // Paths shown with the pin badge, and the dots of saved connections: the colour drawn and the
  // state a screen reader says instead ("Connected").
  struct ConnectionDot {
    QColor colour;
    QString text;
  };
  void setPinnedPaths(const QStringList& paths);
  void setConnectionDots(const QHash<QUuid, ConnectionDot>& dots);
  void setShowsHiddenFiles(bool shows) { showsHiddenFiles_ = shows; }

  FileItemPtr itemAt(const QModelIndex& index) const;
  QModelIndex indexOfItem(const FileItem* item) const;
  QModelIndex indexOfRoot(int row) const { return index(row, 0); }
  bool isRoot(const FileItem* item) const;

  // Takes one root row out (an unmounted volume) without touching the others.
  void removeRootRow(int row);
  // Forgets the loaded subfolders of the row; they are listed again when it is next opened (the
  // caller opens them at once for a row that is open).
  void dropChildren(const QModelIndex& index);
  // A closed row: a row whose listing stores nothing (a cloud drive) may ask again next time.
  void rowCollapsed(const QModelIndex& index);
  // Folders being listed (by item id); emptied when hidden files are toggled.
  const QSet<QUuid>& loadingItems() const { return loadingItems_; }
  void clearLoadingItems() { loadingItems_.clear(); }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 Q_SIGNALS:
  // A folder's subfolders have arrived (they are in the model now).
  void childrenLoaded(const QModelIndex& folder);

 private:
  struct Node {
    FileItemPtr item;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // Asked once while open and the listing stored nothing (cloud drives): not asked again until
    // the row is closed.
    bool askedWhileOpen = false;
  };
  Node* nodeOf(const QModelIndex& index) const;
  QModelIndex indexOfNode(const Node* node) const;
  Node* findNode(Node* from, const FileItem* item) const;
  void finishLoadingChildren(const FileItemPtr& item);
  void fillChildren(Node* node);

  FileItemList items_;
  Node root_;
  QStringList pinnedPaths_;
  QHash<QUuid, ConnectionDot> connectionDots_;
  QSet<QUuid> loadingItems_;
  bool showsHiddenFiles_ = false;
};

}  // namespace korvale
