// The targets of the encrypted symbolic links of a ZIP archive. zip keeps a link's target as the
// entry's data, so with a password the target is encrypted like any file's data; libarchive hands
// those bytes over as the target still encrypted (and cut at the first NUL). They are read here
// from the archive itself and decrypted with traditional ZIP encryption, as unzip does.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <string>

namespace korvale::ZipLinkTargets {

enum class Status { read, incorrectPassword, failed };

struct Result {
  Status status = Status::failed;
  // Entry name as stored in the archive -> the link's decrypted target.
  std::map<std::string, std::string> targets;
  QString error;  // when failed
};

// Reads every encrypted link entry of the archive. An archive without such entries answers `read`
// with no targets.
Result read(const QString& archivePath, const QByteArray& password);

}  // namespace korvale::ZipLinkTargets
