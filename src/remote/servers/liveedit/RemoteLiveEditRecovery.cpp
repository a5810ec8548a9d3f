#include "remote/servers/liveedit/RemoteLiveEditRecovery.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "files/seams/RemoteServices.h"
#include "platform/widgets/Alert.h"

namespace korvale {

namespace {

const QString kUploadSave = QStringLiteral("Upload");
const QString kShowCopy = QStringLiteral("Show Copy");
const QString kAskLater = QStringLiteral("Later");

QString savedFileName(const RemoteLiveEditRecord& save) {
  return save.remotePath.section(u'/', -1, -1, QString::SectionSkipEmpty);
}

struct UnsentSavesAsking {
  QList<RemoteLiveEditRecord> saves;
  QPointer<QWidget> window;
  RemoteLiveEditRecovery::ShowCopy showCopy;
  RemoteLiveEditManager::StatusCallback onStatus;
};

void askAboutNextSave(const std::shared_ptr<UnsentSavesAsking>& asking) {
  if (asking->saves.isEmpty()) return;
  const RemoteLiveEditRecord save = asking->saves.takeFirst();
  // The connection as it is now: renamed since, or gone (one kept for that run only).
  RemoteServices* services = RemoteServices::installed();
  const std::optional<RemoteServerInfo> server = services ? services->connection(save.connectionId) : std::nullopt;
  const bool canUpload = server && server->hasProvider;
  const QString serverName = !server                         ? save.serverName
                             : server->displayName.isEmpty() ? server->host
                                                             : server->displayName;
  auto* alert =
      new Alert(RemoteLiveEditRecovery::title(save), RemoteLiveEditRecovery::text(save, serverName, canUpload),
                canUpload ? QStringList{kUploadSave, kShowCopy, kAskLater} : QStringList{kShowCopy, kAskLater},
                Alert::Style::Warning);
  alert->beginSheet(asking->window, [alert, asking, save](int answer) {
    const QString chosen = answer >= 0 ? alert->buttons().value(answer) : QString();
    QTimer::singleShot(0, [alert] { delete alert; });
    if (chosen == kUploadSave) {
      RemoteLiveEditManager::shared().resume(save, asking->onStatus, asking->window);
    } else if (chosen == kShowCopy) {
      // Shown, the copy is the user's to keep: it is not asked about again.
      RemoteLiveEditRecord::remove(save.sessionId);
      if (asking->showCopy) asking->showCopy(save.copyPath);
    }
    // Later, or closed: the record stays, for the next start.
    askAboutNextSave(asking);
  });
}

}  // namespace

QString RemoteLiveEditRecovery::title(const RemoteLiveEditRecord& save) {
  return QStringLiteral("Your Last Save of \u201C%1\u201D Was Not Uploaded").arg(savedFileName(save));
}

QString RemoteLiveEditRecovery::text(const RemoteLiveEditRecord& save, const QString& serverName, bool canUpload) {
  const QString told = QStringLiteral(
                           "Korvale ended before your last save of \u201C%1\u201D reached \u201C%2\u201D "
                           "(%3). The save is kept in a copy on this computer.")
                           .arg(savedFileName(save), serverName, save.remotePath);
  if (!canUpload)
    return told + QStringLiteral(
                      " The connection to that server was not saved, so Korvale cannot upload it: Show "
                      "Copy shows the copy, so that you can open it or keep it elsewhere. Later asks "
                      "again at the next start.");
  return told + QStringLiteral(
                    " Upload sends it to the server; if the file there was changed meanwhile, you are "
                    "asked first. Show Copy shows the copy, so that you can open it or keep it elsewhere. "
                    "Later asks again at the next start.");
}

void RemoteLiveEditRecovery::askAboutUnsentSaves(QWidget* window, ShowCopy showCopy,
                                                 RemoteLiveEditManager::StatusCallback onStatus) {
  auto asking = std::make_shared<UnsentSavesAsking>();
  asking->saves = RemoteLiveEditManager::unsentSaves();
  asking->window = window;
  asking->showCopy = std::move(showCopy);
  asking->onStatus = std::move(onStatus);
  askAboutNextSave(asking);
}

}  // namespace korvale
