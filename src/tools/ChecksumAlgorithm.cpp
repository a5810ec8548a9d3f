#include "tools/ChecksumAlgorithm.h"

namespace korvale::Checksum {

QString rawValue(ChecksumAlgorithm algorithm) {
  switch (algorithm) {
    case ChecksumAlgorithm::md5:
      return QStringLiteral("MD5");
    case ChecksumAlgorithm::sha1:
      return QStringLiteral("SHA-1");
    case ChecksumAlgorithm::sha256:
      return QStringLiteral("SHA-256");
    case ChecksumAlgorithm::sha512:
      return QStringLiteral("SHA-512");
  }
  return {};
}

std::optional<ChecksumAlgorithm> fromRawValue(const QString& text) {
  for (ChecksumAlgorithm algorithm : allCases)
    if (rawValue(algorithm) == text) return algorithm;
  return std::nullopt;
}

Digest::Algorithm digestAlgorithm(ChecksumAlgorithm algorithm) {
  switch (algorithm) {
    case ChecksumAlgorithm::md5:
      return Digest::Algorithm::md5;
    case ChecksumAlgorithm::sha1:
      return Digest::Algorithm::sha1;
    case ChecksumAlgorithm::sha256:
      return Digest::Algorithm::sha256;
    case ChecksumAlgorithm::sha512:
      return Digest::Algorithm::sha512;
  }
  return Digest::Algorithm::sha256;
}

int indexOf(ChecksumAlgorithm algorithm) {
  return static_cast<int>(algorithm);
}

}  // namespace korvale::Checksum
