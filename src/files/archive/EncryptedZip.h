// Password-protected ZIP archives written and read in process with libarchive, so that the password
// never appears in a child's arguments (/proc/PID/cmdline is world-readable) or in a file. The
// archives use traditional ZIP encryption, which unzip and every other ZIP tool read.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "files/archive/ArchiveEntryRelocator.h"

namespace korvale::EncryptedZip {

// Writes the contents of `folder` (not the folder itself; hidden entries included, links stored as
// links) into a new archive at `archivePath`, which must not exist yet. onEntry gets the number of
// entries written so far after each one. False with *error set on failure.
bool write(const QString& folder, const QString& archivePath, const QString& password,
           const std::function<void(qint64)>& onEntry, QString* error);

enum class ExtractResult { extracted, incorrectPassword, failed };

// Unpacks the archive into `folder` (which exists and is empty); onEntry gets the number of files
// written so far after each one. An entry whose name is absolute,
// holds "..", or would be written through a link is not written: it is logged like every blocked
// entry and added to *blocked. Entries other than files, folders and links are skipped and listed
// there too.
ExtractResult extract(const QString& archivePath, const QString& folder, const QString& password,
                      const std::function<void(qint64)>& onEntry, std::vector<ArchiveProblem>* blocked, QString* error);

// True when an entry of the ZIP archive is encrypted, read from the entries' own flags; false for
// a file that cannot be read as a ZIP archive.
bool hasEncryptedEntries(const QString& archivePath);

}  // namespace korvale::EncryptedZip
