// Reads the Unix long-listing lines that FTP servers (through curl) and OpenSSH's sftp print
// (mode, link count, owner, group, size, date, name) into RemoteEntry values. Pure: a line it
// cannot read is left out, never an error.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

// now: the moment dates without a year are placed against (the current time unless a test says).
QList<RemoteEntry> parseLsListing(const QStringList& lines, const QString& basePath,
                                  const QDateTime& now = QDateTime::currentDateTime());

// A listing date: "Dec 14 19:14" or "Mar  3  2021", a time or a year, never both. A date without a
// year gets the year that puts it within six months of now, ahead or behind.
std::optional<QDateTime> parseListingDate(const QString& text, const QDateTime& now);

// A tool's whole output split into lines: at line feeds, a carriage return before one dropped,
// empty lines left out.
QStringList splitListingLines(const QString& output);

}  // namespace korvale
