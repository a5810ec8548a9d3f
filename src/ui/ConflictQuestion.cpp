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

std::optional<bool> ConflictQuestion::replaceOrKeepBoth(const QString& name, std::optional<ConflictAnswer>& forAll,
                                                        QWidget* window) {
  const ConflictAnswer answer = forAll ? *forAll : ask(name, Form::shownFolder, window);
  if (answer.applyToAll) forAll = answer;
  switch (answer.resolution) {
    case ConflictResolution::replace:
      return true;
    case ConflictResolution::keepBoth:
      return false;
    case ConflictResolution::cancelOperation:
      // Nothing more of this batch: the rest is answered alike.
      forAll = ConflictAnswer{ConflictResolution::skip, true};
      return std::nullopt;
    case ConflictResolution::skip:
      break;
  }
  return std::nullopt;
}

void ConflictQuestion::answerConflicts(const JobPtr& job, Form form, QWidget* anchor) {
  if (!job) return;
  QPointer<QWidget> weakAnchor(anchor);
  QObject::connect(job.get(), &Job::conflict, job.get(), [weakAnchor, form](JobConflictReply* reply) {
    reply->answer(weakAnchor ? ask(reply->name(), form, weakAnchor->window()) : ConflictAnswer{});
  });
}

}  // namespace korvale
