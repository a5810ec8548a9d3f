// The content of the What's New window: the headline, one row per new feature (a tinted symbol, a
// title and a sentence), an optional footer warning, and "Continue", which closes the window.
#pragma once

#include <QWidget>

#include "settings/WhatsNewManager.h"

class QPushButton;
class QScrollArea;

namespace korvale {

class WhatsNewViewController : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  static constexpr int kMargin = 28;
  // The rows never scroll in less than this.
  static constexpr int kLeastListHeight = 120;

  WhatsNewViewController(const WhatsNewVersion& version, QWidget* parent = nullptr);

  const WhatsNewVersion& version() const { return version_; }
  QPushButton* continueButton() const { return continueButton_; }
  QScrollArea* listArea() const { return listArea_; }

  // At most this high: the rows show whole when there is the room, and scroll between the headline
  // and "Continue" when there is not, so that both stay in sight.
  void fitToHeight(int most);
  // Fits the window, title bar included, into the free area of its screen, in its middle; done
  // again once the window manager has framed it, its title bar's height known then.
  void fitWindowToScreen();

 public Q_SLOTS:
  void closeWindow();

 private:
  QWidget* makeRow(const WhatsNewItem& item);

  const WhatsNewVersion version_;
  // Until the first fitting: it asks to be fitted again once the window is framed.
  bool refitWhenFramed_ = true;
  QWidget* list_ = nullptr;
  QScrollArea* listArea_ = nullptr;
  QPushButton* continueButton_ = nullptr;
};

}  // namespace korvale
