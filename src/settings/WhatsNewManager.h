// Shows "What's New" once per version: at launch, when the running version differs from the last
// one whose notes the user saw (kept under "com.velmorath.korvale.lastSeenVersion") and the release
// notes have an entry for it, its window appears half a second later; the version is recorded as
// seen when the window shows, or at once when there is nothing to show.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

namespace korvale {

struct WhatsNewItem {
  QString icon;  // a symbol name
  QColor iconColor;
  QString title;
  QString body;
};

struct WhatsNewVersion {
  QString version;   // compared with the running version as plain text
  QString headline;  // the window's title and its heading
  QList<WhatsNewItem> items;
  std::optional<QString> footerWarning;
};

class WhatsNewManager : public QObject {
  Q_OBJECT
 public:
  static WhatsNewManager& shared();

  static constexpr int kShowDelayMs = 500;

  // The running version (QCoreApplication::applicationVersion; empty when none).
  static QString currentVersion();
  // The notes built into this release, in order.
  static const QList<WhatsNewVersion>& releaseNotes();

  // Equal versions: stored again, nothing shown. Otherwise the first entry for the current version
  // is shown 0.5 s later (and then marked seen); with no entry the version is marked seen at once.
  void showIfNeeded();
  void markCurrentVersionSeen();
  // Opens the window of one entry and records the current version as seen.
  void showWindow(const WhatsNewVersion& entry);

  // The notes looked up; the built-in ones unless a test put others in.
  QList<WhatsNewVersion> entries = releaseNotes();

  // The last window shown, while it is open.
  QWidget* window() const { return window_; }

 private:
  explicit WhatsNewManager(QObject* parent);
  QPointer<QWidget> window_;
};

}  // namespace korvale
