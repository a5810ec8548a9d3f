// The sheet in which the user walks down the folders of one signed-in cloud drive and picks the
// folder a sync endpoint names (by the drive's item id, "root" at the top).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"
#include "files/seams/CloudTypes.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace korvale {

class ElidedLabel;

// One pending request of the panel for a cloud folder pick.
struct CloudPickerConfig {
  QUuid id;
  CloudProvider provider = CloudProvider::googleDrive;
  QString accountID;
  // The chosen folder's item id and its path text ("Photos › 2024", "Root").
  std::function<void(const QString& folderID, const QString& pathText)> onSelect;
};

class CloudFolderPickerSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 460;
  static constexpr int kHeight = 400;

  explicit CloudFolderPickerSheet(const CloudPickerConfig& config, QWidget* parent = nullptr);
  ~CloudFolderPickerSheet() override;

  // The top folder's URL: the drive, the account, "root".
  Url rootURL() const;
  // The folder shown: the last one entered, or the top.
  Url currentURL() const;
  // "Root" at the top, else the names of the folders entered joined by " › ".
  QString pathText() const;

  // What the user reads and presses, for tests.
  bool isLoading() const { return isLoading_; }
  std::optional<QString> errorMessage() const { return errorMsg_; }
  const FileItemList& items() const { return items_; }
  QListWidget* folderList() const { return list_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* selectButton() const { return select_; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString bodyText() const;

  void openFolder(int row);
  void goBack();
  void selectFolder();
  // Lists the folder shown.
  void loadFolder();

 private:
  void refresh();

  CloudPickerConfig config_;
  struct Level {
    QString name;
    Url url;
  };
  std::vector<Level> navStack_;
  FileItemList items_;
  bool isLoading_ = false;
  std::optional<QString> errorMsg_;
  // Answers for a sheet that is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  ElidedLabel* path_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* errorText_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* select_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace korvale
