#include "remote/servers/liveedit/RemoteLiveEditRecord.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "platform/NativeFileSystem.h"
#include "platform/ProcessStat.h"
#include "platform/TempFolder.h"

namespace korvale {

namespace {

QString liveEditRecordFolder() {
  // Beside the private temporary folder, not in it: nothing there is kept from one run to the next.
  const std::optional<QString> temporary = TempFolder::path();
  return temporary ? QFileInfo(*temporary).absolutePath() + QStringLiteral("/live-edits") : QString();
}

QString liveEditRecordPath(const QString& folder, const QUuid& sessionId) {
  return folder + u'/' + sessionId.toString(QUuid::WithoutBraces) + QStringLiteral(".json");
}

// A process by its id and its start time, which tells it from a later process given the same id.
QString processStart(qint64 pid) {
  return QString::fromLatin1(processStatField(QStringLiteral("/proc/%1/stat").arg(pid), 22));
}

QString thisLiveEditRun() {
  static const QString run = QString::number(::getpid()) + u' ' + processStart(::getpid());
  return run;
}

bool runIsGoingOn(const QString& run) {
  bool ok = false;
  const qint64 pid = run.section(u' ', 0, 0).toLongLong(&ok);
  return ok && pid > 0 && !processStart(pid).isEmpty() && processStart(pid) == run.section(u' ', 1);
}

}  // namespace

bool RemoteLiveEditRecord::write() const {
  const QString folder = liveEditRecordFolder();
  if (folder.isEmpty() || !QDir().mkpath(folder)) return false;
  const QJsonObject object{{QStringLiteral("run"), thisLiveEditRun()},
                           {QStringLiteral("connection"), connectionId.toString(QUuid::WithoutBraces)},
                           {QStringLiteral("server"), serverName},
                           {QStringLiteral("remotePath"), remotePath},
                           {QStringLiteral("copy"), copyPath},
                           {QStringLiteral("serverFile"), serverFile}};
  // Not synced: what the record must outlive is a killed run, whose written pages the system keeps.
  return NativeFileSystem::replaceWhole(QFile::encodeName(liveEditRecordPath(folder, sessionId)),
                                        QJsonDocument(object).toJson(QJsonDocument::Compact), {.synced = false}) == 0;
}

void RemoteLiveEditRecord::remove(const QUuid& sessionId) {
  if (const QString folder = liveEditRecordFolder(); !folder.isEmpty())
    QFile::remove(liveEditRecordPath(folder, sessionId));
}

QList<RemoteLiveEditRecord> RemoteLiveEditRecord::ofEndedRuns() {
  QList<RemoteLiveEditRecord> records;
  const QString folder = liveEditRecordFolder();
  if (folder.isEmpty()) return records;
  for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
    const QUuid sessionId(file.completeBaseName());
    QFile in(file.absoluteFilePath());
    if (sessionId.isNull() || !in.open(QIODevice::ReadOnly)) continue;
    const QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    if (runIsGoingOn(object.value(QStringLiteral("run")).toString())) continue;
    RemoteLiveEditRecord record;
    record.sessionId = sessionId;
    record.connectionId = QUuid(object.value(QStringLiteral("connection")).toString());
    record.serverName = object.value(QStringLiteral("server")).toString();
    record.remotePath = object.value(QStringLiteral("remotePath")).toString();
    record.copyPath = object.value(QStringLiteral("copy")).toString();
    record.serverFile = object.value(QStringLiteral("serverFile")).toObject();
    // A record that names no copy, or one outside the private folder, is none of ours to act on.
    const std::optional<QString> temporary = TempFolder::path();
    if (record.copyPath.isEmpty() || !temporary ||
        QFileInfo(record.copyPath).absolutePath() != QFileInfo(*temporary).absoluteFilePath()) {
      QFile::remove(file.absoluteFilePath());
      continue;
    }
    records << record;
  }
  return records;
}

}  // namespace korvale
