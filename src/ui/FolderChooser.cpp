#include "ui/FolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <memory>

namespace korvale {

namespace {

FolderChooser::ShownFolderProvider& shownFolderProvider() {
  static FolderChooser::ShownFolderProvider provider;
  return provider;
}

bool isFolder(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

void FolderChooser::setShownFolderProvider(ShownFolderProvider provider) {
  shownFolderProvider() = std::move(provider);
}

QString FolderChooser::startFolder(const QWidget* widget, const Request& request) {
  if (isFolder(request.currentFolder)) return request.currentFolder;
  if (shownFolderProvider())
    if (const QString shown = shownFolderProvider()(widget); isFolder(shown)) return shown;
  return QDir::homePath();
}

QFileDialog* FolderChooser::makeDialog(QWidget* parent, const Request& request) {
  auto* dialog = new QFileDialog(parent, request.title, startFolder(parent, request));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  if (!request.canCreateFolders) dialog->setOption(QFileDialog::ReadOnly);
  dialog->setLabelText(QFileDialog::Accept, request.title);
  return dialog;
}

std::optional<QString> FolderChooser::choose(QWidget* parent, const Request& request) {
  std::unique_ptr<QFileDialog> dialog(makeDialog(parent, request));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return dialog->selectedFiles().constFirst();
}

}  // namespace korvale
