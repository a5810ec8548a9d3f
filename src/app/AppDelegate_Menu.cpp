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
#include "files/seams/NotificationNames.h"
#include "platform/Settings.h"
#include "platform/Symbols.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/CommandRegistry.h"
#include "platform/widgets/Workspace.h"
#include "remote/providers/RemoteTransferStatusWindowController.h"
#include "ui/Colors.h"

namespace korvale {
namespace {

// The title names what choosing the command will do, so this one shows while hidden files are off;
// the validator of "toggleHiddenFiles:" swaps it with the one below.
const QString kShowHiddenTitle = QStringLiteral("Show Hidden Files/Folders");
const QString kHideHiddenTitle = QStringLiteral("Hide Hidden Files/Folders");

// The menus of the bar, by command id; an empty id is a separator.
struct MenuLayout {
  QString title;
  // Ids in display order. A non-empty id has to be one that registerCommands adds, because
  // makeMenuBar looks up its action in the registry.
  QStringList ids;
};

// The content of the active window when that is a main window. qobject_cast gives null both for no
// active window and for a window of another type, so callers have to test the result.
MainWindowViewController* keyMainWindowContent() {
  auto* key = qobject_cast<MainWindow*>(QApplication::activeWindow());
  return key ? key->contentViewController() : nullptr;
}

// Enabled when someone along the focused widget's responder chain answers the command.
bool answeredInChain(const QString& id) {
  // Looked up anew on every call, since the focus may have moved since the last one.
  return Responder::target(id) != nullptr;
}

}  // namespace

// Commands ---------------------------------------------------------------------------------------

CommandRegistry& AppDelegate::commands() {
  // Made on first use, so callers need no set-up step. commands_ is assigned before
  // registerCommands runs because that method dereferences it.
  if (!commands_) {
    commands_ = new CommandRegistry(this);
    registerCommands();
  }
  return *commands_;
}

// Fills the registry in three groups: commands answered by this delegate, commands passed on under
// another id, and editing commands that the focused widget's chain answers. An id is added before
// its handler and validator are set. A new command of the first two groups also belongs in
// delegateActions, or respondsTo will deny it.
void AppDelegate::registerCommands() {
  CommandRegistry& r = *commands_;
  auto id = [](const char* name) { return QString::fromLatin1(name); };
  // Titles are read as UTF-8, not Latin-1 like the ids, because some hold characters beyond ASCII,
  // such as the ellipsis in "Transfer Status".
  auto title = [](const char* text) { return QString::fromUtf8(text); };

  // Answered here, by typed slots of this delegate.
  r.add(id("showAboutPanel:"), title("About Korvale"));
  r.setHandler(id("showAboutPanel:"), this, &AppDelegate::showAbout);
  r.add(id("showSettingsWindow:"), title("Settings..."), Qt::CTRL | Qt::Key_Comma);
  r.setHandler(id("showSettingsWindow:"), this, &AppDelegate::showSettings);
  r.add(id("terminate:"), title("Quit Korvale"), Qt::CTRL | Qt::Key_Q);
  r.setHandler(id("terminate:"), [] { QApplication::quit(); });
  r.add(id("newTabAction:"), title("New Tab"), Qt::CTRL | Qt::Key_T);
  r.setHandler(id("newTabAction:"), [this] { openNewTabOrWindow(true); });
  r.add(id("newWindowAction:"), title("New Window"), Qt::CTRL | Qt::Key_N);
  r.setHandler(id("newWindowAction:"), [this] { openNewTabOrWindow(false); });
  r.add(id("closeTabWrapper:"), title("Close Tab"), Qt::CTRL | Qt::Key_W);
  // Closes the tab that is current when the command runs. The null test covers a trigger that
  // arrives while another kind of window is active.
  r.setHandler(id("closeTabWrapper:"), [] {
    if (MainWindowViewController* content = keyMainWindowContent()) content->closeTab(content->activeIndex());
  });
  // Only while a main window is key: with the settings window key, Close Tab and its key do nothing.
  r.setValidator(id("closeTabWrapper:"), [](QAction*) { return keyMainWindowContent() != nullptr; });
  r.add(id("showTransferStatus:"), title("Transfer Status\u2026"));
  r.setHandler(id("showTransferStatus:"), this, &AppDelegate::showTransferStatus);
  r.add(id("focusSearchFieldWrapper:"), title("Find..."), Qt::CTRL | Qt::Key_F);
  r.setHandler(id("focusSearchFieldWrapper:"), [] {
    if (MainWindowViewController* content = keyMainWindowContent()) content->focusSearchField();
  });
  r.add(id("toggleHiddenFiles:"), title("Show Hidden Files"), Qt::CTRL | Qt::SHIFT | Qt::Key_Period);
  r.setHandler(id("toggleHiddenFiles:"), this, &AppDelegate::toggleHiddenFilesSetting);
  // This validator is here for its side effect, a title and icon that fit the setting; the command
  // itself stays enabled. With hidden files shown, the item reads "Hide Hidden Files/Folders" with
  // "eye.slash". The title given to add lasts just until the first validation.
  r.setValidator(id("toggleHiddenFiles:"), [](QAction* item) {
    const bool shown = Settings::showsHiddenFiles();
    item->setText(shown ? kHideHiddenTitle : kShowHiddenTitle);
    item->setIcon(Symbols::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye.fill")));
    return true;
  });
  r.add(id("openFeedbackWebsite:"), title("Report a Bug / Give Feedback"), {}, QStringLiteral("ladybug.fill"));
  r.setHandler(id("openFeedbackWebsite:"), this, &AppDelegate::composeFeedbackMail);
  // There is no self-update here: the command says where updates come from.
  r.add(id("checkForUpdates:"), title("Check for Updates..."));
  r.setHandler(id("checkForUpdates:"), this, &AppDelegate::checkForUpdates);

  // Forwarded to the focused pane, which answers them; elsewhere they do nothing, but stay enabled.
  const struct {
    // The id registered here and used in the menu layout and in delegateActions.
    const char* wrapper;
    const char* text;
    QKeySequence key;
    // The id sent along the responder chain. It differs from the wrapper and is absent from
    // delegateActions, so a forwarded action that nobody answers does not trigger its own wrapper
    // again.
    const char* forwarded;
  } forwarded[] = {
      {"reloadFolderWrapper:", "Reload Folder", Qt::CTRL | Qt::Key_R, "reloadFolder:"},
      {"createNewFolderWrapper:", "New Folder", Qt::CTRL | Qt::SHIFT | Qt::Key_N, "createNewFolder:"},
      {"createNewTextFileWrapper:", "New Text Document", {}, "createNewTextFile:"},
      // F2, as in the desktop's other file managers: X11 drops the keypad flag of Ctrl+Enter, which
      // then reads as a modified Return.
      {"renameItemWrapper:", "Rename", Qt::Key_F2, "renameItem:"},
  };
  for (const auto& f : forwarded) {
    r.add(id(f.wrapper), title(f.text), f.key);
    // The action id is copied into the lambda as a QString; a reference to the loop's entry would
    // dangle once this function returns.
    r.setHandler(id(f.wrapper), [this, action = id(f.forwarded)] { forwardToFirstResponder(action, nullptr); });
  }

  // Answered and validated by whichever responder along the focused widget's chain has them.
  const struct {
    const char* action;
    const char* text;
    QKeySequence key;
  } chained[] = {
      {"undo:", "Undo", Qt::CTRL | Qt::Key_Z},   {"redo:", "Redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z},
      {"cut:", "Cut", Qt::CTRL | Qt::Key_X},     {"copy:", "Copy", Qt::CTRL | Qt::Key_C},
      {"paste:", "Paste", Qt::CTRL | Qt::Key_V}, {"selectAll:", "Select All", Qt::CTRL | Qt::Key_A},
  };
  // These ids are left out of delegateActions on purpose: the handler sends the same id along the
  // chain, so a delegate that answered it at the chain's end would trigger the handler again
  // without end.
  for (const auto& c : chained) {
    QAction* made = r.add(id(c.action), title(c.text), c.key);
    r.setHandler(id(c.action), [action = id(c.action), made] { Responder::sendAction(action, made); });
    // Disabled when nobody in the chain answers the id; otherwise the responder found decides, and
    // it may also change the item.
    r.setValidator(id(c.action), [action = id(c.action)](QAction* item) {
      ActionResponder* target = Responder::target(action);
      return target && target->validateAction(action, item);
    });
  }
  // Undo and redo act on the one shared undo manager: their titles name what they would undo.
  r.setValidator(id("undo:"), [this](QAction* item) {
    UndoManager* undo = appUndoManager_;
    // Three conditions: a responder takes the command, the manager exists, and it has something to
    // undo. The null test has to come before canUndo.
    const bool enabled = answeredInChain(QStringLiteral("undo:")) && undo && undo->canUndo();
    const QString name = enabled ? undo->undoActionName() : QString();
    // With an action named "Rename" the item reads "Undo Rename". When the command is disabled or
    // the action has no name it falls back to plain "Undo", so no old name lingers.
    item->setText(name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name);
    // The target is dereferenced without a test of its own: enabled already implies that one was
    // found, and && stops before the call otherwise. The responder has the last word, after the
    // title is set.
    return enabled && Responder::target(QStringLiteral("undo:"))->validateAction(QStringLiteral("undo:"), item);
  });
  // The mirror of the undo validator: canRedo and redoActionName take the place of their undo
  // counterparts, with the same fallback title and the same guard.
  r.setValidator(id("redo:"), [this](QAction* item) {
    UndoManager* undo = appUndoManager_;
    const bool enabled = answeredInChain(QStringLiteral("redo:")) && undo && undo->canRedo();
    const QString name = enabled ? undo->redoActionName() : QString();
    item->setText(name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name);
    return enabled && Responder::target(QStringLiteral("redo:"))->validateAction(QStringLiteral("redo:"), item);
  });
}

// Building -----------------------------------------------------------------------------------------

QMenuBar* AppDelegate::makeMenuBar() {
  // Going through commands() makes the registry when this is the first use, so a bar can be built
  // at any time.
  CommandRegistry& r = commands();
  const std::vector<MenuLayout> menus = {
      {QStringLiteral("Korvale"),
       {QStringLiteral("showAboutPanel:"), QString(), QStringLiteral("showSettingsWindow:"), QString(),
        QStringLiteral("terminate:")}},
      {QStringLiteral("File"),
       {QStringLiteral("newTabAction:"), QStringLiteral("newWindowAction:"), QString(),
        QStringLiteral("closeTabWrapper:"), QString(), QStringLiteral("createNewFolderWrapper:"),
        QStringLiteral("createNewTextFileWrapper:"), QString(), QStringLiteral("showTransferStatus:")}},
      {QStringLiteral("Edit"),
       {QStringLiteral("undo:"), QStringLiteral("redo:"), QString(), QStringLiteral("cut:"), QStringLiteral("copy:"),
        QStringLiteral("paste:"), QStringLiteral("selectAll:"), QString(), QStringLiteral("focusSearchFieldWrapper:"),
        QStringLiteral("renameItemWrapper:")}},
      {QStringLiteral("View"),
       {QStringLiteral("reloadFolderWrapper:"), QString(), QStringLiteral("toggleHiddenFiles:")}},
      {QStringLiteral("Help"), {QStringLiteral("openFeedbackWebsite:"), QString(), QStringLiteral("checkForUpdates:")}},
  };
  // The bar has no parent yet, so the caller must take it over, as buildMainMenu does through
  // setMenuBar. The menus are children of the bar and go with it; the actions are not, since
  // QWidget::addAction takes no ownership, and so they can be shared by several bars.
  auto* bar = new QMenuBar();
  for (const MenuLayout& layout : menus) {
    auto* menu = new QMenu(layout.title, bar);
    for (const QString& command : layout.ids) {
      if (command.isEmpty())
        menu->addSeparator();
      else
        menu->addAction(r.action(command));
    }
    // Ties the menu to the validators, so titles and enabled states are worked out when it opens,
    // not when it is built.
    r.validateWhenShown(menu);
    bar->addMenu(menu);
  }
  return bar;
}

void AppDelegate::buildMainMenu() {
  // One bar per window, because a widget can sit in just one parent; the actions inside are
  // shared.
  for (MainWindow* window : windowControllers()) window->setMenuBar(makeMenuBar());
}

// Validation and dispatch ------------------------------------------------------------------------

bool AppDelegate::validateMenu(QAction* item) {
  return commands().validate(item);
}

// Starts the search at the focused widget of the active window. With no active window in this
// application nothing happens, and the result of the attempt is dropped, so an unanswered command
// passes silently.
void AppDelegate::forwardToFirstResponder(const QString& action, QObject* sender) {
  QWidget* key = QApplication::activeWindow();
  if (!key) return;
  // A window without a focused widget is its own first responder.
  QWidget* first = key->focusWidget() ? key->focusWidget() : key;
  Responder::tryToPerform(first, action, sender);
}

namespace {
// The ids this delegate answers at the end of the responder chain. It has to stay in step with
// registerCommands, leaving out the editing commands that are sent along the chain.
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
}  // namespace

bool AppDelegate::respondsTo(const QString& action) const {
  return delegateActions().contains(action);
}

// The membership test comes first, so a foreign id gives false without reaching the registry. The
// sender plays no part.
bool AppDelegate::perform(const QString& action, QObject*) {
  // At the end of the chain: the command's own handler, validated as from its menu.
  return respondsTo(action) && commands().trigger(action);
}

// Commands ----------------------------------------------------------------------------------------

void AppDelegate::toggleHiddenFilesSetting() {
  // Read once, so the question and the value written rest on the same state. Only turning hidden
  // files on asks first; turning them off takes effect at once.
  const bool shown = Settings::showsHiddenFiles();
  if (!shown) {
    Alert alert(QStringLiteral("Show Hidden Files?"),
                QStringLiteral("Enabling hidden files will reveal critical system data.\n\n"
                               "Modifying, renaming, or deleting these files may affect system stability or "
                               "application performance.\n\nPlease proceed with caution."),
                {QStringLiteral("Show Hidden Files"), QStringLiteral("Cancel")}, Alert::Style::Warning);
    // 0 stands for the first button, "Show Hidden Files"; with another answer the setting stays as
    // it was and no notification goes out.
    if (alert.runModal() != 0) return;
  }
  // Stored before the notification is posted, so a listener that reads the setting finds the new
  // value.
  Settings::setValue(Settings::showHiddenFiles, !shown);
  Notifications::postToggleHiddenFiles();
}

void AppDelegate::showAbout() {
  // aboutPanel_ is a QPointer and the panel deletes itself on close, so it is null again after
  // closing and the next call builds a new panel. While one is open, it is brought forward
  // instead.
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
  // The text is rich text, so version and build are escaped. The three-argument arg() fills the
  // places in one pass, so a "%1" inside a value would not be replaced in turn.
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
  const QString subject = QStringLiteral("[Korvale] Bug Report / Feedback - v") + version + QStringLiteral(" (Build ") +
                          build + QLatin1Char(')');
  const QString body = QStringLiteral("Hi Korvale Support Team,\n\nApp Version: ") + version +
                       QStringLiteral(" (Build ") + build + QStringLiteral(")\nOS Version: ") +
                       QSysInfo::prettyProductName() +
                       QStringLiteral(
                           "\n\nDescribe your issue or feedback here:\n\n\nSteps to reproduce (if it's a bug):\n1. "
                           "\n2. \n3. \n\nAdditional info / Screenshot:\n(You can attach screenshot or file "
                           "here)\n\nThank you!\n[Your Name]");
  // The characters a query may hold, less "&", "=" and "+", which would end or change a value.
  const QByteArray keep = QByteArrayLiteral("!$'()*,/:;?@");
  // Subject and body are encoded separately, so the "?", "&" and "=" written here remain the only
  // separators. With version 1.0 and build 1 the subject ends in "v1.0%20(Build%201)": spaces are
  // encoded, the kept parentheses are not. Line breaks in the body become "%0A".
  return QStringLiteral("mailto:") + supportAddress + QStringLiteral("?subject=") +
         QString::fromLatin1(QUrl::toPercentEncoding(subject, keep)) + QStringLiteral("&body=") +
         QString::fromLatin1(QUrl::toPercentEncoding(body, keep));
}

void AppDelegate::composeFeedbackMail() {
  // Percent-encoding has left plain ASCII, so toLatin1 loses nothing, even if the system's product
  // name holds other characters. StrictMode keeps the encoding as written and rejects a malformed
  // URL instead of repairing it.
  const QUrl url = QUrl::fromEncoded(feedbackMailUrl().toLatin1(), QUrl::StrictMode);
  if (!url.isValid()) return;
  // Handing a mail link to the desktop with no mail program set up does nothing visible at all.
  if (Workspace::hasApplicationFor(url) && Workspace::openUrl(url)) return;
  // Reached when no application takes the link or when opening it fails. The path of a mailto URL
  // is the recipient without the query, which is what the text shows.
  auto* alert = new Alert(QStringLiteral("No Mail Program Found"),
                          QStringLiteral("Korvale could not start a message because no mail program is set up. "
                                         "You can write to %1 from any mail program.")
                              .arg(url.path()),
                          {QStringLiteral("OK")}, Alert::Style::Warning);
  // The answer arrives through the callback, so the alert lives on the heap and is deleted there;
  // a local one would be gone when this function returns.
  alert->beginSheet(QApplication::activeWindow(), [alert](int) { delete alert; });
}

void AppDelegate::showTransferStatus() {
  RemoteTransferStatusWindowController& controller = RemoteTransferStatusWindowController::shared();
  // Showing alone may leave an already open window behind others, so it is also raised and
  // activated.
  controller.showWindow();
  controller.raise();
  controller.activateWindow();
}

void AppDelegate::checkForUpdates() {
  // A local alert is enough here, because runModal returns after the user has answered.
  Alert alert(QStringLiteral("Korvale ") + shortVersionString() + QStringLiteral(" is installed."),
              QStringLiteral("Korvale is installed and updated by your system's package manager. "
                             "Use it to look for a newer version."),
              {QStringLiteral("OK")}, Alert::Style::Informational);
  alert.runModal();
}

}  // namespace korvale
