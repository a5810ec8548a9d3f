// The tooltips of the comparison panel's buttons come up after 200 ms instead of the desktop's
// usual delay, so that the row buttons explain themselves as the pointer passes. Qt reads the delay
// from the style of the widget under the pointer, so only widgets given this style are affected,
// and only while they exist: the panel's own, while its popover is open.
#pragma once

#include <QProxyStyle>

namespace korvale {

class QuickToolTipStyle : public QProxyStyle {
  Q_OBJECT
 public:
  static constexpr int kWakeUpDelayMs = 200;

  // Gives the widget the shared quick-tooltip style.
  static void apply(QWidget* widget);

  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

 private:
  QuickToolTipStyle();
};

}  // namespace korvale
