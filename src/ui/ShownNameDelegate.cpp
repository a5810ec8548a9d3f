#include "ui/ShownNameDelegate.h"

#include "ui/WidgetText.h"

namespace korvale {

QString ShownNameDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  return WidgetText::shownName(QStyledItemDelegate::displayText(value, locale));
}

}  // namespace korvale

#include "moc_ShownNameDelegate.cpp"
