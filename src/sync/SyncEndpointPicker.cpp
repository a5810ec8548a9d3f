#include "sync/SyncEndpointPicker.h"

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "files/seams/CloudServices.h"
#include "files/seams/RemoteServices.h"
#include "platform/Symbols.h"
#include "platform/widgets/MenuText.h"
#include "ui/Colors.h"
#include "ui/FolderChooser.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {
constexpr int kPickerHeight = 46;
}  // namespace

SyncEndpointPicker::SyncEndpointPicker(const QString& label, QWidget* parent) : QToolButton(parent), label_(label) {
  setPopupMode(QToolButton::InstantPopup);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  auto* menu = new QMenu(this);
  setMenu(menu);
  connect(menu, &QMenu::aboutToShow, this, &SyncEndpointPicker::rebuildMenu);
  setEndpoint(endpoint_);
}

void SyncEndpointPicker::setEndpoint(const SyncEndpoint& endpoint) {
  endpoint_ = endpoint;
  const QString shown = shownName();
  setAccessibleName(label_ + QStringLiteral(": ") + shown);
  setToolTip(endpoint.kind == SyncEndpoint::Kind::local ? endpoint.path : shown);
  update();
}

QString SyncEndpointPicker::shownName() const {
  if (endpoint_.isNone()) return QStringLiteral("Choose a Folder");
  if (endpoint_.kind == SyncEndpoint::Kind::local && !endpoint_.path.isEmpty())
    return WidgetText::pathFromHome(QDir::cleanPath(endpoint_.path), QDir::homePath());
  if (endpoint_.kind != SyncEndpoint::Kind::remote) return endpoint_.displayName();
  RemoteServices* remote = RemoteServices::installed();
  const std::optional<RemoteServerInfo> server = remote ? remote->connection(endpoint_.connectionID) : std::nullopt;
  const QString name = !server                         ? QStringLiteral("Unknown server")
                       : server->displayName.isEmpty() ? server->host
                                                       : server->displayName;
  return name + QStringLiteral(": ") + endpoint_.displayName();
}

QSize SyncEndpointPicker::sizeHint() const {
  return {220, kPickerHeight};
}

void SyncEndpointPicker::rebuildMenu() {
  QMenu* list = menu();
  list->clear();
  list->addAction(QStringLiteral("Choose Local Folder\u2026"), this, [this] {
    if (const std::optional<QString> folder = chooseLocalFolder()) Q_EMIT endpointChosen(SyncEndpoint::local(*folder));
  });
  if (RemoteServices* remote = RemoteServices::installed()) {
    const QList<RemoteServerInfo> servers = remote->connections();
    if (!servers.isEmpty()) {
      list->addSeparator();
      QMenu* submenu = list->addMenu(QStringLiteral("Remote Server"));
      for (const RemoteServerInfo& server : servers) {
        const QString title = server.displayName.isEmpty() ? server.host : server.displayName;
        // As for a drive: the folder the connection opens at (its own path, else the login's
        // folder), or any folder the user walks to.
        QMenu* connection = submenu->addMenu(MenuText::literal(title));
        connection->addAction(QStringLiteral("Start Folder"), this, [this, id = server.id, path = server.remotePath] {
          Q_EMIT endpointChosen(SyncEndpoint::remote(id, path));
        });
        QAction* browse =
            connection->addAction(QStringLiteral("Browse Folders\u2026"), this, [this, id = server.id, title] {
              ServerPickerConfig config;
              config.id = QUuid::createUuid();
              config.connectionID = id;
              config.serverName = title;
              config.onSelect = [self = QPointer<SyncEndpointPicker>(this), id](const QString& path) {
                if (self) Q_EMIT self->endpointChosen(SyncEndpoint::remote(id, path));
              };
              Q_EMIT serverPickRequested(config);
            });
        // A mounted share is browsed in its mounted folder, not through a provider.
        browse->setEnabled(server.hasProvider);
      }
    }
  }
  CloudServices* cloud = CloudServices::installed();
  if (!cloud) return;
  // The accounts first, then one token look-up per drive.
  const CloudProvider drives[] = {CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::dropbox};
  QString accounts[3];
  for (int i = 0; i < 3; ++i) accounts[i] = cloud->accountID(drives[i]);
  for (int i = 0; i < 3; ++i) {
    if (!cloud->hasAccessToken(drives[i])) continue;
    // One divider opens the drives when Google Drive leads them; the others follow directly.
    if (drives[i] == CloudProvider::googleDrive) list->addSeparator();
    QMenu* submenu = list->addMenu(cloudServiceName(drives[i]));
    const CloudProvider provider = drives[i];
    const QString account = accounts[i];
    submenu->addAction(QStringLiteral("Root Folder"), this, [this, provider, account] {
      Q_EMIT endpointChosen(SyncEndpoint::cloud(provider, account, QStringLiteral("root")));
    });
    submenu->addAction(QStringLiteral("Browse Folders\u2026"), this, [this, provider, account] {
      CloudPickerConfig config;
      config.id = QUuid::createUuid();
      config.provider = provider;
      config.accountID = account;
      config.onSelect = [self = QPointer<SyncEndpointPicker>(this), provider, account](const QString& folderID,
                                                                                       const QString& pathText) {
        if (!self) return;
        SyncEndpoint chosen = SyncEndpoint::cloud(provider, account, folderID);
        // The names the user walked, for the button to show instead of the folder's id.
        if (folderID != QLatin1String("root")) chosen.shownPath = pathText;
        Q_EMIT self->endpointChosen(chosen);
      };
      Q_EMIT cloudPickRequested(config);
    });
  }
}

std::optional<QString> SyncEndpointPicker::chooseLocalFolder() {
  return FolderChooser::choose(this, {QStringLiteral("Choose Folder"),
                                      endpoint_.kind == SyncEndpoint::Kind::local ? endpoint_.path : QString()});
}

void SyncEndpointPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(frame, 8, 8);
  painter.fillPath(shape, underMouse() || isDown() ? pal.color(QPalette::Midlight) : pal.color(QPalette::Base));
  QColor stroke = separatorColor(pal);
  stroke.setAlphaF(stroke.alphaF() * 0.6);
  painter.setPen(QPen(hasFocus() ? pal.color(QPalette::Highlight) : stroke, hasFocus() ? 1.5 : 0.5));
  painter.drawPath(shape);

  const qreal dpr = devicePixelRatioF();
  const QRect inner = rect().adjusted(12, 8, -12, -8);
  painter.drawPixmap(QRect(inner.left() + 2, inner.center().y() - 8, 16, 16),
                     Symbols::image(endpoint_.iconName(), 16, pal.color(QPalette::Highlight), dpr));
  const QRect chevron(inner.right() - 10, inner.center().y() - 5, 10, 10);
  painter.drawPixmap(chevron, Symbols::image(QStringLiteral("chevron.down"), 10, secondaryLabelColor(pal), dpr));
  const QRect text(inner.left() + 28, inner.top(), chevron.left() - 4 - (inner.left() + 28), inner.height());
  QFont caption = font();
  caption.setPointSizeF(std::max(7.0, font().pointSizeF() - 2));
  painter.setFont(caption);
  painter.setPen(secondaryLabelColor(pal));
  painter.drawText(text, Qt::AlignTop | Qt::AlignLeft, label_);
  QFont name = font();
  name.setWeight(QFont::Medium);
  painter.setFont(name);
  painter.setPen(labelColor(pal));
  painter.drawText(text, Qt::AlignBottom | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(shownName(), Qt::ElideMiddle, text.width()));
}

}  // namespace korvale

#include "moc_SyncEndpointPicker.cpp"
