#include "files/operations/LocalEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale::LocalEntries {

namespace {

const QString kDomain = QStringLiteral("NSPOSIXErrorDomain");

Error posixError(int code) {
  return Error::make(kDomain, code, qt_error_string(code));
}

// 0 or an errno value.
int makeEntry(const QByteArray& native, bool isFolder) {
  if (isFolder) return ::mkdir(native.constData(), 0777) == 0 ? 0 : errno;
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace

QString freeName(const QString& folder, const QString& base, const QString& extension) {
  for (int n = 1;; ++n) {
    QString name = n == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(n);
    if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
    if (!NativeFileSystem::entryExists(NativeFileSystem::encode(folder + QLatin1Char('/') + name))) return name;
  }
}

bool isValidName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char(':')) &&
         !name.contains(QChar(0)) && name != QLatin1String(".") && name != QLatin1String("..");
}

std::variant<Url, Error> createUniqueEntry(const Url& folder, const QString& base, const QString& extension,
                                           bool isFolder) {
  const QString folderPath = folder.toLocalFile();
  int error = EEXIST;
  // Another program may take the name between the test and the creation: try the next one then.
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const Url url = folder.appendingPathComponent(freeName(folderPath, base, extension));
    error = makeEntry(NativeFileSystem::encode(url.toLocalFile()), isFolder);
    if (error == 0) return url;
  }
  return posixError(error);
}

std::optional<Error> createEntry(const Url& url, bool isFolder) {
  if (const int error = makeEntry(NativeFileSystem::encode(url.toLocalFile()), isFolder)) return posixError(error);
  return std::nullopt;
}

bool removeCreatedEntry(const Url& url, bool isFolder) {
  const QString path = url.toLocalFile();
  const QByteArray native = NativeFileSystem::encode(path);
  if (isFolder ? ::rmdir(native.constData()) == 0 : (QFileInfo(path).size() == 0 && ::unlink(native.constData()) == 0))
    return true;
  return Trash::moveToTrash(native).has_value();
}

std::optional<Error> renameNoReplace(const Url& from, const Url& to) {
  if (const int error = NativeFileSystem::renameNoReplace(NativeFileSystem::encode(from.toLocalFile()),
                                                          NativeFileSystem::encode(to.toLocalFile())))
    return posixError(error);
  return std::nullopt;
}

std::variant<Url, Error> createSymbolicLink(const Url& folder, const QString& target) {
  const QFileInfo info(target);
  // "report shortcut" for report.pdf: the target's extension would make the link look like a file
  // of its kind to programs that go by names.
  const QString base = info.fileName().isEmpty()
                           ? QStringLiteral("Shortcut")
                           : PathString::deletingExtension(info.fileName()) + QStringLiteral(" shortcut");
  const QString name = freeName(folder.toLocalFile(), base, {});
  const Url url = folder.appendingPathComponent(name);
  if (::symlink(NativeFileSystem::encode(info.absoluteFilePath()).constData(),
                NativeFileSystem::encode(url.toLocalFile()).constData()) != 0)
    return posixError(errno);
  return url;
}

}  // namespace korvale::LocalEntries
