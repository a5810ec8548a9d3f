// What the three drive clients share when they turn service records into items and answers into
// errors: the natural sort of a listing, the kind text of a cloud file, the date reader, and the
// error texts made from a failed answer.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "files/model/FileItem.h"
#include "files/seams/CloudTypes.h"
#include "platform/Error.h"

namespace korvale::CloudItemSupport {

// Folders first, then names in natural order ("File 2" before "File 10"); stable.
void sortCloudItems(FileItemList& items);

// "Cloud Folder" for a folder; else the MIME description of the name's extension, "Document" for a
// name without one, or "<EXT> File" for an extension nothing claims.
QString kindForName(const QString& name, bool isDirectory);

// An internet date-time with or without fractional seconds ("2024-05-01T10:20:30Z" and
// "2024-05-01T10:20:30.123+02:00"); nullopt for anything else.
std::optional<QDateTime> parseDate(const QString& text);

// The answer's body as text for an error message: the service's own message when the body is a
// JSON error object, the body's UTF-8 text otherwise, "Unknown error" for no or non-UTF-8 body.
QString failureText(const QByteArray& body, bool hasBody = true);

// A failed listing page: "The server refused the listing (HTTP 403): <the service's message>."
Error listingRefused(const QString& domain, int status, const QByteArray& body);
// An answer that does not read as the expected JSON.
Error unreadableAnswer(const QString& domain, const QString& detail);

Error make(const QString& domain, int code, const QString& message);

// The drive's name as messages show it ("Google Drive", "OneDrive", "Dropbox").
QString serviceName(CloudProvider provider);

// A name the drive gave that can be shown and cached: anything but empty; names with "/", NUL,
// "." or ".." are kept for display but never become paths (see the download cache).
bool isPlainName(const QString& name);

}  // namespace korvale::CloudItemSupport
