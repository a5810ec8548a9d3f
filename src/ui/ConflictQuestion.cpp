#include "ui/ConflictQuestion.h"

#include <QPointer>
#include <QWidget>

#include "platform/widgets/Alert.h"

namespace korvale {

ConflictAnswer ConflictQuestion::ask(const QString& name, Form form, QWidget* window) {
  using R = ConflictResolution;
  const bool offersCancel = form == Form::shownFolder;
  QStringList buttons{QStringLiteral("Keep Both"), QStringLiteral("Skip"), QStringLiteral("Replace")};
  if (offersCancel) buttons << QStringLiteral("Cancel Operation");
  const QString where = offersCancel ? QString() : QStringLiteral(" in this location");
  Alert alert(QStringLiteral("File already exists"),
              QStringLiteral("An item named \"%1\" already exists%2. Do you want to replace it?").arg(name, where),
              buttons);
  alert.setIconSymbol(QStringLiteral("doc.on.doc.fill"));
  alert.setCheckBox(QStringLiteral("Apply to all"), false);
  switch (alert.runModal(window)) {
    case 0:
      return {R::keepBoth, alert.isChecked()};
    case 2:
      return {R::replace, alert.isChecked()};
    case 3:
      if (offersCancel) return {R::cancelOperation, false};
      break;
    default:
      break;
  }
  return {R::skip, alert.isChecked()};
}

void ConflictQuestion::answerConflicts(const JobPtr& job, Form form, QWidget* anchor) {
  if (!job) return;
  QPointer<QWidget> weakAnchor(anchor);
  QObject::connect(job.get(), &Job::conflict, job.get(), [weakAnchor, form](JobConflictReply* reply) {
    reply->answer(weakAnchor ? ask(reply->name(), form, weakAnchor->window()) : ConflictAnswer{});
  });
}

}  // namespace korvale
