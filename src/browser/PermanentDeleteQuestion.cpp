#include "browser/PermanentDeleteQuestion.h"

#include "platform/widgets/Alert.h"
#include "ui/WidgetText.h"

namespace korvale {

QString PermanentDeleteQuestion::message(const QStringList& names) {
  if (names.size() == 1) return QStringLiteral("Permanently delete \"%1\"?").arg(WidgetText::shownName(names.front()));
  return QStringLiteral("Permanently delete %1 items?").arg(names.size());
}

bool PermanentDeleteQuestion::ask(const QString& message, const QString& informative, const QString& confirmTitle,
                                  QWidget* window) {
  Alert alert(message, informative, {confirmTitle, QStringLiteral("Cancel")}, Alert::Style::Critical);
  alert.setDefaultButton(1);
  return alert.runModal(window) == 0;
}

}  // namespace korvale
