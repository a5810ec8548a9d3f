#include "browser/ShortcutTargetDialog.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>

namespace korvale {

namespace {

const QString& createShortcutLabel() {
  static const QString label = QStringLiteral("Create Shortcut");
  return label;
}

}  // namespace

ShortcutTargetDialog::ShortcutTargetDialog(QWidget* parent)
    : QFileDialog(parent, QStringLiteral("Choose Shortcut Target")) {
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::AnyFile);
  setLabelText(QFileDialog::Accept, createShortcutLabel());
  setLabelText(QFileDialog::LookIn, QStringLiteral("Select the file or folder you want to create a shortcut to:"));
  // Connected after the dialog's own handlers, which relabel the button "Open" while a folder is
  // selected or typed: here that button chooses the folder.
  if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(field, &QLineEdit::textChanged, this, &ShortcutTargetDialog::keepAcceptLabel);
  for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
    if (view->selectionModel())
      connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
              &ShortcutTargetDialog::keepAcceptLabel);
}

void ShortcutTargetDialog::keepAcceptLabel() {
  if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    if (QPushButton* accept = buttons->button(QDialogButtonBox::Open)) accept->setText(createShortcutLabel());
}

void ShortcutTargetDialog::accept() {
  const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const QStringList files = selectedFiles();
  // A folder selected in the list (or typed) is the target; with nothing chosen the dialog answers
  // the folder it shows, which is no choice, and ".." still goes up.
  if (files.size() == 1 && (!field || field->text().trimmed() != QLatin1String(".."))) {
    const QFileInfo chosen(files.front());
    if (chosen.isDir() && chosen.canonicalFilePath() != directory().canonicalPath()) {
      QDialog::accept();
      return;
    }
  }
  QFileDialog::accept();
}

}  // namespace korvale

#include "moc_ShortcutTargetDialog.cpp"
