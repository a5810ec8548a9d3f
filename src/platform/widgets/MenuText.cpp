#include "MenuText.h"

#include "platform/BidiText.h"

namespace korvale::MenuText {

QString literal(const QString& name) {
  return BidiText::visibleControls(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace korvale::MenuText
