// The sheet in which the user walks down the folders of a place that is not on this disk (a
// cloud drive, a server) and picks the folder a sync endpoint names. The sheet shows, walks and
// reports; listing a folder, and what the choice writes, are its subclass's. A listing may answer on
// any thread; the answer for a sheet that is gone, or for a folder the user has left, is dropped.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace korvale {

class ElidedLabel;

class FolderPickerSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 460;
  static constexpr int kHeight = 400;

  // A folder: its name as shown, and what the subclass lists and chooses it by (a cloud item's URL
  // text, a server path). A folder with a note (why, "a shared folder: not synced") is shown with
  // it but cannot be entered or chosen.
  struct Folder {
    QString name;
    QString id;
    QString note = {};
  };
  // The sub-folders of a folder, or why they could not be listed.
  using Listing = std::variant<std::vector<Folder>, QString>;

  ~FolderPickerSheet() override;

  // The folder shown: the last one entered, or the top.
  const Folder& currentFolder() const;
  // Where the sheet stands, as its header shows it: "Root" at the top, else the names of the
  // folders entered joined by " › " (a subclass may show it otherwise).
  virtual QString pathText() const;

  // What the user reads and presses, for tests.
  bool isLoading() const { return isLoading_; }
  std::optional<QString> errorMessage() const { return errorMsg_; }
  const std::vector<Folder>& folders() const { return folders_; }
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

 protected:
  // `title` and `iconName` head the sheet; `top` is the folder the walk starts from and cannot go
  // above.
  FolderPickerSheet(const QString& title, const QString& iconName, Folder top, QWidget* parent);

  // Lists the sub-folders of `folder`; `done` is called once, on any thread.
  virtual void list(const Folder& folder, std::function<void(Listing)> done) = 0;
  // The user chose the folder shown.
  virtual void choose(const Folder& folder) = 0;

  // The folders entered from the top down to the one shown.
  const std::vector<Folder>& navStack() const { return navStack_; }
  // Shows another path of folders below the top (before, or instead of, the one the user walked).
  void setNavStack(std::vector<Folder> folders);
  // Shows why nothing can be listed (nothing to list from), without listing.
  void showFailure(const QString& message);

 private:
  void refresh();

  Folder top_;
  std::vector<Folder> navStack_;
  std::vector<Folder> folders_;
  bool isLoading_ = false;
  std::optional<QString> errorMsg_;
  // Each listing's number: only the latest one's answer is shown.
  quint64 listing_ = 0;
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
