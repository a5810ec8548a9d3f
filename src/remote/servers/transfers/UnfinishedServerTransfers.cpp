#include "remote/servers/transfers/UnfinishedServerTransfers.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QStringList>

#include "platform/TempFolder.h"

namespace korvale::UnfinishedServerTransfers {

namespace {

QString recordPath() {
  // Beside the private temporary folder, not in it: nothing there is kept from one run to the next.
  const std::optional<QString> temporary = TempFolder::path();
  return temporary ? QFileInfo(*temporary).absolutePath() + QStringLiteral("/unfinished-server-transfers") : QString();
}

// Not synced to the disk: what the record must outlive is a killed run, whose written pages the
// system keeps, and a sync per file would make every transfer wait for the disk.
void append(const QByteArray& line) {
  const QString path = recordPath();
  if (path.isEmpty()) return;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(line);
}

QString hostOf(const RemoteFileProviderPtr& provider) {
  return provider ? provider->host() : QStringLiteral("a server");
}

QString describe(const RemoteTransferEntry& entry) {
  const QString name = QStringLiteral("\u201C") + entry.fileName + QStringLiteral("\u201D");
  switch (entry.direction) {
    case RemoteTransferEntry::Direction::localToRemote:
      return name + QStringLiteral(" (upload to ") + hostOf(entry.destProvider) + u')';
    case RemoteTransferEntry::Direction::remoteToLocal:
      return name + QStringLiteral(" (download from ") + hostOf(entry.sourceProvider) + u')';
    case RemoteTransferEntry::Direction::remoteToRemote:
      return name + QStringLiteral(" (copy from ") + hostOf(entry.sourceProvider) + QStringLiteral(" to ") +
             hostOf(entry.destProvider) + u')';
  }
  return name;
}

}  // namespace

// One line each: "queued", the id and the description percent-encoded (a name may hold a line
// break); or "ended" and the id.
void queued(const RemoteTransferEntry& entry) {
  append("queued " + entry.id.toByteArray(QUuid::WithoutBraces) + ' ' + describe(entry).toUtf8().toPercentEncoding() +
         '\n');
}

void ended(const QUuid& id) {
  append("ended " + id.toByteArray(QUuid::WithoutBraces) + '\n');
}

void allEnded() {
  if (const QString path = recordPath(); !path.isEmpty()) QFile::remove(path);
}

QString takeNotice() {
  const QString path = recordPath();
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> lines = file.readAll().split('\n');
  file.close();
  QFile::remove(path);
  QList<QByteArray> order;
  QHash<QByteArray, QString> open;
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() == 3 && fields[0] == "queued" && !open.contains(fields[1])) {
      order << fields[1];
      open.insert(fields[1], QString::fromUtf8(QByteArray::fromPercentEncoding(fields[2])));
    } else if (fields.size() == 2 && fields[0] == "ended") {
      open.remove(fields[1]);
    }
  }
  QStringList unfinished;
  for (const QByteArray& id : std::as_const(order))
    if (open.contains(id)) unfinished << open.value(id);
  if (unfinished.isEmpty()) return {};
  const int shown = 5;
  QString list = unfinished.mid(0, shown).join(QStringLiteral(", "));
  if (unfinished.size() > shown) list += QStringLiteral(" and %L1 more").arg(unfinished.size() - shown);
  if (unfinished.size() == 1)
    return QStringLiteral("A server transfer had not finished when Korvale last ended: ") + list +
           QStringLiteral(". Nothing it was to replace was touched; start it again to finish it.");
  return QStringLiteral("%L1 server transfers had not finished when Korvale last ended: ").arg(unfinished.size()) +
         list + QStringLiteral(". Nothing they were to replace was touched; start them again to finish them.");
}

}  // namespace korvale::UnfinishedServerTransfers
