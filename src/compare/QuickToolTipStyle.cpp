#include "compare/QuickToolTipStyle.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace korvale {

QuickToolTipStyle::QuickToolTipStyle() = default;

void QuickToolTipStyle::apply(QWidget* widget) {
  static QPointer<QuickToolTipStyle> shared;
  if (!shared) {
    shared = new QuickToolTipStyle;
    shared->setParent(QCoreApplication::instance());
  }
  widget->setStyle(shared);
}

int QuickToolTipStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return kWakeUpDelayMs;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace korvale

#include "moc_QuickToolTipStyle.cpp"
