#include "tools/QuicklookPreviewModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <mutex>

#include "platform/Log.h"

namespace korvale {

namespace {

std::mutex folderLock;
QString chosenFolder;

const QuicklookPreviewModule* open() {
  QString folder;
  {
    std::lock_guard lock(folderLock);
    folder = chosenFolder;
  }
  if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
  // Never unloaded: players made by it may still be on their way out (deleted later).
  auto* library = new QLibrary(QDir(folder).filePath(QuicklookPreviewModule::fileName));
  library->setLoadHints(QLibrary::PreventUnloadHint);
  using Entry = const QuicklookPreviewModule* (*)();
  const auto entry = reinterpret_cast<Entry>(library->resolve(QuicklookPreviewModule::entryName));
  if (!entry) {
    Log::write(QStringLiteral("Quick Look: audio, video and PDF previews are off: ") + library->errorString());
    return nullptr;
  }
  return entry();
}

}  // namespace

const QuicklookPreviewModule* QuicklookPreviewModule::get() {
  static const QuicklookPreviewModule* const module = open();
  return module;
}

void QuicklookPreviewModule::setFolder(const QString& folder) {
  std::lock_guard lock(folderLock);
  chosenFolder = folder;
}

}  // namespace korvale
