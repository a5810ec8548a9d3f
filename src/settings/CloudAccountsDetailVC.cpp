#include "settings/CloudAccountsDetailVC.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/seams/CloudServices.h"
#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"
#include "settings/FlippedView.h"
#include "settings/PanelLabel.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

QString rowTitle(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("Google Drive");
    case CloudProvider::oneDrive:
      return QStringLiteral("OneDrive");
    case CloudProvider::dropbox:
      return QStringLiteral("Dropbox");
    case CloudProvider::mockCloud:
      break;
  }
  return rawValue(provider);
}

bool isConnected(CloudProvider provider) {
  CloudServices* services = CloudServices::installed();
  return services && services->hasAccessToken(provider);
}

// A row's card: the control background, rounded, with a hairline border in the separator colour;
// painted from the palette each time, so it follows light and dark.
class AccountRowView : public QWidget {
 public:
  explicit AccountRowView(QWidget* parent) : QWidget(parent) { setFixedHeight(50); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(separatorColor(palette()), 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

}  // namespace

const std::array<CloudProvider, 3>& CloudAccountsDetailVC::providers() {
  static const std::array<CloudProvider, 3> list{CloudProvider::googleDrive, CloudProvider::oneDrive,
                                                 CloudProvider::dropbox};
  return list;
}

CloudAccountsDetailVC::CloudAccountsDetailVC(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CloudAccountsDetailVC"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  buildUI();
}

void CloudAccountsDetailVC::buildUI() {
  // Everything goes and is made again: the rows show the keyring as it is now.
  const bool hadFocus = body_ && body_->isAncestorOf(QApplication::focusWidget());
  if (body_) {
    // Later: the button whose click rebuilds the panel is still on the stack.
    layout()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  FlippedView* document = FlippedView::install(body_);
  auto* column = new QVBoxLayout(document);
  column->setContentsMargins(24, 36, 24, 30);
  column->setSpacing(0);

  auto* title = new PanelLabel(QStringLiteral("Cloud Accounts"), PanelLabel::Tone::label, document);
  WidgetText::setPixelSize(title, 18, QFont::DemiBold);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  column->addSpacing(10);
  auto* intro = PanelLabel::wrapping(
      QStringLiteral("Connect your cloud storage accounts to manage files directly within Korvale."),
      PanelLabel::Tone::secondary, document);
  intro->setAlignment(Qt::AlignHCenter);
  column->addWidget(intro);
  column->addSpacing(20);
  for (CloudProvider provider : providers()) {
    column->addWidget(makeAccountRow(rowTitle(provider), provider, document));
    column->addSpacing(12);
  }
  column->addStretch(1);
  body_->show();
  if (hadFocus) button(providers().front())->setFocus();
}

QWidget* CloudAccountsDetailVC::makeAccountRow(const QString& title, CloudProvider provider, QWidget* parent) {
  auto* row = new AccountRowView(parent);
  row->setObjectName(QStringLiteral("row-") + rawValue(provider));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(15, 0, 15, 0);
  layout->setSpacing(0);
  // No service artwork is shipped: every drive shows the cloud symbol.
  QLabel* icon = WidgetText::symbolLabel(QStringLiteral("cloud.fill"), 24, systemColor(SystemColor::blue), row);
  layout->addWidget(icon);
  layout->addSpacing(12);
  auto* name = new PanelLabel(title, PanelLabel::Tone::label, row);
  WidgetText::setPixelSize(name, 14, QFont::Medium);
  layout->addWidget(name);
  layout->addStretch(1);

  const bool connected = isConnected(provider);
  auto* status = new PanelLabel(connected ? QStringLiteral("Connected") : QStringLiteral("Not Connected"),
                                connected ? PanelLabel::Tone::green : PanelLabel::Tone::secondary, row);
  status->setObjectName(QStringLiteral("status"));
  WidgetText::setPixelSize(status, 12);
  layout->addWidget(status);
  layout->addSpacing(15);
  auto* button = new QPushButton(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"), row);
  button->setObjectName(QStringLiteral("button"));
  // A screen reader hears which drive the button is for, and its state.
  button->setAccessibleName(button->text() + QLatin1Char(' ') + title);
  button->setAccessibleDescription(status->text());
  layout->addWidget(button);
  connect(button, &QPushButton::clicked, this, [this, provider, connected] {
    if (connected)
      disconnect(provider);
    else
      connectProvider(provider);
  });
  return row;
}

QPushButton* CloudAccountsDetailVC::button(CloudProvider provider) const {
  QWidget* row = body_ ? body_->findChild<QWidget*>(QStringLiteral("row-") + rawValue(provider)) : nullptr;
  return row ? row->findChild<QPushButton*>(QStringLiteral("button")) : nullptr;
}

QLabel* CloudAccountsDetailVC::statusLabel(CloudProvider provider) const {
  QWidget* row = body_ ? body_->findChild<QWidget*>(QStringLiteral("row-") + rawValue(provider)) : nullptr;
  return row ? row->findChild<QLabel*>(QStringLiteral("status")) : nullptr;
}

void CloudAccountsDetailVC::connectProvider(CloudProvider provider) {
  CloudServices* services = CloudServices::installed();
  if (!services) return handleSignInResult(false, {});
  services->signIn(provider, [self = QPointer<CloudAccountsDetailVC>(this)](bool success, const QString& message) {
    if (self) return self->handleSignInResult(success, message);
    // The panel has closed meanwhile: nobody shows the result, but the account is stored, and the
    // sidebars must learn of it now rather than at the next start.
    if (success) Notifications::postCloudAccountsDidUpdate();
  });
}

void CloudAccountsDetailVC::handleSignInResult(bool success, const QString& message) {
  runOnMain([self = QPointer<CloudAccountsDetailVC>(this), success, message] {
    Alert alert(success ? QStringLiteral("Connected Successfully") : QStringLiteral("Connection Failed"),
                message.isEmpty() ? QStringLiteral("Unknown error.") : message, {QStringLiteral("OK")},
                success ? Alert::Style::Informational : Alert::Style::Warning);
    alert.runModal(self ? self->window() : nullptr);
    if (!success) return;
    // Also when the window closed while the alert was up: the account is stored either way.
    Notifications::postCloudAccountsDidUpdate();
    if (self) self->buildUI();
  });
}

void CloudAccountsDetailVC::disconnect(CloudProvider provider) {
  CloudServices* services = CloudServices::installed();
  if (const std::optional<Error> error = services ? services->signOut(provider) : std::nullopt) {
    // The tokens are still in the keyring: saying nothing would show the drive as gone while it
    // would sign in again at the next start.
    Alert alert(QStringLiteral("Disconnect Failed"),
                QStringLiteral("%1 is still signed in: its sign-in could not be removed from the keyring.\n\n%2")
                    .arg(rowTitle(provider), error->message),
                {QStringLiteral("OK")}, Alert::Style::Warning);
    alert.runModal(window());
  }
  Notifications::postCloudAccountsDidUpdate();
  buildUI();
}

}  // namespace korvale

#include "moc_CloudAccountsDetailVC.cpp"
