// The information window of one local item: its name and icon, kind, size (a folder's is the
// content size of everything inside it, summed in the background), location, dates, owner, group,
// permissions and, for a symbolic link, its target. An item in the Trash also shows where it was
// trashed from and when. Korvale is the file manager here, so Properties is this window of its own
// rather than a request to another program.
//
// Each item has at most one window open at a time (per main window): asking again raises it. The
// window reads the item once, when it opens; it does not follow later changes.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

class QFormLayout;
class QLabel;

namespace korvale {

class ItemInfoWindow : public QDialog {
  Q_OBJECT
 public:
  // Opens (or raises) the window of the local item at `path`, owned by `parent`'s window; answers it.
  static ItemInfoWindow* showFor(const QString& path, QWidget* parent);

  explicit ItemInfoWindow(const QString& path, QWidget* parent = nullptr);
  ~ItemInfoWindow() override;

  const QString& path() const { return path_; }
  // The shown text of a row ("Kind", "Size", "Location", ...); empty when the window has no such row.
  QString valueOf(const QString& row) const;
  // Whether a folder's size is still being summed.
  bool isSummingSize() const { return summing_; }

 Q_SIGNALS:
  // A folder's size has been summed and is shown.
  void sizeSummed();

 private:
  void fill();
  QLabel* addRow(const QString& title, const QString& value);
  void startSummingFolder();

  QString path_;
  QFormLayout* form_ = nullptr;
  QLabel* sizeValue_ = nullptr;
  bool summing_ = false;
  // Tells the background sum that the window is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvale
