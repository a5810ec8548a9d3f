#include "settings/WhatsNewManager.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Dispatch.h"
#include "platform/Settings.h"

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

void WhatsNewManager::showIfNeeded() {
  const QString version = currentVersion();
  if (Settings::storedValue(Settings::lastSeenVersion) == version) return;
  const auto entry = entries.constFind(version);
  if (entry == entries.constEnd()) {
    markCurrentVersionSeen();
    return;
  }
  const QString notes = entry.value();
  QPointer<WhatsNewManager> self(this);
  runOnMainAfter(500, [self, version, notes] {
    if (self) self->showWindow(version, notes);
  });
}

void WhatsNewManager::markCurrentVersionSeen() {
  Settings::setValue(Settings::lastSeenVersion, currentVersion());
}

void WhatsNewManager::showWindow(const QString& version, const QString& notes) {
  if (!window_) {
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("What's New in Korvale"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(QStringLiteral("What's New in Korvale ") + version, w);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    auto* text = new QLabel(notes, w);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("notes"));
    auto* ok = new QPushButton(QStringLiteral("Continue"), w);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, w, &QWidget::close);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(ok);
    layout->addWidget(heading);
    layout->addWidget(text, 1);
    layout->addLayout(row);
    w->resize(480, 360);
    window_ = w;
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  markCurrentVersionSeen();
}

}  // namespace korvale

#include "moc_WhatsNewManager.cpp"
