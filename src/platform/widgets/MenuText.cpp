#include "MenuText.h"

namespace korvale::MenuText {

QString literal(const QString& name) {
  QString text = name;
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace korvale::MenuText
