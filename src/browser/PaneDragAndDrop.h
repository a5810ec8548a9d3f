// Drag and drop on the pane's two views: what a drag out carries (local files as file URLs, cloud
// files as themselves for Korvale and as their downloaded copies for other programs, server entries
// as their addresses), and where a drop goes. The
// decision is the DropRouter's (a server folder's own rules are ServerTransfers'); the work is the
// pane's copy and move run (conflict questions, progress, undo), or the server queue for entries
// of a server.
#pragma once

#include <QObject>

#include "browser/PaneDropHandler.h"

namespace korvale {

class DetailViewController;

class PaneDragAndDrop : public QObject, public PaneDropHandler {
  Q_OBJECT
 public:
  // Lives as long as the pane (its parent).
  explicit PaneDragAndDrop(DetailViewController* pane);

  QMimeData* dragData(const FileItemList& items) override;
  DropDecision decideDrop(const DropRequest& request) override;
  bool performDrop(const DropRequest& request) override;

 private:
  DetailViewController* pane_;
};

}  // namespace korvale
