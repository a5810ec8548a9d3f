#include "remote/servers/providers/RemotePartialsLedger.h"

#include <QFile>
#include <QFileInfo>

#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"
#include "platform/TempFolder.h"

namespace korvale {

RemotePartialsLedger::Registration::Registration(Registration&& other) noexcept
    : ledger_(std::exchange(other.ledger_, nullptr)),
      connection_(other.connection_),
      paths_(std::move(other.paths_)),
      keep_(other.keep_) {}

RemotePartialsLedger::Registration& RemotePartialsLedger::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    if (ledger_) ledger_->change(connection_, paths_, false, !keep_);
    ledger_ = std::exchange(other.ledger_, nullptr);
    connection_ = other.connection_;
    paths_ = std::move(other.paths_);
    keep_ = other.keep_;
  }
  return *this;
}

RemotePartialsLedger::Registration::~Registration() {
  if (ledger_) ledger_->change(connection_, paths_, false, !keep_);
}

RemotePartialsLedger& RemotePartialsLedger::shared() {
  static RemotePartialsLedger ledger{QString()};
  return ledger;
}

RemotePartialsLedger::RemotePartialsLedger(QString filePath) : filePath_(std::move(filePath)) {}

QString RemotePartialsLedger::filePath() const {
  if (!filePath_.isEmpty()) return filePath_;
  // Beside the private temporary folder, not in it: nothing there is kept from one run to the next.
  const std::optional<QString> temporary = TempFolder::path();
  return temporary ? QFileInfo(*temporary).absolutePath() + QStringLiteral("/partial-uploads") : QString();
}

QUuid RemotePartialsLedger::serverKey(const RemoteConnection& connection) {
  // A fixed namespace of ours: the same server and account give the same key in every run.
  static const QUuid space(QStringLiteral("{6f1c2b7e-3d4a-4e59-9a83-2c5d0b7e4f61}"));
  return QUuid::createUuidV5(space, QStringLiteral("%1 %2@%3:%4")
                                        .arg(static_cast<int>(connection.protocol))
                                        .arg(connection.username, connection.host)
                                        .arg(connection.port));
}

RemotePartialsLedger::Registration RemotePartialsLedger::record(const RemoteConnection& connection,
                                                                const QString& remotePath) {
  return record(connection, QStringList{remotePath});
}

RemotePartialsLedger::Registration RemotePartialsLedger::record(const RemoteConnection& connection,
                                                                const QStringList& remotePaths) {
  const QUuid key = serverKey(connection);
  change(key, remotePaths, true);
  return Registration(this, key, remotePaths);
}

QStringList RemotePartialsLedger::leftovers(const RemoteConnection& connection) {
  const QUuid key = serverKey(connection);
  const QList<Entry> recorded = load();
  std::lock_guard lock(mutex_);
  QStringList paths;
  for (const Entry& entry : recorded) {
    if ((entry.first != key && entry.first != connection.id) || live_.contains({key, entry.second})) continue;
    if (!PartialsLedger::isOurPartialName(QFile::encodeName(entry.second.section(u'/', -1)))) continue;
    if (!paths.contains(entry.second)) paths << entry.second;
  }
  return paths;
}

void RemotePartialsLedger::forget(const RemoteConnection& connection, const QString& remotePath) {
  change(serverKey(connection), {remotePath}, false);
  change(connection.id, {remotePath}, false);
}

void RemotePartialsLedger::change(const QUuid& connection, const QStringList& remotePaths, bool add, bool inFile) {
  std::lock_guard lock(mutex_);
  for (const QString& remotePath : remotePaths) {
    if (add)
      live_.append({connection, remotePath});
    else
      live_.removeOne(Entry{connection, remotePath});
  }
  if (!inFile) return;
  const QString path = filePath();
  if (path.isEmpty()) return;
  QList<Entry> entries = load();
  for (const QString& remotePath : remotePaths) {
    if (add)
      entries.append({connection, remotePath});
    else
      entries.removeAll(Entry{connection, remotePath});
  }
  // One piece a line: the connection, a tab, the server path percent-encoded (a name may hold
  // anything but "/" and NUL, a tab or a line break included).
  QByteArray text;
  for (const Entry& e : std::as_const(entries))
    text += e.first.toByteArray(QUuid::WithoutBraces) + '\t' + e.second.toUtf8().toPercentEncoding("/") + '\n';
  // Replaced whole, so that no reader meets half of it, but not synced to the disk: what the ledger
  // must outlive is a killed run, whose written pages the system keeps. Each upload changes it
  // twice, and a sync waits for whatever else the disk is writing (after an upload to a server on
  // this machine, the uploaded file itself: half a second for a gigabyte).
  NativeFileSystem::replaceWhole(QFile::encodeName(path), text, {.synced = false});
}

QList<RemotePartialsLedger::Entry> RemotePartialsLedger::load() const {
  QFile file(filePath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<Entry> entries;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype tab = line.indexOf('\t');
    if (tab < 0) continue;
    const QUuid connection = QUuid::fromString(QString::fromLatin1(line.left(tab)));
    if (connection.isNull()) continue;
    entries.append({connection, QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(tab + 1)))});
  }
  return entries;
}

}  // namespace korvale
