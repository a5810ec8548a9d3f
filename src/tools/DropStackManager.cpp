#include "tools/DropStackManager.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <memory>

#include "files/archive/ArchiveToolRunner.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/FileOperationManager.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"

namespace korvale {

namespace nfs = NativeFileSystem;

namespace {

std::unique_ptr<DropStackManager>& instance() {
  static std::unique_ptr<DropStackManager> manager;
  return manager;
}

QString joinedNames(const QStringList& names) {
  QStringList shown = names.mid(0, 5);
  QString text = shown.join(QLatin1Char('\n'));
  if (names.size() > 5)
    text += QStringLiteral("\n\u2026and ") + QString::number(names.size() - 5) + QStringLiteral(" more.");
  return text;
}

}  // namespace

DropStackManager::DropStackManager(QObject* parent) : QObject(parent) {
  // Renames done anywhere in Korvale (the shelf's own batch rename included) carry the entries
  // along, so the shelf never points at names that are gone.
  connect(&FileOperationManager::shared(), &FileOperationManager::itemsRenamed, this, &DropStackManager::replace);
}

DropStackManager& DropStackManager::shared() {
  if (!instance()) instance().reset(new DropStackManager);
  return *instance();
}

void DropStackManager::resetSharedForTesting() {
  instance().reset();
}

void DropStackManager::add(const std::vector<Url>& urls) {
  bool changed = false;
  for (const Url& url : urls) {
    if (!url.isLocalFile() || url.path().isEmpty()) continue;
    if (std::find(items_.begin(), items_.end(), url) != items_.end()) continue;
    items_.push_back(url);
    changed = true;
  }
  if (changed) Q_EMIT itemsChanged();
}

void DropStackManager::setItems(std::vector<Url> urls) {
  if (urls == items_) return;
  items_ = std::move(urls);
  Q_EMIT itemsChanged();
}

void DropStackManager::removeAt(std::vector<int> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  bool changed = false;
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (*it < 0 || *it >= static_cast<int>(items_.size())) continue;
    items_.erase(items_.begin() + *it);
    changed = true;
  }
  if (changed) Q_EMIT itemsChanged();
}

void DropStackManager::removeAll(const Url& url) {
  const auto end = std::remove(items_.begin(), items_.end(), url);
  if (end == items_.end()) return;
  items_.erase(end, items_.end());
  Q_EMIT itemsChanged();
}

void DropStackManager::replace(const std::vector<std::pair<Url, Url>>& oldAndNew) {
  bool changed = false;
  for (const auto& [from, to] : oldAndNew) {
    const auto it = std::find(items_.begin(), items_.end(), from);
    if (it == items_.end()) continue;
    // The new location may already be on the shelf: keep one entry, at the earlier place.
    if (std::find(items_.begin(), items_.end(), to) != items_.end())
      items_.erase(it);
    else
      *it = to;
    changed = true;
  }
  if (changed) Q_EMIT itemsChanged();
}

qint64 DropStackManager::totalSize() const {
  qint64 total = 0;
  for (const Url& url : items_) {
    struct stat st {};
    if (nfs::entryStat(nfs::encode(url.path()), &st) == 0) total += static_cast<qint64>(st.st_size);
  }
  return total;
}

void DropStackManager::copyPaths() const {
  QStringList paths;
  for (const Url& url : items_) paths << url.path();
  QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}

void DropStackManager::copyFiles() const {
  FileClipboard::write(items_, /*cut=*/false);
}

void DropStackManager::compressTo(const std::vector<Url>& entries, const QString& archivePath,
                                  std::function<void(const CompressOutcome&)> completion) {
  runInBackground([entries, archivePath, completion] {
    CompressOutcome outcome;
    outcome.archivePath = archivePath;
    QStringList missing;
    QStringList arguments = {QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q")};
    const QByteArray target = nfs::encode(archivePath);
    // A killed run cannot remove its archive in the making: the next start does.
    const PartialsLedger::Registration held =
        PartialsLedger::shared().record(nfs::parentPath(target), nfs::temporarySiblingPrefix("zip"));
    const QByteArray temporary = nfs::temporarySibling(nfs::parentPath(target), "zip") + ".zip";
    arguments << nfs::decode(temporary);
    for (const Url& entry : entries) {
      if (!nfs::entryExists(nfs::encode(entry.path())))
        missing << entry.lastPathComponent();
      else
        arguments << entry.path();
    }
    if (!missing.isEmpty()) {
      outcome.failureMessage =
          (missing.size() == 1 ? QStringLiteral("This item is no longer where it was put on the Drop Stack:\n")
                               : QStringLiteral("These items are no longer where they were put on the Drop Stack:\n")) +
          joinedNames(missing);
    } else if (entries.empty()) {
      outcome.failureMessage = QStringLiteral("The Drop Stack is empty.");
    } else {
      const ArchiveToolResult run = ArchiveToolRunner::run(ArchiveTool::zip, arguments, QString());
      if (!run.started || run.exitCode != 0) {
        nfs::removeTree(temporary, false);
        outcome.failureMessage = QStringLiteral("Could not create the archive. Check file permissions and try again.");
      } else if (const int error = nfs::renameReplacing(temporary, target); error != 0) {
        nfs::removeTree(temporary, false);
        outcome.failureMessage = QStringLiteral("Could not create the archive. Check file permissions and try again.");
      }
    }
    runOnMain([completion, outcome] {
      if (completion) completion(outcome);
    });
  });
}

}  // namespace korvale

#include "moc_DropStackManager.cpp"
