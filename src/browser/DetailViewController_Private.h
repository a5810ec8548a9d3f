// The pane's state that its header need not show.
#pragma once

#include <QString>
#include <memory>

#include "browser/DetailViewController.h"
#include "files/archive/ArchiveManager.h"
#include "files/model/DirectoryMonitor.h"
#include "files/operations/OperationProgress.h"

namespace korvale {

struct DetailViewController::Private {
  DirectoryMonitor monitor;
  // The progress object of the copy, move or Trash run this pane started, for its Cancel button.
  OperationProgressPtr runProgress;
  bool showingRecents = false;
  // Selected (and optionally put into rename) once the next listing arrives.
  QString pendingSelectPath;
  bool pendingEdit = false;
  // Kept for the pane's life; a run holds it too until its last report.
  std::shared_ptr<ArchiveManager> archiveManager;
};

}  // namespace korvale
