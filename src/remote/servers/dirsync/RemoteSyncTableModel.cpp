#include "remote/servers/dirsync/RemoteSyncTableModel.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>

#include "platform/ByteCountFormatter.h"
#include "platform/Symbols.h"
#include "remote/servers/dirsync/RemoteSyncSession.h"
#include "ui/Colors.h"

namespace korvale {

namespace {

struct ActionLook {
  QString text;
  QString symbol;
  QColor tint;
};

ActionLook actionLook(const RemoteSyncEntry& entry, const QPalette& palette) {
  switch (entry.status.kind) {
    case RemoteSyncEntryStatus::Kind::inProgress:
      return {QStringLiteral("\u2026"), QStringLiteral("arrow.triangle.2.circlepath"), secondaryLabelColor(palette)};
    case RemoteSyncEntryStatus::Kind::completed:
      return {QStringLiteral("Done"), QStringLiteral("checkmark.circle.fill"), systemColor(SystemColor::green)};
    case RemoteSyncEntryStatus::Kind::failed:
      return {QStringLiteral("Failed"), QStringLiteral("xmark.circle.fill"), systemColor(SystemColor::red)};
    case RemoteSyncEntryStatus::Kind::pending:
      break;
  }
  switch (entry.action) {
    case RemoteSyncAction::uploadToRemote:
      return {rawValue(entry.action), QStringLiteral("arrow.up.circle.fill"), palette.color(QPalette::Highlight)};
    case RemoteSyncAction::downloadToLocal:
      return {rawValue(entry.action), QStringLiteral("arrow.down.circle.fill"), systemColor(SystemColor::green)};
    case RemoteSyncAction::skip:
      return {rawValue(entry.action), QStringLiteral("minus.circle"), secondaryLabelColor(palette)};
    case RemoteSyncAction::conflict:
      return {rawValue(entry.action), QStringLiteral("exclamationmark.triangle.fill"),
              systemColor(SystemColor::orange)};
  }
  return {};
}

// A folder's size says nothing about what it holds; it shows its date alone.
QString sideText(bool isDirectory, const std::optional<qint64>& size, const std::optional<QDateTime>& date) {
  QStringList lines;
  if (size && !isDirectory) lines << ByteCountFormatter::fileSize(*size);
  if (date) lines << RemoteSyncTableModel::dateText(*date);
  return lines.join(u'\n');
}

}  // namespace

QString RemoteSyncTableModel::dateText(const QDateTime& date) {
  return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

RemoteSyncTableModel::RemoteSyncTableModel(RemoteSyncSession& session, QObject* parent)
    : QAbstractTableModel(parent), session_(session) {
  connect(&session, &RemoteSyncSession::entriesChanged, this, [this] {
    beginResetModel();
    endResetModel();
  });
  connect(&session, &RemoteSyncSession::entryChanged, this,
          [this](int row) { Q_EMIT dataChanged(index(row, 0), index(row, columnCount_ - 1)); });
}

int RemoteSyncTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(session_.entries().size());
}

int RemoteSyncTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columnCount_;
}

QVariant RemoteSyncTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  static const char* const titles[] = {"Action", "Name", "Local", "Remote"};
  if (role == Qt::DisplayRole && section >= 0 && section < columnCount_) return QString::fromLatin1(titles[section]);
  if (role == Qt::TextAlignmentRole)
    return int((section >= localColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

QVariant RemoteSyncTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= session_.entries().size()) return {};
  const RemoteSyncEntry& entry = session_.entries()[index.row()];
  const QPalette palette = QApplication::palette();
  const bool failed = entry.status.kind == RemoteSyncEntryStatus::Kind::failed;
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case actionColumn:
          return actionLook(entry, palette).text;
        case nameColumn:
          return entry.relativePath.section(u'/', -1);
        case localColumn:
          return sideText(entry.isDirectory, entry.localSize, entry.localModDate);
        case remoteColumn:
          return sideText(entry.isDirectory, entry.remoteSize, entry.remoteModDate);
      }
      return {};
    case Qt::DecorationRole:
      if (index.column() == actionColumn) {
        const ActionLook look = actionLook(entry, palette);
        return Symbols::tintedIcon(look.symbol, look.tint);
      }
      if (index.column() == nameColumn) {
        if (failed)
          return Symbols::tintedIcon(QStringLiteral("exclamationmark.triangle.fill"), systemColor(SystemColor::red));
        return entry.isDirectory ? Symbols::tintedIcon(QStringLiteral("folder"), folderSymbolColor())
                                 : Symbols::tintedIcon(QStringLiteral("doc"), secondaryLabelColor(palette));
      }
      return {};
    case Qt::ForegroundRole:
      if (entry.action == RemoteSyncAction::skip && !failed) {
        QColor faint = labelColor(palette);
        faint.setAlphaF(0.4);
        return faint;
      }
      if (index.column() == actionColumn) return actionLook(entry, palette).tint;
      return {};
    case Qt::ToolTipRole:
      if (failed) return entry.status.message;
      if (index.column() == nameColumn) return entry.relativePath;
      return {};
    case Qt::TextAlignmentRole:
      return int((index.column() >= localColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::AccessibleTextRole: {
      QString text = actionLook(entry, palette).text + QStringLiteral(", ") + entry.relativePath;
      if (failed) text += QStringLiteral(": ") + entry.status.message;
      return text;
    }
  }
  return {};
}

}  // namespace korvale

#include "moc_RemoteSyncTableModel.cpp"
