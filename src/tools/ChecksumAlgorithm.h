// The four digests the checksum tool offers. The raw value is also the name shown everywhere:
// the sheet's segments, its checksum column and the "Algorithm" field of the CSV export.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "platform/Digest.h"

namespace korvale {

enum class ChecksumAlgorithm { md5, sha1, sha256, sha512 };

namespace Checksum {

inline constexpr std::array<ChecksumAlgorithm, 4> allCases = {ChecksumAlgorithm::md5, ChecksumAlgorithm::sha1,
                                                              ChecksumAlgorithm::sha256, ChecksumAlgorithm::sha512};

QString rawValue(ChecksumAlgorithm algorithm);
// Exactly "MD5", "SHA-1", "SHA-256" or "SHA-512", case-sensitive.
std::optional<ChecksumAlgorithm> fromRawValue(const QString& text);
Digest::Algorithm digestAlgorithm(ChecksumAlgorithm algorithm);
int indexOf(ChecksumAlgorithm algorithm);

}  // namespace Checksum
}  // namespace korvale
