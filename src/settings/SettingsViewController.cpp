#include "settings/SettingsViewController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "files/seams/NotificationNames.h"
#include "platform/Symbols.h"
#include "platform/widgets/CommandRegistry.h"
#include "platform/widgets/WindowPlacement.h"
#include "settings/CloudAccountsDetailVC.h"
#include "settings/ConnectionManagerDetailVC.h"
#include "settings/ConnectionManagerViewFactory.h"
#include "settings/GeneralDetailVC.h"
#include "settings/ShortcutsDetailVC.h"
#include "ui/SeparatorLine.h"

namespace korvale {

namespace {

struct SidebarItem {
  const char* title;
  const char* icon;
};

constexpr SidebarItem kSidebarItems[] = {
    {"General", "gearshape"},
    {"Cloud Accounts", "icloud.fill"},
    {"Connection Manager", "network"},
    {"Keyboard Shortcuts", "keyboard"},
};

const QString kCloudAccountsTitle = QStringLiteral("Cloud Accounts");

}  // namespace

QStringList SettingsViewController::titles() {
  QStringList list;
  for (const SidebarItem& item : kSidebarItems) list << QString::fromLatin1(item.title);
  return list;
}

SettingsViewController::SettingsViewController(CommandRegistry* commands,
                                               std::unique_ptr<ConnectionManagerViewFactory> connections,
                                               QWidget* parent)
    : QWidget(parent), commands_(commands), connections_(std::move(connections)) {
  setObjectName(QStringLiteral("SettingsViewController"));
  resize(760, 520);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The sidebar: its rows start a little below the window's top edge.
  auto* sidebar = new QWidget(this);
  sidebar->setFixedWidth(kSidebarWidth);
  sidebar->setBackgroundRole(QPalette::Base);
  sidebar->setAutoFillBackground(true);
  auto* sidebarLayout = new QVBoxLayout(sidebar);
  sidebarLayout->setContentsMargins(0, 8, 0, 0);
  tableView_ = new QListWidget(sidebar);
  tableView_->setAccessibleName(QStringLiteral("Settings"));
  tableView_->setFixedWidth(kSidebarWidth);
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView_->setIconSize(QSize(16, 16));
  tableView_->setTextElideMode(Qt::ElideRight);
  for (const SidebarItem& entry : kSidebarItems) {
    auto* item = new QListWidgetItem(Symbols::icon(QString::fromLatin1(entry.icon)), QString::fromLatin1(entry.title),
                                     tableView_);
    item->setSizeHint(QSize(kSidebarWidth, kRowHeight));
  }
  sidebarLayout->addWidget(tableView_);
  layout->addWidget(sidebar);
  layout->addWidget(new SeparatorLine(Qt::Vertical, this));

  detailContainer_ = new QWidget(this);
  detailContainer_->setObjectName(QStringLiteral("detailContainer"));
  auto* detailLayout = new QVBoxLayout(detailContainer_);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(detailContainer_, 1);

  // Ctrl+W closes the window, as it closes a tab in the main window; Escape closes it too when
  // nothing inside takes it (an open connection editor's Cancel does): see keyPressEvent.
  auto* close = new QShortcut(QKeySequence::Close, this);
  connect(close, &QShortcut::activated, this, &SettingsViewController::closeWindow);

  tableView_->setCurrentRow(0);
  showPanel(titles().front());
  connect(tableView_, &QListWidget::itemSelectionChanged, this, &SettingsViewController::selectionChanged);
  Notifications::observeCloudAccountsDidUpdate(this, [this] { refreshCloudDetail(); });
}

SettingsViewController::~SettingsViewController() {
  Notifications::stopObserving(this);
}

QString SettingsViewController::selectedTitle() const {
  const QList<QListWidgetItem*> selected = tableView_->selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->text();
}

void SettingsViewController::selectionChanged() {
  const QString title = selectedTitle();
  if (title.isEmpty()) {
    // There is always one entry chosen: a click beside the rows keeps the one shown.
    const int row = int(titles().indexOf(shownTitle_));
    const QSignalBlocker block(tableView_);
    tableView_->setCurrentRow(row);
    return;
  }
  if (title != shownTitle_) showPanel(title);
}

QWidget* SettingsViewController::makeDetailPanel(const QString& title) {
  if (title == QLatin1String("General")) return new GeneralDetailVC();
  if (title == kCloudAccountsTitle) return new CloudAccountsDetailVC();
  if (title == QLatin1String("Connection Manager")) return new ConnectionManagerDetailVC(connections_.get());
  return new ShortcutsDetailVC(commands_);
}

void SettingsViewController::showPanel(const QString& title) {
  if (!titles().contains(title)) return;
  if (currentDetailVC_) {
    // Later, not now: the panel may be the one whose sign-in or sign-out brought us here.
    QWidget* old = std::exchange(currentDetailVC_, nullptr);
    detailContainer_->layout()->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  currentDetailVC_ = makeDetailPanel(title);
  currentDetailVC_->setParent(detailContainer_);
  detailContainer_->layout()->addWidget(currentDetailVC_);
  currentDetailVC_->show();
  shownTitle_ = title;
}

void SettingsViewController::fitWindowToScreen() {
  QWidget* w = window();
  if (w == this) return;
  QScreen* screen = w->screen();
  const int target =
      std::min(kWindowHeight, screen ? int(screen->availableGeometry().height() * 0.9) : kHeightWithoutScreen);
  // Heights are of the frame, title bar included.
  const QMargins frame = WindowPlacement::frameMargins(w);
  w->resize(w->width(), std::max(target - frame.top() - frame.bottom(), w->minimumHeight()));
  if (!screen) return;
  // Centred as its owner placed it, now at its own height.
  WindowPlacement::centreOnScreen(w);
}

void SettingsViewController::refreshCloudDetail() {
  if (selectedTitle() == kCloudAccountsTitle) showPanel(kCloudAccountsTitle);
}

void SettingsViewController::fitWindowWidthToPanel() {
  QWidget* w = window();
  if (w == this || !appeared_ || !layout()) return;
  // The window's owner set a minimum of its own, which a layout does not raise: the window would
  // otherwise stay narrower than the panel and cut off its right side.
  const int needed = layout()->totalMinimumSize().width() + (w->width() - width());
  const int minimum = std::max(windowMinimumWidth_, needed);
  if (w->minimumWidth() == minimum) return;
  w->setMinimumWidth(minimum);  // widens the window when narrower
  // Widened from its left edge, the window may now reach past the screen's right edge, its close
  // button and the editor's Save with it: it moves back onto the screen.
  WindowPlacement::keepOnScreen(w);
}

void SettingsViewController::closeWindow() {
  if (window() != this) window()->close();
}

void SettingsViewController::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    closeWindow();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool SettingsViewController::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest) fitWindowWidthToPanel();
  return handled;
}

void SettingsViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  if (appeared_) return;
  windowMinimumWidth_ = window()->minimumWidth();
  appeared_ = true;
  fitWindowWidthToPanel();
  fitWindowToScreen();
}

}  // namespace korvale

#include "moc_SettingsViewController.cpp"
