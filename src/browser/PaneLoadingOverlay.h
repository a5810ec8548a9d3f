// The loading figure over a pane's list while a drive's or a server's folder is listed: it follows
// the list's place, shows what kind of place is being fetched (a server, which drive), and says so
// while a drive asks Korvale to wait before it asks again. A quick listing never shows it (it
// appears after a short delay), and the disk's folders never do.
#pragma once

#include <QObject>
#include <QString>

#include "files/seams/CloudTypes.h"
#include "platform/Url.h"

class QWidget;

namespace korvale {

class FolderModel;
class LoadingOverlayView;

class PaneLoadingOverlay : public QObject {
  Q_OBJECT
 public:
  // The figure lies over `list`, a child of the same widget, in the place `list` has.
  PaneLoadingOverlay(const FolderModel& model, QWidget* list);

  // The figure for the place shown (`place`, empty for none) while `loading`; none otherwise.
  void update(const Url& place, bool loading);
  void hide();
  // A drive asked to wait `seconds` before a request is sent again: only the pane that waits for
  // that drive's listing says so. Answers the sentence shown, or empty when this pane does not wait.
  QString showWait(CloudProvider provider, int seconds);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const FolderModel& model_;
  QWidget* list_ = nullptr;
  LoadingOverlayView* figure_ = nullptr;
};

}  // namespace korvale
