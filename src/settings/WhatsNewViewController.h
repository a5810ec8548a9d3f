// The content of the What's New window: the headline, one row per new feature (a tinted symbol, a
// title and a sentence), an optional footer warning, and "Continue", which closes the window.
#pragma once

#include <QWidget>

#include "settings/WhatsNewManager.h"

class QPushButton;

namespace korvale {

class WhatsNewViewController : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;

  WhatsNewViewController(const WhatsNewVersion& version, QWidget* parent = nullptr);

  const WhatsNewVersion& version() const { return version_; }
  QPushButton* continueButton() const { return continueButton_; }

 public Q_SLOTS:
  void closeWindow();

 private:
  QWidget* makeRow(const WhatsNewItem& item);

  const WhatsNewVersion version_;
  QPushButton* continueButton_ = nullptr;
};

}  // namespace korvale
