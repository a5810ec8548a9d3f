// The main menu, built in code, and the application commands that the delegate answers itself.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSysInfo>
#include <QUrl>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "common/Colors.h"
#include "common/NotificationNames.h"
#include "common/Settings.h"
#include "platform/Alert.h"
#include "platform/Symbols.h"
#include "platform/Workspace.h"
#include "remote/providers/RemoteTransferStatusWindowController.h"

namespace korvale {
namespace {

// A menu item whose action the delegate answers directly; the others travel the responder chain.
constexpr auto kDelegateTarget = "korvaleDelegateTarget";

struct MenuEntry {
  QString title;  // empty = separator
  QKeySequence key;
  QString action;
  bool delegateTarget = false;
  QString symbol;
};

constexpr bool kDelegate = true;

MenuEntry item(const char* title, const QKeySequence& key, const char* action, bool delegateTarget = false,
               const char* symbol = "") {
  return {QString::fromUtf8(title), key, QString::fromLatin1(action), delegateTarget, QString::fromLatin1(symbol)};
}
MenuEntry separator() {
  return {};
}

QAction* addItem(QMenu* menu, AppDelegate* delegate, const MenuEntry& entry) {
  if (entry.title.isEmpty()) return menu->addSeparator();
  auto* item = menu->addAction(entry.title);
  item->setShortcut(entry.key);
  item->setData(entry.action);
  item->setProperty(kDelegateTarget, entry.delegateTarget);
  if (!entry.symbol.isEmpty()) item->setIcon(Symbols::icon(entry.symbol));
  QObject::connect(item, &QAction::triggered, delegate, [delegate, item] { delegate->performMenuItem(item); });
  return item;
}

QMenu* addMenu(QMenuBar* bar, AppDelegate* delegate, const QString& title, const std::vector<MenuEntry>& items) {
  auto* menu = new QMenu(title, bar);
  for (const MenuEntry& entry : items) addItem(menu, delegate, entry);
  // Shown items are validated; afterwards they are enabled again so that their key equivalents
  // reach performMenuItem, which validates once more before acting.
  QObject::connect(menu, &QMenu::aboutToShow, delegate, [delegate, menu] {
    for (QAction* item : menu->actions())
      if (!item->isSeparator()) delegate->validateMenu(item);
  });
  QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
    for (QAction* item : menu->actions()) item->setEnabled(true);
  });
  bar->addMenu(menu);
  return menu;
}

const QString kShowHiddenTitle = QStringLiteral("Show Hidden Files/Folders");
const QString kHideHiddenTitle = QStringLiteral("Hide Hidden Files/Folders");

// Whether an item may run now; retitles the hidden-files item as a side effect.
bool itemIsEnabled(QAction* item) {
  const QString action = item->data().toString();
  if (action == QLatin1String("toggleHiddenFiles:")) {
    const bool shown = Settings::showsHiddenFiles();
    item->setText(shown ? kHideHiddenTitle : kShowHiddenTitle);
    item->setIcon(Symbols::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye.fill")));
    return true;
  }
  if (action == QLatin1String("closeTabWrapper:"))
    return qobject_cast<MainWindow*>(QApplication::activeWindow()) != nullptr;
  if (action.isEmpty() || item->property(kDelegateTarget).toBool()) return true;
  // Items without a target are enabled when someone along the chain answers them.
  return Responder::target(action) != nullptr;
}

}  // namespace

// Building -----------------------------------------------------------------------------------------

QMenuBar* AppDelegate::makeMenuBar() {
  auto* bar = new QMenuBar();
  addMenu(bar, this, QStringLiteral("Korvale"),
          {
              item("About Korvale", {}, "showAboutPanel:", kDelegate),
              separator(),
              item("Settings...", Qt::CTRL | Qt::Key_Comma, "showSettingsWindow:", kDelegate),
              separator(),
              item("Quit Korvale", Qt::CTRL | Qt::Key_Q, "terminate:"),
          });
  buildFileMenu(bar);
  buildEditMenu(bar);
  addMenu(bar, this, QStringLiteral("View"),
          {
              item("Reload Folder", Qt::CTRL | Qt::Key_R, "reloadFolderWrapper:"),
              separator(),
              item("Show Hidden Files", Qt::CTRL | Qt::SHIFT | Qt::Key_Period, "toggleHiddenFiles:", kDelegate),
          });
  // There is no self-update here: the command says where updates come from.
  addMenu(bar, this, QStringLiteral("Help"),
          {
              item("Report a Bug / Give Feedback", {}, "openFeedbackWebsite:", kDelegate, "ladybug.fill"),
              separator(),
              item("Check for Updates...", {}, "checkForUpdates:", kDelegate),
          });
  return bar;
}

void AppDelegate::buildFileMenu(QMenuBar* bar) {
  addMenu(bar, this, QStringLiteral("File"),
          {
              item("New Tab", Qt::CTRL | Qt::Key_T, "newTabAction:"),
              item("New Window", Qt::CTRL | Qt::Key_N, "newWindowAction:"),
              separator(),
              item("Close Tab", Qt::CTRL | Qt::Key_W, "closeTabWrapper:", kDelegate),
              separator(),
              item("New Folder", Qt::CTRL | Qt::SHIFT | Qt::Key_N, "createNewFolderWrapper:"),
              item("New Text Document", {}, "createNewTextFileWrapper:"),
              separator(),
              item("Transfer Status\u2026", {}, "showTransferStatus:", kDelegate),
          });
}

void AppDelegate::buildEditMenu(QMenuBar* bar) {
  addMenu(bar, this, QStringLiteral("Edit"),
          {
              item("Undo", Qt::CTRL | Qt::Key_Z, "undo:"),
              item("Redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "redo:"),
              separator(),
              item("Cut", Qt::CTRL | Qt::Key_X, "cut:"),
              item("Copy", Qt::CTRL | Qt::Key_C, "copy:"),
              item("Paste", Qt::CTRL | Qt::Key_V, "paste:"),
              item("Select All", Qt::CTRL | Qt::Key_A, "selectAll:"),
              separator(),
              item("Find...", Qt::CTRL | Qt::Key_F, "focusSearchFieldWrapper:"),
              // The Enter key of the keypad, not Return.
              item("Rename", QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter),
                   "renameItemWrapper:"),
          });
}

void AppDelegate::buildMainMenu() {
  for (MainWindow* window : windowControllers()) window->setMenuBar(makeMenuBar());
}

// Validation and dispatch ------------------------------------------------------------------------

bool AppDelegate::validateMenu(QAction* item) {
  const bool enabled = itemIsEnabled(item);
  item->setEnabled(enabled);
  return enabled;
}

void AppDelegate::performMenuItem(QAction* item) {
  if (!itemIsEnabled(item)) return;
  const QString action = item->data().toString();
  if (item->property(kDelegateTarget).toBool())
    perform(action, item);
  else
    Responder::sendAction(action, item);
}

void AppDelegate::forwardToFirstResponder(const QString& action, QObject* sender) {
  QWidget* key = QApplication::activeWindow();
  if (!key) return;
  // A window without a focused widget is its own first responder.
  QWidget* first = key->focusWidget() ? key->focusWidget() : key;
  Responder::tryToPerform(first, action, sender);
}

namespace {
const QStringList& delegateActions() {
  static const QStringList actions{
      QStringLiteral("newTabAction:"),
      QStringLiteral("newWindowAction:"),
      QStringLiteral("closeTabWrapper:"),
      QStringLiteral("focusSearchFieldWrapper:"),
      QStringLiteral("reloadFolderWrapper:"),
      QStringLiteral("createNewFolderWrapper:"),
      QStringLiteral("createNewTextFileWrapper:"),
      QStringLiteral("renameItemWrapper:"),
      QStringLiteral("toggleHiddenFiles:"),
      QStringLiteral("showTransferStatus:"),
      QStringLiteral("showSettingsWindow:"),
      QStringLiteral("showAboutPanel:"),
      QStringLiteral("openFeedbackWebsite:"),
      QStringLiteral("checkForUpdates:"),
      QStringLiteral("terminate:"),
  };
  return actions;
}

MainWindowViewController* keyMainWindowContent() {
  auto* key = qobject_cast<MainWindow*>(QApplication::activeWindow());
  return key ? key->contentViewController() : nullptr;
}
}  // namespace

bool AppDelegate::respondsTo(const QString& action) const {
  return delegateActions().contains(action);
}

bool AppDelegate::perform(const QString& action, QObject* sender) {
  if (action == QLatin1String("newTabAction:")) {
    openNewTabOrWindow(true);
  } else if (action == QLatin1String("newWindowAction:")) {
    openNewTabOrWindow(false);
  } else if (action == QLatin1String("closeTabWrapper:")) {
    if (MainWindowViewController* content = keyMainWindowContent()) content->closeTab(content->activeIndex());
  } else if (action == QLatin1String("focusSearchFieldWrapper:")) {
    if (MainWindowViewController* content = keyMainWindowContent()) content->focusSearchField();
  } else if (action == QLatin1String("reloadFolderWrapper:")) {
    forwardToFirstResponder(QStringLiteral("reloadFolder:"), sender);
  } else if (action == QLatin1String("createNewFolderWrapper:")) {
    forwardToFirstResponder(QStringLiteral("createNewFolder:"), sender);
  } else if (action == QLatin1String("createNewTextFileWrapper:")) {
    forwardToFirstResponder(QStringLiteral("createNewTextFile:"), sender);
  } else if (action == QLatin1String("renameItemWrapper:")) {
    forwardToFirstResponder(QStringLiteral("renameItem:"), sender);
  } else if (action == QLatin1String("toggleHiddenFiles:")) {
    toggleHiddenFilesSetting();
  } else if (action == QLatin1String("showTransferStatus:")) {
    showTransferStatus();
  } else if (action == QLatin1String("showSettingsWindow:")) {
    showSettings();
  } else if (action == QLatin1String("showAboutPanel:")) {
    showAbout();
  } else if (action == QLatin1String("openFeedbackWebsite:")) {
    composeFeedbackMail();
  } else if (action == QLatin1String("checkForUpdates:")) {
    checkForUpdates();
  } else if (action == QLatin1String("terminate:")) {
    QApplication::quit();
  } else {
    return false;
  }
  return true;
}

// Commands ----------------------------------------------------------------------------------------

void AppDelegate::toggleHiddenFilesSetting() {
  const bool shown = Settings::showsHiddenFiles();
  if (!shown) {
    Alert alert(QStringLiteral("Show Hidden Files?"),
                QStringLiteral("Enabling hidden files will reveal critical system data.\n\n"
                               "Modifying, renaming, or deleting these files may affect system stability or "
                               "application performance.\n\nPlease proceed with caution."),
                {QStringLiteral("Show Hidden Files"), QStringLiteral("Cancel")}, Alert::Style::Warning);
    if (alert.runModal() != 0) return;
  }
  Settings::setValue(Settings::showHiddenFiles, !shown);
  Notifications::postToggleHiddenFiles();
}

void AppDelegate::showAbout() {
  if (aboutPanel_) {
    aboutPanel_->show();
    aboutPanel_->raise();
    return;
  }
  auto* panel = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Korvale"), QString(), QMessageBox::Ok);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setModal(false);
  panel->setTextFormat(Qt::RichText);
  const QString credit = secondaryLabelColor(panel->palette()).name();
  panel->setText(QStringLiteral("<p><b style=\"font-size:15pt\">Korvale</b></p>"
                                "<p>Version %1 (%2)</p>"
                                "<p style=\"font-size:11pt; color:%3\">A dual-pane file manager for the Linux "
                                "desktop, built with Qt.</p>")
                     .arg(shortVersionString().toHtmlEscaped(), bundleVersion().toHtmlEscaped(), credit));
  const QIcon icon = QIcon::fromTheme(QStringLiteral("korvale"), QApplication::windowIcon());
  if (!icon.isNull()) panel->setIconPixmap(icon.pixmap(64, 64));
  aboutPanel_ = panel;
  panel->show();
}

QString AppDelegate::feedbackMailUrl() {
  const QString version = shortVersionString();
  const QString build = bundleVersion();
  const QString subject =
      QStringLiteral("[Korvale] Bug Report / Feedback - v") + version + QStringLiteral(" (Build ") + build + ')';
  const QString body = QStringLiteral("Hi Korvale Support Team,\n\nApp Version: ") + version +
                       QStringLiteral(" (Build ") + build + QStringLiteral(")\nOS Version: ") +
                       QSysInfo::prettyProductName() +
                       QStringLiteral(
                           "\n\nDescribe your issue or feedback here:\n\n\nSteps to reproduce (if it's a bug):\n1. "
                           "\n2. \n3. \n\nAdditional info / Screenshot:\n(You can attach screenshot or file "
                           "here)\n\nThank you!\n[Your Name]");
  // The characters a query may hold, less "&", "=" and "+", which would end or change a value.
  const QByteArray keep = QByteArrayLiteral("!$'()*,/:;?@");
  return QStringLiteral("mailto:") + supportAddress + QStringLiteral("?subject=") +
         QString::fromLatin1(QUrl::toPercentEncoding(subject, keep)) + QStringLiteral("&body=") +
         QString::fromLatin1(QUrl::toPercentEncoding(body, keep));
}

void AppDelegate::composeFeedbackMail() {
  const QUrl url = QUrl::fromEncoded(feedbackMailUrl().toLatin1(), QUrl::StrictMode);
  if (!url.isValid()) return;
  Workspace::openUrl(url);
}

void AppDelegate::showTransferStatus() {
  RemoteTransferStatusWindowController& controller = RemoteTransferStatusWindowController::shared();
  controller.showWindow();
  controller.raise();
  controller.activateWindow();
}

void AppDelegate::checkForUpdates() {
  Alert alert(QStringLiteral("Korvale ") + shortVersionString() + QStringLiteral(" is installed."),
              QStringLiteral("Korvale is installed and updated by your system's package manager. "
                             "Use it to look for a newer version."),
              {QStringLiteral("OK")}, Alert::Style::Informational);
  alert.runModal();
}

}  // namespace korvale
