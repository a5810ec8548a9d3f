#include "settings/CloudAccountsDetailVC.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "files/seams/CloudServices.h"
#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "platform/Settings.h"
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

// What the user registers with each service, and the settings that take what it gives them.
struct ServiceRegistration {
  const Settings::Key<QString>* clientID;
  QString clientIDLabel;
  const Settings::Key<QString>* clientSecret;  // Google's only
  QString howTo;
};

ServiceRegistration registrationOf(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return {&Settings::googleDriveClientID, QStringLiteral("Client ID:"), &Settings::googleDriveClientSecret,
              QStringLiteral("1. In the Google Cloud console, create a project and enable the Google Drive API.\n"
                             "2. Set up its OAuth consent screen (Google Auth Platform) for external users, and "
                             "add your own Google account to its test users.\n"
                             "3. Create an OAuth client of the type “Desktop app” and enter its client ID and "
                             "client secret here.\n"
                             "While the app's publishing status is “Testing”, Google ends each sign-in after "
                             "seven days: the drive then says “Signed out — sign in again”.")};
    case CloudProvider::oneDrive:
      return {&Settings::oneDriveClientID, QStringLiteral("Client ID:"), nullptr,
              QStringLiteral("1. In the Microsoft Entra admin center, register an application for personal and "
                             "work accounts.\n"
                             "2. Its Authentication page does not take an http://127.0.0.1 address: open its "
                             "Manifest instead, add the redirect address below as one of a public client "
                             "(“publicClient”, “redirectUris”; in the older manifest an entry of "
                             "“replyUrlsWithType” with the type “InstalledClient”), and save.\n"
                             "3. Enter its Application (client) ID here.")};
    case CloudProvider::dropbox:
    case CloudProvider::mockCloud:
      break;
  }
  return {&Settings::dropboxAppKey, QStringLiteral("App key:"), nullptr,
          QStringLiteral("1. In the Dropbox App Console, create a scoped app and give it the permissions "
                         "account_info.read, files.metadata.read, files.content.read and files.content.write.\n"
                         "2. Add the redirect address below to its OAuth 2 redirect URIs.\n"
                         "3. Enter its app key here.")};
}

bool isConnected(CloudProvider provider) {
  CloudServices* services = CloudServices::installed();
  return services && services->hasAccessToken(provider);
}

// A row's card: the control background, rounded, with a hairline border in the separator colour;
// painted from the palette each time, so it follows light and dark.
class AccountRowView : public QWidget {
 public:
  explicit AccountRowView(QWidget* parent) : QWidget(parent) {}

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
  // The new panel shows the part the user had scrolled to.
  const int scrolled = body_ && document_ ? document_->scrollArea()->verticalScrollBar()->value() : 0;
  if (body_) {
    // Later: the button whose click rebuilds the panel is still on the stack.
    layout()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  FlippedView* document = FlippedView::install(body_);
  document_ = document;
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
  // Once the new rows are laid out: where the user was, and the row of a sign-in that waits whole
  // in view, with its Cancel and its address (it may lie below the part shown).
  QWidget* row =
      waiting_ ? document->findChild<QWidget*>(QStringLiteral("row-") + rawValue(waiting_->provider)) : nullptr;
  QWidget* address = row ? row->findChild<QWidget*>(QStringLiteral("signInAddress")) : nullptr;
  QWidget* cancel = row ? button(waiting_->provider) : nullptr;
  QTimer::singleShot(0, document, [document, scrolled, address, cancel] {
    QScrollArea* area = document->scrollArea();
    area->verticalScrollBar()->setValue(scrolled);
    for (QWidget* shown : {address, cancel})
      if (shown) area->ensureWidgetVisible(shown);
  });
  // The keyboard stays on the row it worked in: Connect becomes Cancel while the sign-in waits.
  if (hadFocus) button(waiting_ ? waiting_->provider : providers().front())->setFocus();
}

QWidget* CloudAccountsDetailVC::makeAccountRow(const QString& title, CloudProvider provider, QWidget* parent) {
  auto* row = new AccountRowView(parent);
  row->setObjectName(QStringLiteral("row-") + rawValue(provider));
  auto* card = new QVBoxLayout(row);
  card->setContentsMargins(0, 0, 0, 12);
  card->setSpacing(0);
  auto* header = new QWidget(row);
  header->setFixedHeight(50);
  card->addWidget(header);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(15, 0, 15, 0);
  layout->setSpacing(0);
  // No service artwork is shipped: every drive shows the cloud symbol.
  QLabel* icon = WidgetText::symbolLabel(QStringLiteral("cloud.fill"), 24, systemColor(SystemColor::blue), header);
  layout->addWidget(icon);
  layout->addSpacing(12);
  auto* name = new PanelLabel(title, PanelLabel::Tone::label, header);
  WidgetText::setPixelSize(name, 14, QFont::Medium);
  layout->addWidget(name);
  layout->addStretch(1);

  // A drive whose sign-in the service refused for good keeps its account, but only a new sign-in
  // helps: the row says so and offers it.
  CloudServices* services = CloudServices::installed();
  const bool waiting = waiting_ && waiting_->provider == provider;
  const bool hasToken = !waiting && isConnected(provider);
  const bool signedOut = hasToken && services && services->isSignedOut(provider);
  const bool connected = hasToken && !signedOut;
  auto* status = new PanelLabel(waiting     ? QStringLiteral("Waiting for the browser\u2026")
                                : connected ? QStringLiteral("Connected")
                                : signedOut ? QStringLiteral("Signed out — sign in again")
                                            : QStringLiteral("Not Connected"),
                                connected   ? PanelLabel::Tone::green
                                : signedOut ? PanelLabel::Tone::orange
                                            : PanelLabel::Tone::secondary,
                                header);
  status->setObjectName(QStringLiteral("status"));
  WidgetText::setPixelSize(status, 12);
  layout->addWidget(status);
  layout->addSpacing(15);
  auto* button = new QPushButton(waiting     ? QStringLiteral("Cancel")
                                 : connected ? QStringLiteral("Disconnect")
                                             : QStringLiteral("Connect"),
                                 header);
  button->setObjectName(QStringLiteral("button"));
  // A screen reader hears which drive the button is for, and its state.
  button->setAccessibleName(waiting ? QStringLiteral("Cancel signing in to ") + title
                                    : button->text() + QLatin1Char(' ') + title);
  button->setAccessibleDescription(status->text());
  layout->addWidget(button);
  connect(button, &QPushButton::clicked, this, [this, provider, connected, waiting] {
    if (waiting)
      cancelSignIn();
    else if (connected)
      disconnect(provider);
    else
      connectProvider(provider);
  });
  if (waiting) card->addWidget(makeWaiting(title, waiting_->wait, row));
  card->addWidget(makeRegistration(title, provider, row));
  return row;
}

QWidget* CloudAccountsDetailVC::makeWaiting(const QString& title, const CloudServices::SignInWaiting& wait,
                                            QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("waiting"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(51, 0, 15, 12);
  column->setSpacing(6);
  // A browser may also open where the user does not look (another workspace, another profile): the
  // address is there to open by hand either way.
  auto* text = PanelLabel::wrapping(
      wait.browserStarted
          ? QStringLiteral("Finish signing in to %1 on the page that opened in your web browser. If no page "
                           "opened, open this address in a web browser:")
                .arg(title)
          : QStringLiteral("No web browser could be started. To sign in to %1, open this address in a web "
                           "browser:")
                .arg(title),
      PanelLabel::Tone::label, box);
  text->setObjectName(QStringLiteral("waitingText"));
  WidgetText::setPixelSize(text, 12);
  column->addWidget(text);
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  const QString page = wait.page.toString(QUrl::FullyEncoded);
  auto* address = new QLineEdit(page, box);
  address->setObjectName(QStringLiteral("signInAddress"));
  address->setReadOnly(true);
  address->setCursorPosition(0);
  address->setAccessibleName(title + QStringLiteral(" sign-in address"));
  line->addWidget(address, 1);
  auto* copy = new QPushButton(QStringLiteral("Copy"), box);
  copy->setObjectName(QStringLiteral("copySignInAddress"));
  copy->setAccessibleName(QStringLiteral("Copy the %1 sign-in address").arg(title));
  connect(copy, &QPushButton::clicked, this, [page] { QGuiApplication::clipboard()->setText(page); });
  line->addWidget(copy);
  column->addLayout(line);
  return box;
}

QWidget* CloudAccountsDetailVC::makeRegistration(const QString& title, CloudProvider provider, QWidget* parent) {
  // No client id ships with Korvale: each user registers the application with the service, and
  // this is where what the service gave them goes.
  const ServiceRegistration registration = registrationOf(provider);
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("registration"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(51, 0, 15, 0);
  column->setSpacing(8);
  auto* howTo = PanelLabel::wrapping(registration.howTo, PanelLabel::Tone::secondary, box);
  howTo->setObjectName(QStringLiteral("howTo"));
  WidgetText::setPixelSize(howTo, 12);
  column->addWidget(howTo);
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setHorizontalSpacing(8);
  form->setVerticalSpacing(6);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  column->addLayout(form);
  const auto addField = [&](const Settings::Key<QString>* setting, const QString& label, const QString& objectName) {
    auto* field = new QLineEdit(Settings::value(*setting), box);
    field->setObjectName(objectName);
    field->setAccessibleName(title + QLatin1Char(' ') + label.chopped(1).toLower());
    // Stored as typed: the next sign-in and every token refresh read the setting.
    connect(field, &QLineEdit::textEdited, this,
            [setting](const QString& text) { Settings::setValue(*setting, text.trimmed()); });
    auto* caption = new PanelLabel(label, PanelLabel::Tone::label, box);
    caption->setBuddy(field);
    form->addRow(caption, field);
  };
  addField(registration.clientID, registration.clientIDLabel, QStringLiteral("clientID"));
  if (registration.clientSecret)
    addField(registration.clientSecret, QStringLiteral("Client secret:"), QStringLiteral("clientSecret"));

  CloudServices* services = CloudServices::installed();
  const QString redirect = services ? services->redirectToRegister(provider) : QString();
  auto* caption = new PanelLabel(QStringLiteral("Redirect address:"), PanelLabel::Tone::label, box);
  if (redirect.isEmpty()) {
    auto* none = PanelLabel::wrapping(QStringLiteral("None to register: a desktop app signs in on any local port."),
                                      PanelLabel::Tone::secondary, box);
    none->setObjectName(QStringLiteral("redirect"));
    form->addRow(caption, none);
    return box;
  }
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  auto* address = new QLineEdit(redirect, box);
  address->setObjectName(QStringLiteral("redirect"));
  address->setReadOnly(true);
  address->setAccessibleName(title + QStringLiteral(" redirect address"));
  caption->setBuddy(address);
  line->addWidget(address, 1);
  auto* copy = new QPushButton(QStringLiteral("Copy"), box);
  copy->setObjectName(QStringLiteral("copyRedirect"));
  copy->setAccessibleName(QStringLiteral("Copy the %1 redirect address").arg(title));
  connect(copy, &QPushButton::clicked, this, [redirect] { QGuiApplication::clipboard()->setText(redirect); });
  line->addWidget(copy);
  form->addRow(caption, line);
  return box;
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
  // A sign-in that still waited (of another drive) is replaced by this one, and ends unheard.
  cancelled_.reset();
  if (waiting_) {
    waiting_.reset();
    buildUI();
  }
  const QPointer<CloudAccountsDetailVC> self(this);
  services->signIn(
      provider,
      [self, provider](bool success, const QString& message) {
        if (self) return self->signInEnded(provider, success, message);
        // The panel has closed meanwhile: nobody shows the result, but the account is stored, and the
        // sidebars must learn of it now rather than at the next start.
        if (success) Notifications::postCloudAccountsDidUpdate();
      },
      [self, provider](const CloudServices::SignInWaiting& wait) {
        if (!self) return;
        self->waiting_ = WaitingSignIn{provider, wait};
        self->buildUI();
      });
}

void CloudAccountsDetailVC::cancelSignIn() {
  if (!waiting_) return;
  cancelled_ = waiting_->provider;
  waiting_.reset();
  if (CloudServices* services = CloudServices::installed()) services->cancelSignIn();
  buildUI();
}

void CloudAccountsDetailVC::signInEnded(CloudProvider provider, bool success, const QString& message) {
  const bool wasWaiting = waiting_ && waiting_->provider == provider;
  if (wasWaiting) waiting_.reset();
  // The user's own Cancel: the row says Connect again already, and nothing needs telling.
  if (!success && cancelled_ == provider) {
    cancelled_.reset();
    return;
  }
  // A failure leaves the row as it was before Connect while the alert says why.
  if (wasWaiting && !success) buildUI();
  handleSignInResult(success, message);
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
