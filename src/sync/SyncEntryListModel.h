// The preview list of the folder-sync panel: one row per planned entry of the engine, in plan
// order, following the engine's changes (a new plan, statuses during a run, an action the user
// changed).
#pragma once

#include <QAbstractListModel>
#include <QPointer>

#include "sync/FolderSyncEngine.h"

namespace korvale {

class SyncEntryListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit SyncEntryListModel(FolderSyncEngine* engine, QObject* parent = nullptr);

  // The entry a row shows, or null.
  const SyncEntry* entry(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Display: the item's name; tool tip: a failure's text, else the whole path; accessible text:
  // what the row says, in words.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The texts a row shows: the action ("Copy →", ...) or the status ("Done", ...), and a side's
  // size ("—" when the side has no item) and date.
  static QString actionText(SyncAction action);
  static QString statusText(const SyncEntry& entry);
  static QString sizeText(const std::optional<qint64>& size);
  static QString dateText(const std::optional<QDateTime>& date);

 private:
  QPointer<FolderSyncEngine> engine_;
};

}  // namespace korvale
