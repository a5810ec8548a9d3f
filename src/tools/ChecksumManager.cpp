#include "tools/ChecksumManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/operations/FileOperationError.h"
#include "platform/Digest.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

Error readError(const QString& name, int code) {
  return Error::make(ChecksumManager::errorDomain, code,
                     QStringLiteral("\u201C") + name + QStringLiteral("\u201D couldn't be read because ") +
                         FileOperationError::reason(code) + QLatin1Char('.'));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);  // a failed close of a file only read loses nothing
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ChecksumOutcome ChecksumManager::computeChecksum(const Url& url, ChecksumAlgorithm algorithm,
                                                 const ReadProgress& progress) {
  const std::unique_ptr<char[]> buffer(new char[blockSize]);
  return computeChecksum(url, algorithm, progress, buffer.get());
}

ChecksumOutcome ChecksumManager::computeChecksum(const Url& url, ChecksumAlgorithm algorithm,
                                                 const ReadProgress& progress, char* buffer) {
  const QString name = url.lastPathComponent();
  if (!url.isLocalFile())
    return Error::make(
        errorDomain, notLocalCode,
        QStringLiteral("\u201C") + name + QStringLiteral("\u201D isn't a file on this computer. Download it first."));
  if (QString why; !Digest::available(&why))
    return Error::make(errorDomain, noDigestLibraryCode,
                       QStringLiteral("The checksum of \u201C") + name +
                           QStringLiteral("\u201D couldn't be computed: ") + why + QLatin1Char('.'));

  // Non-blocking open: a FIFO would otherwise wait for a writer that never comes.
  FileDescriptor fd(
      ::open(NativeFileSystem::encode(url.path()).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    const int code = errno;
    // A name that is not valid text reaches here with its odd bytes replaced, so the open finds no
    // file: saying the file is gone would be wrong.
    if (code == ENOENT && NativeFileSystem::mayBeUndecodable(url.path()))
      return Error::make(errorDomain, code,
                         QStringLiteral("\u201C") + name +
                             QStringLiteral("\u201D couldn't be read because its name contains bytes that aren't "
                                            "valid text."));
    return readError(name, code);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return readError(name, errno);
  if (!S_ISREG(st.st_mode))
    return Error::make(errorDomain, notRegularFileCode,
                       QStringLiteral("\u201C") + name + QStringLiteral("\u201D isn't a regular file."));
  // Read-ahead advice pays off only for a file of several blocks; for a small one it is one more
  // system call per file.
  if (st.st_size > blockSize) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  const qint64 expected = st.st_size;
  Digest digest(Checksum::digestAlgorithm(algorithm));
  qint64 total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, blockSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return readError(name, errno);
    }
    if (n == 0) break;
    digest.update(buffer, static_cast<size_t>(n));
    total += n;
    if (progress && !progress(total, expected))
      return Error::make(errorDomain, cancelledCode, QStringLiteral("The operation was cancelled."));
  }
  // A file cut short while it was read would give the digest of a file that never existed.
  if (total < expected)
    return Error::make(errorDomain, changedWhileReadingCode,
                       QStringLiteral("\u201C") + name + QStringLiteral("\u201D changed while it was being read."));
  return Digest::toHex(digest.finish());
}

}  // namespace korvale
