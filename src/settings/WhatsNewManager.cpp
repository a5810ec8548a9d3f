#include "settings/WhatsNewManager.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "settings/WhatsNewViewController.h"
#include "ui/Colors.h"

namespace korvale {

WhatsNewManager& WhatsNewManager::shared() {
  static QPointer<WhatsNewManager> instance;
  if (!instance) instance = new WhatsNewManager(QCoreApplication::instance());
  return *instance;
}

WhatsNewManager::WhatsNewManager(QObject* parent) : QObject(parent) {}

QString WhatsNewManager::currentVersion() {
  return QCoreApplication::applicationVersion();
}

const QList<WhatsNewVersion>& WhatsNewManager::releaseNotes() {
  // Built once, on first use (a function-local static is safe if first uses race). One entry per
  // released version, written for that version: a version without one shows nothing.
  static const QList<WhatsNewVersion> notes{
      {QStringLiteral("0.1.0"),
       QStringLiteral("What's New in Korvale 0.1.0"),
       {
           {QStringLiteral("rectangle.on.rectangle"), systemColor(SystemColor::blue), QStringLiteral("Tab Browsing"),
            QStringLiteral(
                "Browse multiple folders at the same time with tabs \u2014 open a new tab with Ctrl+T, close "
                "it with Ctrl+W, and drag a tab down to detach it into a separate window.")},
           {QStringLiteral("magnifyingglass"), systemColor(SystemColor::orange),
            QStringLiteral("Advanced Search with Filters"),
            QStringLiteral("Search filters by name, date modified, file size, and pattern mode (normal, wildcard, or "
                           "regex) \u2014 all within reach of the search field, in one pane or two.")},
           {QStringLiteral("sidebar.left"), systemColor(SystemColor::teal), QStringLiteral("Reorderable Quick Access"),
            QStringLiteral("Drag and drop folders in the sidebar's Quick Access section to arrange them in any order "
                           "you like.")},
           {QStringLiteral("play.rectangle.fill"), systemColor(SystemColor::red),
            QStringLiteral("Video & Audio Preview"),
            QStringLiteral("Quick Look plays video and audio files directly in the preview panel \u2014 no need to "
                           "open them in a separate app.")},
           {QStringLiteral("chart.pie.fill"), systemColor(SystemColor::purple), QStringLiteral("Disk Visualizer"),
            QStringLiteral("Space Lens shows what a folder holds on disk as a chart, with sizes and percentages side "
                           "by side, making it easier to spot what's taking up space.")},
           {QStringLiteral("gearshape.2.fill"), systemColor(SystemColor::gray), QStringLiteral("Settings in One Place"),
            QStringLiteral("Settings use a clean sidebar layout with dedicated panels, among them General and "
                           "Keyboard Shortcuts, so all your preferences are in one organised place.")},
           {QStringLiteral("keyboard"), QColor::fromRgb(162, 132, 94), QStringLiteral("Keyboard Shortcuts Reference"),
            QStringLiteral("The Keyboard Shortcuts panel in Settings lists every available shortcut so you can "
                           "navigate Korvale at full speed without memorizing anything.")},
       },
       std::nullopt},
  };
  return notes;
}

void WhatsNewManager::showIfNeeded() {
  const QString version = currentVersion();
  if (Settings::value(Settings::lastSeenVersion) == version) {
    markCurrentVersionSeen();
    return;
  }
  // Versions are compared as text, never ordered: an older version counts as new as well.
  const auto entry =
      std::find_if(entries.cbegin(), entries.cend(), [&](const WhatsNewVersion& e) { return e.version == version; });
  if (entry == entries.cend()) {
    markCurrentVersionSeen();
    return;
  }
  runOnMainAfter(kShowDelayMs, [self = QPointer<WhatsNewManager>(this), shown = *entry] {
    if (self) self->showWindow(shown);
  });
}

void WhatsNewManager::markCurrentVersionSeen() {
  Settings::setValue(Settings::lastSeenVersion, currentVersion());
}

void WhatsNewManager::showWindow(const WhatsNewVersion& entry) {
  // The window keeps itself: it is deleted when it closes, and nothing else holds it.
  auto* window =
      new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(entry.headline);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* content = new WhatsNewViewController(entry, window);
  layout->addWidget(content);
  content->fitWindowToScreen();
  window_ = window;
  window->show();
  window->raise();
  window->activateWindow();
  markCurrentVersionSeen();
}

}  // namespace korvale

#include "moc_WhatsNewManager.cpp"
