#include "remote/ConnectionEditorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/Symbols.h"
#include "remote/KeychainFailureAlert.h"
#include "remote/RemoteConnectionManager.h"
#include "ui/Colors.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

constexpr int kEditorFieldLabelWidth = 90;
constexpr int kTimeoutStep = 5;
constexpr int kBandwidthStep = 64;

QLabel* fixedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // The column's width, or the text's where a larger font needs more: cut, "Remote Path" read
  // "Remote Pat".
  label->setMinimumWidth(kEditorFieldLabelWidth);
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return label;
}

QLineEdit* roundedField(const QString& placeholder, const QString& objectName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(placeholder);
  field->setAccessibleName(placeholder);
  field->setObjectName(objectName);
  return field;
}

QWidget* section(const QString& caption, QWidget* parent, QVBoxLayout** rows) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* title = new QLabel(caption, box);
  QFont font = title->font();
  font.setPixelSize(10);
  title->setFont(font);
  WidgetText::setTextColor(title, secondaryLabelColor(title->palette()));
  layout->addWidget(title);
  *rows = layout;
  return box;
}

// A slider that moves in steps of its own, with its value text beside it, right-aligned.
QWidget* sliderRow(QSlider* slider, QLabel* text, int textWidth, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  slider->setParent(row);
  layout->addWidget(slider, 1);
  text->setParent(row);
  text->setMinimumWidth(textWidth);
  text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(text);
  return row;
}

QSlider* stepSlider(int minimum, int maximum, int position, const QString& name) {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(minimum, maximum);
  slider->setSingleStep(1);
  slider->setPageStep(1);
  slider->setValue(std::clamp(position, minimum, maximum));
  slider->setAccessibleName(name);
  slider->setObjectName(name);
  return slider;
}

}  // namespace

// A field that has the focus says its editing finished while QWidget's destructor deletes the
// children, when this editor is no longer one: the fields stop talking to it first.
ConnectionEditorView::~ConnectionEditorView() {
  for (QLineEdit* field : findChildren<QLineEdit*>()) field->disconnect(this);
}

ConnectionEditorView::ConnectionEditorView(const RemoteConnection& connection, QWidget* parent)
    : QWidget(parent), conn_(connection) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 20, 20, 12);
  headerSymbol_ = new QLabel(this);
  headerSymbol_->setObjectName(QStringLiteral("editorSymbol"));
  header->addWidget(headerSymbol_);
  headerTitle_ = new QLabel(this);
  headerTitle_->setObjectName(QStringLiteral("editorTitle"));
  headerTitle_->setTextFormat(Qt::PlainText);  // the connection's name, or its server's
  QFont headline = headerTitle_->font();
  headline.setPixelSize(13);
  headline.setBold(true);
  headerTitle_->setFont(headline);
  header->addWidget(headerTitle_);
  header->addStretch(1);
  column->addLayout(header);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("editorTabs"));
  tabs_->addTab(buildGeneralTab(), QStringLiteral("General"));
  tabs_->addTab(buildAuthenticationTab(), QStringLiteral("Authentication"));
  tabs_->addTab(buildAdvancedTab(), QStringLiteral("Advanced"));
  tabs_->addTab(buildBookmarksTab(), QStringLiteral("Bookmarks"));
  auto* tabsRow = new QHBoxLayout;
  tabsRow->setContentsMargins(20, 0, 20, 0);
  tabsRow->addWidget(tabs_);
  column->addLayout(tabsRow, 1);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(20, 12, 20, 20);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("editorCancel"));
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(cancel, &QPushButton::clicked, this, &ConnectionEditorView::cancelRequested);
  buttons->addWidget(cancel);
  saveButton_ = new QPushButton(QStringLiteral("Save"), this);
  saveButton_->setObjectName(QStringLiteral("editorSave"));
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, &ConnectionEditorView::save);
  buttons->addWidget(saveButton_);
  column->addLayout(buttons);

  updateHeader();
  updateVisibility();
  updateSliderTexts();
  updateBookmarks();
}

void ConnectionEditorView::keyPressEvent(QKeyEvent* event) {
  // The editor is a panel, not a dialog: a default button has no key here, so Return that no
  // field took (a text field passes it on) presses Save, when Save can be pressed.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (saveButton_->isEnabled()) saveButton_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

QWidget* ConnectionEditorView::buildGeneralTab() {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* page = new QWidget(scroll);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(4, 16, 4, 0);
  column->setSpacing(20);

  QVBoxLayout* nameRows = nullptr;
  column->addWidget(section(QStringLiteral("DISPLAY NAME"), page, &nameRows));
  auto* displayName = roundedField(QStringLiteral("Label (optional)"), QStringLiteral("displayNameField"), page);
  displayName->setText(conn_.displayName);
  connect(displayName, &QLineEdit::textEdited, this, [this](const QString& text) {
    conn_.displayName = text;
    updateHeader();
  });
  nameRows->addWidget(displayName);
  column->addWidget(new SeparatorLine(Qt::Horizontal, page));

  QVBoxLayout* serverRows = nullptr;
  column->addWidget(section(QStringLiteral("SERVER"), page, &serverRows));
  auto* protocolRow = new QHBoxLayout;
  protocolRow->addWidget(fixedLabel(QStringLiteral("Protocol"), page));
  protocolPicker_ = new QComboBox(page);
  protocolPicker_->setObjectName(QStringLiteral("protocolPicker"));
  protocolPicker_->setAccessibleName(QStringLiteral("Protocol"));
  protocolPicker_->setMaximumWidth(180);
  for (NetworkProtocol p : allNetworkProtocols()) protocolPicker_->addItem(rawValue(p), int(p));
  protocolPicker_->setCurrentIndex(int(conn_.protocol));
  connect(protocolPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    conn_.protocol = static_cast<NetworkProtocol>(protocolPicker_->itemData(index).toInt());
    protocolChanged();
  });
  protocolRow->addWidget(protocolPicker_);
  protocolRow->addStretch(1);
  serverRows->addLayout(protocolRow);

  afpNote_ = new QWidget(page);
  afpNote_->setObjectName(QStringLiteral("afpNote"));
  auto* noteRow = new QHBoxLayout(afpNote_);
  noteRow->setContentsMargins(0, 4, 0, 4);
  noteRow->setSpacing(6);
  noteRow->addWidget(WidgetText::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 12,
                                             systemColor(SystemColor::orange), afpNote_),
                     0, Qt::AlignTop);
  auto* noteText = new QLabel(afpNoteText, afpNote_);
  noteText->setObjectName(QStringLiteral("afpNoteText"));
  noteText->setWordWrap(true);
  QFont small = noteText->font();
  small.setPixelSize(11);
  noteText->setFont(small);
  WidgetText::setTextColor(noteText, secondaryLabelColor(noteText->palette()));
  noteRow->addWidget(noteText, 1);
  serverRows->addWidget(afpNote_);

  auto* hostRow = new QHBoxLayout;
  hostRow->addWidget(fixedLabel(QStringLiteral("Host"), page));
  auto* host = roundedField(QStringLiteral("Host / IP address"), QStringLiteral("hostField"), page);
  host->setText(conn_.host);
  connect(host, &QLineEdit::textEdited, this, [this](const QString& text) {
    conn_.host = text;
    updateHeader();
    updateVisibility();
  });
  hostRow->addWidget(host, 1);
  auto* portLabel = new QLabel(QStringLiteral("Port"), page);
  WidgetText::setTextColor(portLabel, secondaryLabelColor(portLabel->palette()));
  hostRow->addSpacing(4);
  hostRow->addWidget(portLabel);
  portField_ = new QLineEdit(page);
  portField_->setObjectName(QStringLiteral("portField"));
  portField_->setAccessibleName(QStringLiteral("Port"));
  portField_->setFixedWidth(60);
  portField_->setText(QString::number(conn_.port));
  connect(portField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Text that is not a whole number leaves the port as it was.
    bool ok = false;
    const qint64 port = text.trimmed().toLongLong(&ok);
    if (ok) conn_.port = port;
    updateHeader();
    updateVisibility();
  });
  connect(portField_, &QLineEdit::editingFinished, this, [this] { portField_->setText(QString::number(conn_.port)); });
  hostRow->addWidget(portField_);
  serverRows->addLayout(hostRow);
  portNote_ = new QLabel(invalidPortText, page);
  portNote_->setObjectName(QStringLiteral("portNote"));
  WidgetText::setTextColor(portNote_, readableTint(systemColor(SystemColor::red), palette()));
  serverRows->addWidget(portNote_, 0, Qt::AlignRight);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(fixedLabel(QStringLiteral("Remote Path"), page));
  auto* path = roundedField(QStringLiteral("/path/on/server"), QStringLiteral("remotePathField"), page);
  path->setText(conn_.remotePath);
  connect(path, &QLineEdit::textEdited, this, [this](const QString& text) { conn_.remotePath = text; });
  pathRow->addWidget(path, 1);
  serverRows->addLayout(pathRow);
  column->addStretch(1);
  scroll->setWidget(page);
  return scroll;
}

QWidget* ConnectionEditorView::buildAuthenticationTab() {
  auto* page = new QWidget;
  authForm_ = new QFormLayout(page);
  authForm_->setContentsMargins(0, 12, 0, 0);
  auto* method = new QComboBox(page);
  method->setObjectName(QStringLiteral("methodPicker"));
  method->setAccessibleName(QStringLiteral("Method"));
  for (RemoteAuthMethod m : allRemoteAuthMethods()) method->addItem(rawValue(m), int(m));
  method->setCurrentIndex(int(conn_.authMethod));
  connect(method, &QComboBox::currentIndexChanged, this, [this, method](int index) {
    if (index < 0) return;
    conn_.authMethod = static_cast<RemoteAuthMethod>(method->itemData(index).toInt());
    updateVisibility();
  });
  authForm_->addRow(QStringLiteral("Method"), method);

  auto* username = roundedField(QStringLiteral("Username"), QStringLiteral("usernameField"), page);
  username->setText(conn_.username);
  connect(username, &QLineEdit::textEdited, this, [this](const QString& text) {
    conn_.username = text;
    updateHeader();
  });
  usernameRow_ = username;
  authForm_->addRow(username);

  passwordRow_ = new QWidget(page);
  auto* passwordLayout = new QHBoxLayout(passwordRow_);
  passwordLayout->setContentsMargins(0, 0, 0, 0);
  passwordField_ = roundedField(QStringLiteral("Password"), QStringLiteral("passwordField"), passwordRow_);
  passwordField_->setEchoMode(QLineEdit::Password);
  connect(passwordField_, &QLineEdit::textEdited, this, &ConnectionEditorView::setPassword);
  passwordLayout->addWidget(passwordField_, 1);
  revealButton_ = new QToolButton(passwordRow_);
  revealButton_->setObjectName(QStringLiteral("revealPassword"));
  revealButton_->setAutoRaise(true);
  connect(revealButton_, &QToolButton::clicked, this, [this] {
    showPassword_ = !showPassword_;
    updateVisibility();
  });
  passwordLayout->addWidget(revealButton_);
  authForm_->addRow(passwordRow_);

  keyPathRow_ = new QWidget(page);
  auto* keyColumn = new QVBoxLayout(keyPathRow_);
  keyColumn->setContentsMargins(0, 0, 0, 0);
  keyColumn->setSpacing(2);
  auto* keyLayout = new QHBoxLayout;
  keyPathField_ = roundedField(QStringLiteral("Private key path"), QStringLiteral("keyPathField"), keyPathRow_);
  keyPathField_->setText(conn_.sshKeyPath);
  connect(keyPathField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    conn_.sshKeyPath = text;
    updateVisibility();
  });
  keyLayout->addWidget(keyPathField_, 1);
  auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), keyPathRow_);
  browse->setObjectName(QStringLiteral("browseKey"));
  connect(browse, &QPushButton::clicked, this, &ConnectionEditorView::chooseKeyFile);
  keyLayout->addWidget(browse);
  keyColumn->addLayout(keyLayout);
  keyPathNote_ = new QLabel(missingKeyText, keyPathRow_);
  keyPathNote_->setObjectName(QStringLiteral("keyPathNote"));
  WidgetText::setTextColor(keyPathNote_, readableTint(systemColor(SystemColor::red), palette()));
  keyColumn->addWidget(keyPathNote_);
  authForm_->addRow(keyPathRow_);

  passphraseField_ = roundedField(QStringLiteral("Key passphrase (if any)"), QStringLiteral("passphraseField"), page);
  passphraseField_->setEchoMode(QLineEdit::Password);
  connect(passphraseField_, &QLineEdit::textEdited, this, &ConnectionEditorView::setPassword);
  passphraseRow_ = passphraseField_;
  authForm_->addRow(passphraseField_);
  return page;
}

QWidget* ConnectionEditorView::buildAdvancedTab() {
  auto* page = new QWidget;
  advancedForm_ = new QFormLayout(page);
  advancedForm_->setContentsMargins(0, 12, 0, 0);

  auto* autoReconnect = new QCheckBox(QStringLiteral("Auto-reconnect on disconnect"), page);
  autoReconnect->setObjectName(QStringLiteral("autoReconnect"));
  autoReconnect->setChecked(conn_.autoReconnect);
  connect(autoReconnect, &QCheckBox::toggled, this, [this](bool on) {
    conn_.autoReconnect = on;
    updateVisibility();
  });
  advancedForm_->addRow(autoReconnect);

  maxAttempts_ = new QSpinBox(page);
  maxAttempts_->setObjectName(QStringLiteral("maxAttempts"));
  maxAttempts_->setAccessibleName(QStringLiteral("Max attempts"));
  maxAttempts_->setPrefix(QStringLiteral("Max attempts: "));
  maxAttempts_->setRange(1, 20);
  // A stored count outside the stepper's range is shown clamped but kept until the user steps.
  maxAttempts_->setValue(int(std::clamp<qint64>(conn_.maxReconnectAttempts, 1, 20)));
  connect(maxAttempts_, &QSpinBox::valueChanged, this, [this](int value) { conn_.maxReconnectAttempts = value; });
  advancedForm_->addRow(maxAttempts_);

  auto* retryDelay = stepSlider(1, 30, int(conn_.reconnectDelaySeconds), QStringLiteral("Base retry delay"));
  retryDelayText_ = new QLabel;
  retryDelayText_->setObjectName(QStringLiteral("retryDelayText"));
  connect(retryDelay, &QSlider::valueChanged, this, [this](int value) {
    conn_.reconnectDelaySeconds = value;
    updateSliderTexts();
  });
  retryDelayRow_ = sliderRow(retryDelay, retryDelayText_, 28, page);
  advancedForm_->addRow(QStringLiteral("Base retry delay"), retryDelayRow_);

  auto* timeout = stepSlider(1, 120 / kTimeoutStep, int(std::lround(conn_.connectTimeoutSeconds / kTimeoutStep)),
                             QStringLiteral("Connection timeout"));
  timeoutText_ = new QLabel;
  timeoutText_->setObjectName(QStringLiteral("timeoutText"));
  connect(timeout, &QSlider::valueChanged, this, [this](int value) {
    conn_.connectTimeoutSeconds = value * kTimeoutStep;
    updateSliderTexts();
  });
  advancedForm_->addRow(QStringLiteral("Connection timeout"), sliderRow(timeout, timeoutText_, 32, page));

  passiveMode_ = new QCheckBox(QStringLiteral("Passive mode (PASV)"), page);
  passiveMode_->setObjectName(QStringLiteral("passiveMode"));
  passiveMode_->setChecked(conn_.passiveMode);
  connect(passiveMode_, &QCheckBox::toggled, this, [this](bool on) { conn_.passiveMode = on; });
  advancedForm_->addRow(passiveMode_);
  // Many servers speak explicit TLS on ports other than 21: the port only suggests the kind until
  // the user chooses one.
  tlsMode_ = new QComboBox(page);
  tlsMode_->setObjectName(QStringLiteral("tlsMode"));
  tlsMode_->setAccessibleName(QStringLiteral("TLS"));
  tlsMode_->addItem(explicitTlsText);
  tlsMode_->addItem(implicitTlsText);
  connect(tlsMode_, &QComboBox::activated, this, [this](int index) {
    conn_.explicitTLS = index == 0;
    updateVisibility();
  });
  advancedForm_->addRow(QStringLiteral("TLS"), tlsMode_);
  // No "mount as local volume" choice: a share is always mounted (through gvfs), and an FTP, FTPS
  // or SFTP server is browsed by Korvale itself, whose host keys, certificates and passwords it
  // checks and keeps; gvfs's own SFTP and FTP clients would trust by other rules (its own known
  // hosts, no FTPS certificate pinning). The stored value is kept as it was.
  guestAccess_ = new QCheckBox(QStringLiteral("Guest access (no login prompt)"), page);
  guestAccess_->setObjectName(QStringLiteral("guestAccess"));
  guestAccess_->setChecked(conn_.guestAccess);
  connect(guestAccess_, &QCheckBox::toggled, this, [this](bool on) { conn_.guestAccess = on; });
  advancedForm_->addRow(guestAccess_);

  auto* bandwidth = stepSlider(0, 10240 / kBandwidthStep, int(conn_.bandwidthLimitKBps / kBandwidthStep),
                               QStringLiteral("Bandwidth limit"));
  bandwidthText_ = new QLabel;
  bandwidthText_->setObjectName(QStringLiteral("bandwidthText"));
  QFont small = bandwidthText_->font();
  small.setPixelSize(11);
  bandwidthText_->setFont(small);
  WidgetText::setTextColor(bandwidthText_, secondaryLabelColor(bandwidthText_->palette()));
  connect(bandwidth, &QSlider::valueChanged, this, [this](int value) {
    conn_.bandwidthLimitKBps = qint64(value) * kBandwidthStep;
    updateSliderTexts();
  });
  advancedForm_->addRow(QStringLiteral("Bandwidth limit"), sliderRow(bandwidth, bandwidthText_, 80, page));
  return page;
}

QWidget* ConnectionEditorView::buildBookmarksTab() {
  bookmarkPages_ = new QStackedWidget;
  auto* placeholder = new QWidget(bookmarkPages_);
  auto* column = new QVBoxLayout(placeholder);
  column->setSpacing(10);
  column->addStretch(1);
  bookmarkPlaceholderSymbol_ = new QLabel(placeholder);
  bookmarkPlaceholderSymbol_->setAlignment(Qt::AlignCenter);
  column->addWidget(bookmarkPlaceholderSymbol_);
  bookmarkPlaceholderText_ = new QLabel(placeholder);
  bookmarkPlaceholderText_->setObjectName(QStringLiteral("bookmarkPlaceholder"));
  bookmarkPlaceholderText_->setAlignment(Qt::AlignCenter);
  bookmarkPlaceholderText_->setWordWrap(true);
  WidgetText::setTextColor(bookmarkPlaceholderText_, secondaryLabelColor(bookmarkPlaceholderText_->palette()));
  column->addWidget(bookmarkPlaceholderText_);
  column->addStretch(1);
  bookmarkPages_->addWidget(placeholder);

  bookmarkList_ = new QListWidget(bookmarkPages_);
  bookmarkList_->setObjectName(QStringLiteral("bookmarkList"));
  bookmarkList_->setAccessibleName(QStringLiteral("Bookmarks"));
  bookmarkList_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(bookmarkList_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QListWidgetItem* item = bookmarkList_->itemAt(at);
    if (!item) return;
    const QUuid id = item->data(Qt::UserRole).toUuid();
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Delete Bookmark"));
    if (menu.exec(bookmarkList_->viewport()->mapToGlobal(at)) == remove) deleteBookmark(id);
  });
  bookmarkPages_->addWidget(bookmarkList_);
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 12, 0, 0);
  layout->addWidget(bookmarkPages_);
  return page;
}

void ConnectionEditorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown again after the window was hidden: the keychain and the bookmarks may have changed.
  if (!event->spontaneous()) loadStoredState();
}

void ConnectionEditorView::loadStoredState() {
  setPassword(RemoteConnectionManager::shared().loadPassword(conn_.id).value_or(QString()));
  passwordField_->setText(password_);
  passphraseField_->setText(password_);
  updateBookmarks();
}

void ConnectionEditorView::setPassword(const QString& password) {
  // One secret, two fields: the password of a Password login and the passphrase of a key.
  password_ = password;
  if (passwordField_->text() != password) passwordField_->setText(password);
  if (passphraseField_->text() != password) passphraseField_->setText(password);
}

void ConnectionEditorView::protocolChanged() {
  conn_.port = defaultPort(conn_.protocol);
  portField_->setText(QString::number(conn_.port));
  updateHeader();
  updateVisibility();
}

bool ConnectionEditorView::canSave() const {
  return !trimmedHost(conn_.host).isEmpty() && isValidPort(conn_.port);
}

void ConnectionEditorView::save() {
  if (!canSave()) return;
  // A leading blank in the host would make every address built from it invalid.
  conn_.host = trimmedHost(conn_.host);
  // A password typed before switching to Anonymous or Kerberos / SSO is nobody's secret.
  if (usesSecret(conn_.authMethod) && !password_.isEmpty()) {
    if (const std::optional<Error> error = RemoteConnectionManager::shared().savePassword(password_, conn_.id))
      KeychainFailureAlert::passwordNotSaved(*error, this);
  }
  QPointer<ConnectionEditorView> self(this);
  Q_EMIT saveRequested(conn_);
  // Saved now (its host keeps the editor open): a connection without a name is headed by what it
  // connects to from here on.
  if (self) updateHeader();
}

bool ConnectionEditorView::isSavedConnection() const {
  return RemoteConnectionManager::shared().isSaved(conn_.id);
}

void ConnectionEditorView::deleteBookmark(const QUuid& bookmarkId) {
  RemoteConnectionManager::shared().removeBookmark(bookmarkId);
  updateBookmarks();
}

QFileDialog* ConnectionEditorView::makeKeyFileDialog(QWidget* parent) {
  auto* dialog =
      new QFileDialog(parent, QStringLiteral("Select SSH Private Key"), QDir::homePath() + QStringLiteral("/.ssh"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
  dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  return dialog;
}

void ConnectionEditorView::chooseKeyFile() {
  QFileDialog* dialog = makeKeyFileDialog(this);
  if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    conn_.sshKeyPath = dialog->selectedFiles().constFirst();
    keyPathField_->setText(conn_.sshKeyPath);
    updateVisibility();
  }
  delete dialog;
}

void ConnectionEditorView::updateHeader() {
  WidgetText::setSymbol(headerSymbol_, iconName(conn_.protocol), 16, palette().color(QPalette::Highlight));
  // A saved connection without a name of its own is headed by what it connects to, as it is listed.
  const bool named = !conn_.displayName.trimmed().isEmpty();
  headerTitle_->setText(named || isSavedConnection() ? conn_.shownName() : newConnectionTitle);
}

void ConnectionEditorView::updateVisibility() {
  const bool afp = conn_.protocol == NetworkProtocol::afp;
  const bool ftp = conn_.protocol == NetworkProtocol::ftp || conn_.protocol == NetworkProtocol::ftps;
  const bool share = !isProviderProtocol(conn_.protocol);
  afpNote_->setVisible(afp);
  portNote_->setVisible(!isValidPort(conn_.port));

  const RemoteAuthMethod method = conn_.authMethod;
  authForm_->setRowVisible(usernameRow_, method != RemoteAuthMethod::anonymous);
  authForm_->setRowVisible(passwordRow_, method == RemoteAuthMethod::password);
  authForm_->setRowVisible(keyPathRow_, method == RemoteAuthMethod::sshKey);
  authForm_->setRowVisible(passphraseRow_, method == RemoteAuthMethod::sshKey);
  passwordField_->setEchoMode(showPassword_ ? QLineEdit::Normal : QLineEdit::Password);
  const QString eye = showPassword_ ? QStringLiteral("eye.slash") : QStringLiteral("eye");
  revealButton_->setIcon(Symbols::icon(eye));
  revealButton_->setProperty("symbolName", eye);
  revealButton_->setAccessibleName(showPassword_ ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
  revealButton_->setToolTip(revealButton_->accessibleName());
  keyPathNote_->setVisible(!conn_.sshKeyPath.isEmpty() && !QFileInfo(conn_.sshKeyPath).isFile());

  advancedForm_->setRowVisible(maxAttempts_, conn_.autoReconnect);
  advancedForm_->setRowVisible(retryDelayRow_, conn_.autoReconnect);
  advancedForm_->setRowVisible(passiveMode_, ftp);
  advancedForm_->setRowVisible(tlsMode_, conn_.protocol == NetworkProtocol::ftps);
  {
    const QSignalBlocker quiet(tlsMode_);
    tlsMode_->setCurrentIndex(conn_.usesExplicitTLS() ? 0 : 1);
  }
  advancedForm_->setRowVisible(guestAccess_, share);
  saveButton_->setEnabled(canSave());
}

void ConnectionEditorView::updateSliderTexts() {
  retryDelayText_->setText(QString::number(qint64(conn_.reconnectDelaySeconds)) + QStringLiteral("s"));
  timeoutText_->setText(QString::number(qint64(conn_.connectTimeoutSeconds)) + QStringLiteral("s"));
  bandwidthText_->setText(conn_.bandwidthLimitKBps == 0
                              ? QStringLiteral("Unlimited")
                              : QString::number(conn_.bandwidthLimitKBps) + QStringLiteral(" KB/s"));
}

void ConnectionEditorView::updateBookmarks() {
  connBookmarks_.clear();
  for (const RemoteBookmark& b : RemoteConnectionManager::shared().bookmarks())
    if (b.connectionID == conn_.id) connBookmarks_.append(b);
  const bool saved = isSavedConnection();
  if (!saved || connBookmarks_.isEmpty()) {
    const QColor faint = [this] {
      QColor c = secondaryLabelColor(palette());
      c.setAlphaF(c.alphaF() * 0.4);
      return c;
    }();
    WidgetText::setSymbol(bookmarkPlaceholderSymbol_,
                          saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark.slash"), 28, faint);
    bookmarkPlaceholderText_->setText(saved ? noBookmarksText : saveFirstText);
    bookmarkPages_->setCurrentIndex(0);
    return;
  }
  bookmarkList_->clear();
  for (const RemoteBookmark& b : std::as_const(connBookmarks_)) {
    auto* item =
        new QListWidgetItem(Symbols::tintedIcon(QStringLiteral("bookmark.fill"), palette().color(QPalette::Highlight)),
                            b.label + QLatin1Char('\n') + b.path, bookmarkList_);
    item->setData(Qt::UserRole, b.id);
    item->setData(Qt::AccessibleTextRole, b.label);
    item->setData(Qt::AccessibleDescriptionRole, b.path);
  }
  bookmarkPages_->setCurrentIndex(1);
}

}  // namespace korvale

#include "moc_ConnectionEditorView.cpp"
