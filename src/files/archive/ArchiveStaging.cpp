#include "files/archive/ArchiveStaging.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "files/archive/ArchiveEntryRelocator.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

ArchiveStaging::ArchiveStaging(const Url& destination, const char* tag)
    : folder_(QFile::encodeName(destination.path())),
      registration_(PartialsLedger::shared().record(folder_, NativeFileSystem::temporarySiblingPrefix(tag))),
      path_(NativeFileSystem::temporarySibling(folder_, tag)) {}

ArchiveStaging::~ArchiveStaging() {
  remove();
}

std::optional<QString> ArchiveStaging::make(mode_t mode, bool makeDestination, int* failure) {
  *failure = ::mkdir(path_.constData(), mode) == 0 ? 0 : errno;
  if (*failure == ENOENT && makeDestination && NativeFileSystem::makePath(folder_) == 0)
    *failure = ::mkdir(path_.constData(), mode) == 0 ? 0 : errno;
  if (*failure != 0) return std::nullopt;
  made_ = true;
  return QFileInfo(NativeFileSystem::decode(path_)).canonicalFilePath();
}

std::optional<Url> ArchiveStaging::place(const QByteArray& item, Url candidate, const std::function<Url()>& next,
                                         int* failure) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *failure = NativeFileSystem::renameNoReplace(item, QFile::encodeName(candidate.path()));
    if (*failure == 0) {
      if (item == path_) made_ = false;
      return candidate;
    }
    if (*failure != EEXIST && *failure != ENOTEMPTY) return std::nullopt;
    candidate = next();
  }
  *failure = EEXIST;
  return std::nullopt;
}

void ArchiveStaging::remove() {
  if (made_) ArchivePaths::removeTree(NativeFileSystem::decode(path_));
  made_ = false;
}

}  // namespace korvale
