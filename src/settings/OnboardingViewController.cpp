#include "settings/OnboardingViewController.h"

#include <dirent.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cerrno>

#include "platform/Symbols.h"
#include "platform/widgets/Workspace.h"
#include "settings/PanelLabel.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

// Whether the folder's entries can be read: what a listing needs, and what fails for a folder that
// is missing, is not a folder, or refuses this user. All of its entries are read, as a listing does.
// 0 when the folder's entries could all be read, else the error.
int listingError(const QString& path) {
  DIR* folder = ::opendir(QFile::encodeName(path).constData());
  if (!folder) return errno;
  errno = 0;
  while (::readdir(folder)) {
  }
  const int error = errno;
  ::closedir(folder);
  return error;
}

}  // namespace

OnboardingViewController::OnboardingViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OnboardingViewController"));
  setFixedSize(kWidth, kHeight);
  setupUI();
  updateUI();
  // Nothing here asks for a permission: a folder is readable or it is not. The check runs at once,
  // so the first step shows its outcome and the user goes on with Return.
  triggerFolderAccess();
}

void OnboardingViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The keyboard starts on the way on; set here, as a focus set before the window existed is lost
  // when the controller is put into it.
  if (!event->spontaneous()) nextButton_->setFocus();
}

OnboardingViewController::~OnboardingViewController() = default;

QLabel* OnboardingViewController::titleLabel() const {
  return titleLabel_;
}
QLabel* OnboardingViewController::subtitleLabel() const {
  return subtitleLabel_;
}
QLabel* OnboardingViewController::statusLabel() const {
  return statusLabel_;
}

void OnboardingViewController::setupUI() {
  iconView_ = new QLabel(this);
  iconView_->setFixedSize(60, 60);
  iconView_->setAlignment(Qt::AlignCenter);
  titleLabel_ = new PanelLabel(QString(), PanelLabel::Tone::label, this);
  WidgetText::setPixelSize(titleLabel_, 24, QFont::Bold);
  titleLabel_->setAlignment(Qt::AlignHCenter);
  subtitleLabel_ = PanelLabel::wrapping(QString(), PanelLabel::Tone::secondary, this);
  WidgetText::setPixelSize(subtitleLabel_, 14);
  subtitleLabel_->setAlignment(Qt::AlignHCenter);
  statusLabel_ = new PanelLabel(QString(), PanelLabel::Tone::tertiary, this);
  WidgetText::setPixelSize(statusLabel_, 12);
  statusLabel_->setAlignment(Qt::AlignHCenter);
  // The outcome's mark is a themed symbol: an emoji in the text needs a colour emoji font, which
  // many desktops lack, and draws as an empty box there.
  statusIcon_ = new QLabel(this);
  statusIcon_->setFixedSize(14, 14);
  statusIcon_->hide();
  actionButton_ = new QPushButton(this);
  actionButton_->setMinimumHeight(32);
  nextButton_ = new QPushButton(QStringLiteral("Next"), this);
  nextButton_->setEnabled(false);
  connect(actionButton_, &QPushButton::clicked, this, &OnboardingViewController::handleActionButton);
  connect(nextButton_, &QPushButton::clicked, this, &OnboardingViewController::handleNextButton);
  // Return presses the focused button (the window is no dialog, whose buttons would do so
  // themselves), else the step's way on: "Next", "Finish & Launch Korvale".
  for (int key : {Qt::Key_Return, Qt::Key_Enter})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] {
      auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
      QPushButton* pressed = focused && isAncestorOf(focused) ? focused : nextButton_;
      if (pressed->isEnabled()) pressed->click();
    });

  constexpr int kStackWidth = 420;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins((kWidth - kStackWidth) / 2, 0, (kWidth - kStackWidth) / 2, 0);
  outer->addStretch(1);
  auto* stack = new QVBoxLayout();
  stack->setSpacing(16);
  stack->addWidget(iconView_, 0, Qt::AlignHCenter);
  stack->addSpacing(30 - 16);
  stack->addWidget(titleLabel_);
  // The subtitle is 40 narrower than the stack. Margins, not a fixed width with an alignment: the
  // stack asks a wrapped label its height for the width it passes, and it passes its own.
  auto* subtitleRow = new QHBoxLayout();
  subtitleRow->setContentsMargins(20, 0, 20, 0);
  subtitleRow->addWidget(subtitleLabel_);
  stack->addLayout(subtitleRow);
  stack->addWidget(actionButton_, 0, Qt::AlignHCenter);
  // The mark and the text, centred together.
  auto* statusRow = new QHBoxLayout();
  statusRow->setSpacing(6);
  statusRow->addStretch(1);
  statusRow->addWidget(statusIcon_, 0, Qt::AlignVCenter);
  statusRow->addWidget(statusLabel_);
  statusRow->addStretch(1);
  stack->addLayout(statusRow);
  stack->addSpacing(30 - 16);
  stack->addWidget(nextButton_, 0, Qt::AlignHCenter);
  outer->addLayout(stack);
  outer->addStretch(1);
}

void OnboardingViewController::updateUI() {
  const bool first = currentStep_ == OnboardingStep::fileAccess;
  const QString symbol = first ? QStringLiteral("lock.doc.fill")
                         : Symbols::exists(QStringLiteral("computermouse.and.trackpad"))
                             ? QStringLiteral("computermouse.and.trackpad")
                             : QStringLiteral("mouse");
  WidgetText::setSymbol(iconView_, symbol, 60, labelColor(palette()));
  if (first) {
    titleLabel_->setText(QStringLiteral("Welcome to Korvale"));
    subtitleLabel_->setText(
        QStringLiteral("Korvale opens every folder your user account may read: there is no permission to grant. "
                       "It has checked your Desktop, Documents, and Downloads folders."));
    actionButton_->setText(QStringLiteral("Check Again"));
    actionButton_->show();
    statusLabel_->setText(QString());
    statusLabel_->setTone(PanelLabel::Tone::tertiary);
    nextButton_->setText(QStringLiteral("Next"));
    nextButton_->setEnabled(true);
  } else {
    titleLabel_->setText(QStringLiteral("Enable Secondary Click"));
    subtitleLabel_->setText(QStringLiteral(
        "Korvale relies on right-click menus for many features. Please ensure 'Secondary Click' is enabled in your "
        "desktop's mouse and touchpad settings.\n\n"
        "\u2022 For Trackpad: Usually a \"Click in Bottom Right Corner\".\n"
        "\u2022 For Mouse: The standard \"Right Click\"."));
    // "&&" shows one "&"; a single one would mark the space after it as the mnemonic.
    actionButton_->setText(QStringLiteral("Open Mouse && Trackpad Settings"));
    actionButton_->setEnabled(true);
    statusLabel_->setText(QStringLiteral("Check your settings for the best experience."));
    statusLabel_->setTone(PanelLabel::Tone::secondary);
    statusIcon_->hide();
    nextButton_->setText(QStringLiteral("Finish && Launch Korvale"));
    nextButton_->setEnabled(true);
    nextButton_->setDefault(true);
    nextButton_->setFocus();
  }
  // A screen reader hears the status together with the button it answers.
  actionButton_->setAccessibleDescription(statusLabel_->text());
}

QList<std::pair<QString, QString>> OnboardingViewController::accessFolders() {
  auto location = [](QStandardPaths::StandardLocation which, const char* fallback) {
    const QString path = QStandardPaths::writableLocation(which);
    return path.isEmpty() ? QDir::home().filePath(QString::fromLatin1(fallback)) : path;
  };
  return {{QStringLiteral("Desktop"), location(QStandardPaths::DesktopLocation, "Desktop")},
          {QStringLiteral("Documents"), location(QStandardPaths::DocumentsLocation, "Documents")},
          {QStringLiteral("Downloads"), location(QStandardPaths::DownloadLocation, "Downloads")}};
}

void OnboardingViewController::handleActionButton() {
  if (currentStep_ == OnboardingStep::rightClickInfo) return openMouseSettings();
  // There is no privacy settings page to send the user to on this desktop: after a denial the
  // button checks again, so a folder the user has opened meanwhile (with chmod, or the file
  // manager's permissions tab) is seen at once.
  triggerFolderAccess();
}

void OnboardingViewController::triggerFolderAccess() {
  deniedFolders_.clear();
  // Many homes lack some of these folders (no desktop that makes them, or a user who removed them):
  // a folder that is not there is nothing Korvale is kept from reading, so it is named apart.
  QStringList absent;
  for (const auto& [name, path] : accessFolders()) {
    if (const int error = listingError(path)) (error == ENOENT ? absent : deniedFolders_) << name;
  }
  QStringList status;
  if (!deniedFolders_.isEmpty()) status << QStringLiteral("Cannot read: ") + deniedFolders_.join(QStringLiteral(", "));
  if (!absent.isEmpty()) status << QStringLiteral("No such folder: ") + absent.join(QStringLiteral(", "));
  if (status.isEmpty()) status << QStringLiteral("All three folders can be read.");
  statusLabel_->setText(status.join(QStringLiteral("; ")));
  const bool denied = !deniedFolders_.isEmpty();
  statusLabel_->setTone(denied             ? PanelLabel::Tone::orange
                        : absent.isEmpty() ? PanelLabel::Tone::green
                                           : PanelLabel::Tone::secondary);
  WidgetText::setSymbol(statusIcon_,
                        denied             ? QStringLiteral("exclamationmark.triangle.fill")
                        : absent.isEmpty() ? QStringLiteral("checkmark.circle.fill")
                                           : QStringLiteral("info.circle"),
                        14, statusLabel_->palette().color(QPalette::WindowText));
  statusIcon_->show();
  actionButton_->setText(QStringLiteral("Check Again"));
  actionButton_->setEnabled(true);
  actionButton_->setAccessibleDescription(statusLabel_->text());
  // The user may go on without access.
  nextButton_->setEnabled(true);
}

void OnboardingViewController::openMouseSettings() {
  Workspace::openMouseSettings(this);
}

void OnboardingViewController::handleNextButton() {
  if (currentStep_ == OnboardingStep::fileAccess) {
    currentStep_ = OnboardingStep::rightClickInfo;
    updateUI();
    return;
  }
  // The window goes first, so the owner can open the main window in its place. A window closed with
  // WA_DeleteOnClose is deleted later, from the event loop, so this controller is still alive here.
  finished_ = true;
  window()->close();
  Q_EMIT completed();
}

}  // namespace korvale

#include "moc_OnboardingViewController.cpp"
