// The Drop Stack popover's content: a header with "Clear All", the shelf's entries (or the empty
// state), an action bar (Batch Rename, Compress) and a summary with the count, the total size and
// "Copy Paths" / "Copy Files". It follows the shared shelf while it is open. Actions that need a
// window (the rename sheet, the save dialog) are asked of the owner through signals.
#pragma once

#include <QWidget>

#include "platform/Url.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace korvale {

class DropStackManager;

class DropStackItemRow : public QWidget {
  Q_OBJECT
 public:
  DropStackItemRow(const Url& url, QWidget* parent = nullptr);
  const Url& url() const { return url_; }
  QLabel* nameLabel() const { return name_; }
  QLabel* folderLabel() const { return folder_; }
  QPushButton* revealButton() const { return reveal_; }
  QPushButton* removeButton() const { return remove_; }
  bool isHovering() const { return hovering_; }

  // The folder shown under the name: the home folder's path at its start becomes "~".
  static QString displayFolder(const QString& folderPath, const QString& home);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHovering(bool hovering);
  Url url_;
  bool hovering_ = false;
  QLabel* name_;
  QLabel* folder_;
  QPushButton* reveal_;
  QPushButton* remove_;
};

class DropStackView : public QWidget {
  Q_OBJECT
 public:
  explicit DropStackView(DropStackManager& manager, QWidget* parent = nullptr);

  QPushButton* clearAllButton() const { return clearAll_; }
  QListWidget* list() const { return list_; }
  QWidget* emptyState() const { return emptyState_; }
  QLabel* countLabel() const { return count_; }
  QLabel* sizeLabel() const { return size_; }
  QPushButton* batchRenameButton() const { return batchRename_; }
  QPushButton* compressButton() const { return compress_; }
  QPushButton* copyPathsButton() const { return copyPaths_; }
  QPushButton* copyFilesButton() const { return copyFiles_; }
  DropStackItemRow* row(int index) const;

  static QString countText(qsizetype count);

 Q_SIGNALS:
  void batchRenameItems();
  void compressItems();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void reload();
  DropStackManager& manager_;
  QPushButton* clearAll_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QWidget* filled_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* size_ = nullptr;
  QPushButton* batchRename_ = nullptr;
  QPushButton* compress_ = nullptr;
  QPushButton* copyPaths_ = nullptr;
  QPushButton* copyFiles_ = nullptr;
};

}  // namespace korvale
