// Shows "What's New" once per version. The version is the application's version; the last one the
// user has seen is kept under "com.velmorath.korvale.lastSeenVersion".
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace korvale {

class WhatsNewManager : public QObject {
  Q_OBJECT
 public:
  static WhatsNewManager& shared();

  // The running version (QCoreApplication::applicationVersion).
  static QString currentVersion();

  // Nothing when the current version has been seen. Otherwise the window for this version appears
  // 0.5 s later (and marks it seen), or, with no notes for this version, it is marked seen at once.
  void showIfNeeded();
  void markCurrentVersionSeen();

  // Release notes by version. Empty so far: this is the first release.
  QMap<QString, QString> entries;

  // The What's New window while it exists.
  QWidget* window() const { return window_; }

 private:
  explicit WhatsNewManager(QObject* parent);
  void showWindow(const QString& version, const QString& notes);

  QPointer<QWidget> window_;
};

}  // namespace korvale
