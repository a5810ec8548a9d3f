// The hashing engine of the checksum tool: the digest of one local file's whole contents as
// lower-case hexadecimal text. Stateless; callers run it off the GUI thread, any number at once.
#pragma once

#include <QString>
#include <functional>
#include <variant>

#include "platform/Error.h"
#include "platform/Url.h"
#include "tools/ChecksumAlgorithm.h"

namespace korvale {

using ChecksumOutcome = std::variant<QString, Error>;

class ChecksumManager {
 public:
  static inline const QString errorDomain = QStringLiteral("Checksum");
  static constexpr int cancelledCode = -1;
  static constexpr int changedWhileReadingCode = -2;
  static constexpr int notLocalCode = -3;
  static constexpr int notRegularFileCode = -4;
  // The digest library (libcrypto, opened on first use) could not be opened.
  static constexpr int noDigestLibraryCode = -5;

  // Called after every block with the bytes read so far and the size the file had when it was
  // opened; answering false cancels. Runs on the calling thread.
  using ReadProgress = std::function<bool(qint64 bytesRead, qint64 totalBytes)>;

  // Blocks until the whole file has been read. Only local regular files are hashed: a server or
  // cloud URL is refused rather than read as a local path of the same name, and a FIFO or device
  // is refused rather than waited on forever.
  static ChecksumOutcome computeChecksum(const Url& url, ChecksumAlgorithm algorithm,
                                         const ReadProgress& progress = {});
  // The same with the caller's buffer of `blockSize` bytes, so that a worker hashing many small
  // files allocates it once.
  static ChecksumOutcome computeChecksum(const Url& url, ChecksumAlgorithm algorithm, const ReadProgress& progress,
                                         char* buffer);

  // Read size: large enough that the system call per block is noise next to the digest itself.
  static constexpr qint64 blockSize = 1 << 20;
};

}  // namespace korvale
