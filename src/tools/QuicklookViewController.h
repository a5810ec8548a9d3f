// The Quick Look pane: the details of the active pane's selected item.
#pragma once

#include <QUrl>
#include <QWidget>

#include "files/model/FileItem.h"

class QLabel;
class QStackedLayout;

namespace korvale {

// The Quick Look pane's owner (the tab's split controller).
class QuicklookViewControllerDelegate {
 public:
  virtual ~QuicklookViewControllerDelegate() = default;
  // Shows the item in the active pane (its parent folder, the item selected).
  virtual void revealInActivePane(const Url& url) = 0;
};

class QuicklookViewController : public QWidget {
  Q_OBJECT
 public:
  static inline const QString placeholderText = QStringLiteral("Select an item to see details.");

  explicit QuicklookViewController(QWidget* parent = nullptr);

  QuicklookViewControllerDelegate* delegate = nullptr;  // weak

  // Null shows the placeholder; an item shows its icon, name, kind, size and dates.
  void updatePreview(const FileItemPtr& item);
  FileItemPtr item() const { return item_; }

  QLabel* iconLabel() const { return iconLabel_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QLabel* detailsLabel() const { return detailsLabel_; }
  QLabel* placeholderLabel() const { return placeholderLabel_; }

 private:
  FileItemPtr item_;
  QStackedLayout* stack_ = nullptr;
  QWidget* detailsView_ = nullptr;
  QLabel* iconLabel_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* detailsLabel_ = nullptr;
  QLabel* placeholderLabel_ = nullptr;
};

}  // namespace korvale
