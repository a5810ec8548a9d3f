#include "remote/ServerTrustDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace korvale {

namespace {

// The old key goes only on a second, explicit word: an attacker's key must never be one click away.
bool confirmForgetting(const ServerTrustQuestion& question, QWidget* parent) {
  QMessageBox confirm(QMessageBox::Warning, QStringLiteral("Forget the Old Key?"),
                      QStringLiteral("Forget the old key of %1? Do this only if you know that the server was "
                                     "reinstalled or given a new key. You will be asked whether to trust the new "
                                     "key (%2) next.")
                          .arg(question.host, question.fingerprint),
                      QMessageBox::NoButton, parent);
  confirm.setTextFormat(Qt::PlainText);  // the host as it was given
  QPushButton* forget = confirm.addButton(QStringLiteral("Forget Old Key"), QMessageBox::DestructiveRole);
  QPushButton* cancel = confirm.addButton(QMessageBox::Cancel);
  confirm.setDefaultButton(cancel);
  confirm.setEscapeButton(cancel);
  confirm.exec();
  return confirm.clickedButton() == forget;
}

}  // namespace

void ServerTrustDialog::install() {
  ServerTrust::setAsker(
      [](const ServerTrustQuestion& question) { return ask(question, QApplication::activeWindow()); });
}

ServerTrustAnswer ServerTrustDialog::ask(const ServerTrustQuestion& question, QWidget* parent) {
  QMessageBox box(question.isChanged() ? QMessageBox::Critical : QMessageBox::Warning, ServerTrust::title(question),
                  ServerTrust::text(question), QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);  // the host as it was given
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.setAccessibleName(ServerTrust::title(question));
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  QPushButton* accept = nullptr;
  if (question.kind == ServerTrustQuestion::Kind::changedHostKey)
    accept = box.addButton(QStringLiteral("Forget Old Key\u2026"), QMessageBox::DestructiveRole);
  else
    accept = box.addButton(QStringLiteral("Trust"), QMessageBox::AcceptRole);
  // A changed identity is refused unless the user goes out of their way; a new one is a choice.
  box.setDefaultButton(question.isChanged() ? cancel : accept);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() != accept) return ServerTrustAnswer::cancel;
  if (question.kind != ServerTrustQuestion::Kind::changedHostKey) return ServerTrustAnswer::trust;
  return confirmForgetting(question, parent) ? ServerTrustAnswer::forgetOldKey : ServerTrustAnswer::cancel;
}

}  // namespace korvale
