// The texts the checksum sheet hands out: "Copy All" lines and the CSV export.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "tools/ChecksumAlgorithm.h"

namespace korvale::ChecksumReport {

// (shown name, hexadecimal digest) of each finished file, in row order.
using Rows = std::vector<std::pair<QString, QString>>;

// "name  hash" per file, joined by line feeds, no line feed after the last.
QString copyAllText(const Rows& rows);

// Header "Filename,Algorithm,Checksum", then one row per file: the name in double quotes (inner
// quotes doubled), the algorithm, the digest; every line ends with a line feed.
QString csvText(const Rows& rows, ChecksumAlgorithm algorithm);

// Writes the text as UTF-8 without a byte-order mark, atomically; answers an empty text on
// success, else the sentence to show.
QString writeCsv(const QString& path, const QString& text);

// The pasted checksum as it is compared: trimmed of blanks and line breaks, lower-case.
QString normalizedPastedChecksum(const QString& text);

}  // namespace korvale::ChecksumReport
