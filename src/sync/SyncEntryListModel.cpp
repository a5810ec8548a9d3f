#include "sync/SyncEntryListModel.h"

#include <QLocale>

#include "platform/ByteCountFormatter.h"

namespace korvale {

SyncEntryListModel::SyncEntryListModel(FolderSyncEngine* engine, QObject* parent)
    : QAbstractListModel(parent), engine_(engine) {
  connect(engine, &FolderSyncEngine::entriesReset, this, [this] {
    beginResetModel();
    endResetModel();
  });
  connect(engine, &FolderSyncEngine::entriesChanged, this, [this](int first, int last) {
    if (first < 0 || last < first || last >= rowCount()) return;
    Q_EMIT dataChanged(index(first), index(last));
  });
}

const SyncEntry* SyncEntryListModel::entry(int row) const {
  if (!engine_ || row < 0 || row >= static_cast<int>(engine_->entries().size())) return nullptr;
  return &engine_->entries()[static_cast<size_t>(row)];
}

int SyncEntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !engine_ ? 0 : static_cast<int>(engine_->entries().size());
}

QString SyncEntryListModel::actionText(SyncAction action) {
  switch (action) {
    case SyncAction::copyLeftToRight:
      return QStringLiteral("Copy \u2192");
    case SyncAction::copyRightToLeft:
      return QStringLiteral("\u2190 Copy");
    case SyncAction::deleteOnRight:
    case SyncAction::deleteOnLeft:
      return QStringLiteral("Delete");
    case SyncAction::skip:
      return QStringLiteral("Skip");
    case SyncAction::conflict:
      return QStringLiteral("Conflict");
  }
  return {};
}

QString SyncEntryListModel::statusText(const SyncEntry& entry) {
  switch (entry.statusKind()) {
    case SyncEntryStatus::Kind::pending:
      return actionText(entry.action);
    case SyncEntryStatus::Kind::inProgress:
      return QStringLiteral("\u2026");
    case SyncEntryStatus::Kind::completed:
      return QStringLiteral("Done");
    case SyncEntryStatus::Kind::skipped:
      return QStringLiteral("Skipped");
    case SyncEntryStatus::Kind::failed:
      return QStringLiteral("Failed");
  }
  return {};
}

QString SyncEntryListModel::sizeText(const std::optional<qint64>& size) {
  return size ? ByteCountFormatter::fileSize(*size) : QStringLiteral("\u2014");
}

QString SyncEntryListModel::dateText(const std::optional<QDateTime>& date) {
  if (!date) return {};
  return QLocale().toString(date->toLocalTime(), QLocale::ShortFormat);
}

QVariant SyncEntryListModel::data(const QModelIndex& index, int role) const {
  const SyncEntry* e = entry(index.row());
  if (!e) return {};
  switch (role) {
    case Qt::DisplayRole:
      // The path under the root: a bare "HEAD" does not say that it is ".git/HEAD".
      return e->relativePath;
    case Qt::ToolTipRole:
      return e->statusKind() == SyncEntryStatus::Kind::failed ? e->status().message
             : e->note().isEmpty()                            ? e->relativePath
                                   : e->relativePath + QStringLiteral(" \u2014 ") + e->note();
    case Qt::AccessibleTextRole: {
      QString text = statusText(*e) + QStringLiteral(", ") + e->relativePath;
      if (!e->note().isEmpty()) text += QStringLiteral(", ") + e->note();
      text +=
          QStringLiteral(", left ") + sizeText(e->leftSize()) + QStringLiteral(", right ") + sizeText(e->rightSize());
      if (e->statusKind() == SyncEntryStatus::Kind::failed) text += QStringLiteral(", ") + e->status().message;
      return text;
    }
    default:
      return {};
  }
}

}  // namespace korvale

#include "moc_SyncEntryListModel.cpp"
