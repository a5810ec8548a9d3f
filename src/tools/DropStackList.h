// The Drop Stack's list of entries. Its rows can be dragged out and dropped as files anywhere;
// whatever the destination does with them (a copy, or a move into another folder), the rows stay:
// they show the shelf, and only the shelf's own commands (a row's remove button, Delete, Clear All)
// take an entry off it, so the list, its count and every tray badge always tell the same number.
#pragma once

#include <QListWidget>
#include <functional>

class QDrag;

namespace korvale {

class DropStackList : public QListWidget {
  Q_OBJECT
 public:
  using QListWidget::QListWidget;

  // The native path a row stands for.
  static constexpr int pathRole = Qt::UserRole;

  // Tests: answers drags in place of the platform, which on the offscreen platform answers every
  // drag with "ignore" at once. Empty restores the platform's.
  using DragRunner = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions offered)>;
  static void setDragRunnerForTesting(DragRunner runner);

 protected:
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
  QStringList mimeTypes() const override;
  void startDrag(Qt::DropActions supportedActions) override;
};

}  // namespace korvale
