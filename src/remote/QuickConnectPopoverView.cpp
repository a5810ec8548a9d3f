#include "remote/QuickConnectPopoverView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Symbols.h"
#include "remote/ConnectionEditorView.h"
#include "remote/RemoteConnectionManager.h"
#include "ui/Colors.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

QLineEdit* quickField(const QString& placeholder, const QString& objectName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(placeholder);
  field->setAccessibleName(placeholder);
  field->setObjectName(objectName);
  return field;
}

}  // namespace

QuickConnectPopoverView::QuickConnectPopoverView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("quickConnectForm"));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 14, 16, 10);
  header->setSpacing(6);
  header->addWidget(WidgetText::symbolLabel(QStringLiteral("bolt.horizontal"), 16, labelColor(palette()), this));
  auto* title = new QLabel(QStringLiteral("Quick Connect"), this);
  QFont headline = title->font();
  headline.setPixelSize(13);
  headline.setBold(true);
  title->setFont(headline);
  header->addWidget(title);
  header->addStretch(1);
  auto* manage = new QPushButton(QStringLiteral("Manage\u2026"), this);
  manage->setObjectName(QStringLiteral("manageButton"));
  manage->setFlat(true);
  manage->setCursor(Qt::PointingHandCursor);
  QFont small = manage->font();
  small.setPixelSize(11);
  manage->setFont(small);
  WidgetText::setTextColor(manage, readableTint(palette().color(QPalette::Highlight), palette()));
  QObject::connect(manage, &QPushButton::clicked, this, &QuickConnectPopoverView::manageRequested);
  header->addWidget(manage);
  column->addLayout(header);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));

  // Below the header the form scrolls where the screen is too low for all of it (the label field,
  // a full recent list): the popover is kept on the screen, and Connect must stay within reach.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("quickConnectScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_ = new QWidget(scroll_);
  QWidget* body = body_;
  auto* form = new QVBoxLayout(body);
  form->setContentsMargins(16, 16, 16, 16);
  form->setSpacing(12);

  auto* serverRow = new QHBoxLayout;
  serverRow->setSpacing(8);
  protocolPicker_ = new QComboBox(body);
  protocolPicker_->setObjectName(QStringLiteral("quickProtocol"));
  protocolPicker_->setAccessibleName(QStringLiteral("Protocol"));
  protocolPicker_->setFixedWidth(90);
  for (NetworkProtocol p : allNetworkProtocols()) protocolPicker_->addItem(rawValue(p), int(p));
  protocolPicker_->setCurrentIndex(int(proto_));
  QObject::connect(protocolPicker_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    const auto picked = static_cast<NetworkProtocol>(protocolPicker_->itemData(index).toInt());
    proto_ = picked;
    protocolChanged();
  });
  serverRow->addWidget(protocolPicker_);
  hostField_ = quickField(QStringLiteral("Host / IP"), QStringLiteral("quickHost"), body);
  QObject::connect(hostField_, &QLineEdit::textChanged, this, [this] { refreshForm(); });
  serverRow->addWidget(hostField_, 1);
  auto* colon = new QLabel(QStringLiteral(":"), body);
  WidgetText::setTextColor(colon, secondaryLabelColor(colon->palette()));
  serverRow->addWidget(colon);
  portField_ = quickField(QStringLiteral("Port"), QStringLiteral("quickPort"), body);
  portField_->setFixedWidth(58);
  portField_->setText(QString::number(port_));
  QObject::connect(portField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Text that is not a whole number leaves the port as it was.
    bool ok = false;
    const qint64 port = text.trimmed().toLongLong(&ok);
    if (ok) port_ = port;
    refreshForm();
  });
  QObject::connect(portField_, &QLineEdit::editingFinished, this,
                   [this] { portField_->setText(QString::number(port_)); });
  serverRow->addWidget(portField_);
  form->addLayout(serverRow);
  portNote_ = new QLabel(ConnectionEditorView::invalidPortText, body);
  portNote_->setObjectName(QStringLiteral("quickPortNote"));
  WidgetText::setTextColor(portNote_, systemColor(SystemColor::red));
  form->addWidget(portNote_, 0, Qt::AlignRight);
  // FTPS comes in two kinds that no port tells apart for sure: the choice is the user's, as in the
  // editor, and until it is made the port suggests one.
  tlsRow_ = new QWidget(body);
  auto* tlsLayout = new QHBoxLayout(tlsRow_);
  tlsLayout->setContentsMargins(0, 0, 0, 0);
  tlsLayout->setSpacing(8);
  auto* tlsCaption = new QLabel(QStringLiteral("TLS"), tlsRow_);
  tlsLayout->addWidget(tlsCaption);
  tlsMode_ = new QComboBox(tlsRow_);
  tlsMode_->setObjectName(QStringLiteral("quickTlsMode"));
  tlsMode_->setAccessibleName(QStringLiteral("TLS"));
  tlsMode_->addItem(ConnectionEditorView::explicitTlsText);
  tlsMode_->addItem(ConnectionEditorView::implicitTlsText);
  tlsCaption->setBuddy(tlsMode_);
  QObject::connect(tlsMode_, &QComboBox::activated, this, [this](int index) {
    explicitTLS_ = index == 0;
    refreshForm();
  });
  tlsLayout->addWidget(tlsMode_, 1);
  form->addWidget(tlsRow_);

  auto* loginRow = new QHBoxLayout;
  loginRow->setSpacing(8);
  usernameField_ = quickField(QStringLiteral("Username"), QStringLiteral("quickUsername"), body);
  loginRow->addWidget(usernameField_);
  passwordField_ = quickField(QStringLiteral("Password"), QStringLiteral("quickPassword"), body);
  passwordField_->setEchoMode(QLineEdit::Password);
  loginRow->addWidget(passwordField_);
  form->addLayout(loginRow);
  pathField_ = quickField(QStringLiteral("Remote path (optional)"), QStringLiteral("quickPath"), body);
  form->addWidget(pathField_);
  saveBox_ = new QCheckBox(QStringLiteral("Save as connection"), body);
  saveBox_->setObjectName(QStringLiteral("quickSave"));
  QObject::connect(saveBox_, &QCheckBox::toggled, this, [this] { refreshForm(); });
  form->addWidget(saveBox_);
  labelField_ = quickField(QStringLiteral("Label (e.g. Work NAS)"), QStringLiteral("quickLabel"), body);
  form->addWidget(labelField_);

  auto* connectRow = new QHBoxLayout;
  connectRow->addStretch(1);
  connectButton_ =
      new QPushButton(Symbols::icon(QStringLiteral("arrow.right.circle.fill")), QStringLiteral("Connect"), body);
  connectButton_->setObjectName(QStringLiteral("quickConnectButton"));
  connectButton_->setDefault(true);
  QObject::connect(connectButton_, &QPushButton::clicked, this, [this] { connect(); });
  connectRow->addWidget(connectButton_);
  form->addLayout(connectRow);

  recentSection_ = new QWidget(body);
  auto* recentColumn = new QVBoxLayout(recentSection_);
  recentColumn->setContentsMargins(0, 0, 0, 0);
  recentColumn->setSpacing(6);
  recentColumn->addWidget(new SeparatorLine(Qt::Horizontal, recentSection_));
  recentToggle_ = new QToolButton(recentSection_);
  recentToggle_->setObjectName(QStringLiteral("recentToggle"));
  recentToggle_->setText(QStringLiteral("Recent"));
  recentToggle_->setCheckable(true);
  recentToggle_->setChecked(showRecents_);
  recentToggle_->setAutoRaise(true);
  recentToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QFont recentFont = recentToggle_->font();
  recentFont.setPixelSize(11);
  recentToggle_->setFont(recentFont);
  WidgetText::setTextColor(recentToggle_, secondaryLabelColor(recentToggle_->palette()));
  QObject::connect(recentToggle_, &QToolButton::toggled, this, [this](bool on) {
    showRecents_ = on;
    refreshForm();
  });
  recentColumn->addWidget(recentToggle_);
  recentRowsBox_ = new QWidget(recentSection_);
  recentRowsLayout_ = new QVBoxLayout(recentRowsBox_);
  recentRowsLayout_->setContentsMargins(0, 0, 0, 0);
  recentRowsLayout_->setSpacing(2);
  recentColumn->addWidget(recentRowsBox_);
  form->addWidget(recentSection_);
  scroll_->setWidget(body);
  column->addWidget(scroll_, 1);

  QObject::connect(&RemoteConnectionManager::shared(), &RemoteConnectionManager::recentServersDidChange, this,
                   &QuickConnectPopoverView::loadRecentServers);
  loadRecentServers();
  refreshForm();
  hostField_->setFocus();
}

QString QuickConnectPopoverView::recentRowText(const RecentServer& server) {
  const QString login = server.username.isEmpty() ? QString() : server.username + u'@';
  return rawValue(server.protocol) + QStringLiteral("  ") + login + server.host + QLatin1Char(':') +
         QString::number(server.port);
}

void QuickConnectPopoverView::loadRecentServers() {
  recentServers_ = RemoteConnectionManager::shared().recentServers().mid(0, kMaxRecentServers);
  while (QLayoutItem* item = recentRowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const RecentServer& server : std::as_const(recentServers_)) {
    auto* row = new QPushButton(Symbols::tintedIcon(iconName(server.protocol), secondaryLabelColor(palette())),
                                recentRowText(server), recentRowsBox_);
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("text-align: left;"));
    row->setObjectName(QStringLiteral("recentRow"));
    QObject::connect(row, &QPushButton::clicked, this, [this, server] { chooseRecentServer(server); });
    recentRowsLayout_->addWidget(row);
  }
  refreshForm();
}

QList<QPushButton*> QuickConnectPopoverView::recentRows() const {
  QList<QPushButton*> rows;
  for (int i = 0; i < recentRowsLayout_->count(); ++i)
    if (auto* button = qobject_cast<QPushButton*>(recentRowsLayout_->itemAt(i)->widget())) rows << button;
  return rows;
}

void QuickConnectPopoverView::protocolChanged() {
  port_ = defaultPort(proto_);
  portField_->setText(QString::number(port_));
  refreshForm();
}

void QuickConnectPopoverView::chooseRecentServer(const RecentServer& server) {
  // The entry's own port stands, also when its protocol differs from the one shown; the login and
  // the kind of FTPS it was reached with come along, so that Connect reaches it the same way.
  proto_ = server.protocol;
  protocolPicker_->setCurrentIndex(int(proto_));
  hostField_->setText(server.host);
  port_ = server.port;
  portField_->setText(QString::number(port_));
  if (!server.username.isEmpty()) usernameField_->setText(server.username);
  if (server.explicitTLS) explicitTLS_ = server.explicitTLS;
  refreshForm();
}

RemoteConnection QuickConnectPopoverView::connectionFromForm() const {
  RemoteConnection c;
  c.displayName = labelField_->text();
  c.protocol = proto_;
  c.host = trimmedHost(hostField_->text());
  c.port = port_;
  c.remotePath = pathField_->text();
  c.authMethod = RemoteAuthMethod::password;
  c.username = usernameField_->text();
  if (proto_ == NetworkProtocol::ftps) c.explicitTLS = explicitTLS_.value_or(port_ == 21);
  return c;
}

bool QuickConnectPopoverView::canConnect() const {
  return !trimmedHost(hostField_->text()).isEmpty() && isValidPort(port_);
}

void QuickConnectPopoverView::connect() {
  if (!canConnect()) return;
  Q_EMIT connectRequested(connectionFromForm(), passwordField_->text(), saveBox_->isChecked());
}

void QuickConnectPopoverView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    connect();
    return;
  }
  QWidget::keyPressEvent(event);
}

QSize QuickConnectPopoverView::sizeHint() const {
  // The scroll area offers only a part of its content's height (a few lines' worth).
  QSize hint = QWidget::sizeHint();
  hint.rheight() += body_->sizeHint().height() - scroll_->sizeHint().height();
  return hint;
}

void QuickConnectPopoverView::refreshForm() {
  const QSize before = sizeHint();
  labelField_->setVisible(saveBox_->isChecked());
  portNote_->setVisible(!isValidPort(port_));
  tlsRow_->setVisible(proto_ == NetworkProtocol::ftps);
  {
    const QSignalBlocker quiet(tlsMode_);
    tlsMode_->setCurrentIndex(explicitTLS_.value_or(port_ == 21) ? 0 : 1);
  }
  connectButton_->setEnabled(canConnect());
  recentSection_->setVisible(!recentServers_.isEmpty());
  recentRowsBox_->setVisible(showRecents_);
  recentToggle_->setArrowType(showRecents_ ? Qt::DownArrow : Qt::RightArrow);
  updateGeometry();
  if (sizeHint() != before) Q_EMIT sizeHintChanged();
}

}  // namespace korvale

#include "moc_QuickConnectPopoverView.cpp"
