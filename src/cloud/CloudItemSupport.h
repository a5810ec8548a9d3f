// What the three drive clients share when they turn service records into items and answers into
// errors: the natural sort of a listing, the kind text of a cloud file, the date reader, the error
// texts made from a failed answer, and the preamble of every operation (the account, its token, the
// item's id and its place in an address).
#pragma once

#include <QByteArray>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "cloud/CloudHttp.h"
#include "files/model/FileItem.h"
#include "files/seams/CloudTypes.h"
#include "platform/Error.h"

namespace korvale::CloudItemSupport {

// Folders first, then names in natural order ("File 2" before "File 10"); stable.
void sortCloudItems(FileItemList& items);

// Items in the order of sortCloudItems, each with its name's key at the same index: when every name
// of the part has one, the short keys of files/model/AsciiNameKeys, end to end in `asciiKeys` (the
// i-th ends at asciiEnds[i]; a vector, so that a moved part keeps its bytes where they were); else
// ICU's collation keys in `keys`. Both kinds give the same order; only keys of one kind compare.
struct SortedCloudItems {
  FileItemList items;
  std::vector<QCollatorSortKey> keys;
  bool ascii = false;
  std::vector<char> asciiKeys;
  std::vector<uint32_t> asciiEnds;

  std::string_view asciiKey(size_t i) const {
    const uint32_t begin = i == 0 ? 0 : asciiEnds[i - 1];
    return std::string_view(asciiKeys.data() + begin, asciiEnds[i] - begin);
  }
};
// A part of a listing put in order, on any thread: a page while the next one is on its way.
SortedCloudItems sortedCloudItems(FileItemList items);
// Gives a part with ASCII keys ICU's keys instead, for a listing in which another part has a name
// beyond ASCII; the order stays as it is.
void useCollationKeys(SortedCloudItems& part);
// The parts, each in order, merged into one listing in that order; items the order cannot tell
// apart keep the order of the parts, then their order within a part (as one sort of them all would).
FileItemList mergeSortedCloudItems(std::vector<SortedCloudItems> parts);

// "Cloud Folder" for a folder; else the MIME description of the name's extension, "Document" for a
// name without one, or "<EXT> File" for an extension nothing claims.
QString kindForName(const QString& name, bool isDirectory);

// Sets up what a listing's workers would otherwise set up during a fresh process's first listing:
// the type database behind kindForName and the tables of the names' order. Any thread; at start,
// where a drive is signed in.
void prepareForListings();

// An internet date-time with or without fractional seconds ("2024-05-01T10:20:30Z" and
// "2024-05-01T10:20:30.123+02:00"); nullopt for anything else.
std::optional<QDateTime> parseDate(QStringView text);

// The answer's body as text for an error message: the service's own message when the body is a
// JSON error object, the body's UTF-8 text otherwise, "Unknown error" for no or non-UTF-8 body.
QString failureText(const QByteArray& body, bool hasBody = true);

// The service's own words in an error answer: Google's and Graph's "error"."message", Dropbox's
// "error_summary" (its trailing "/..." dropped), an OAuth "error_description"; empty for anything else.
QString serviceMessage(const QByteArray& body);

// A Dropbox refusal of a transfer in a sentence the user can act on ("Your Dropbox is full: ..."),
// for the error tags of its "error_summary" that say what the user meets (insufficient_space,
// no_write_permission, disallowed_name, conflict, not_found, unsupported_file...); nullopt for
// another answer, whose text then stays the service's own.
std::optional<QString> dropboxRefusalSentence(const QByteArray& body);

// A failed listing page: "The server refused the listing (HTTP 403): <the service's message>."
Error listingRefused(const QString& domain, int status, const QByteArray& body);
// An answer that does not read as the expected JSON.
Error unreadableAnswer(const QString& domain, const QString& detail);

Error make(const QString& domain, int code, const QString& message);

// The drive's name as messages show it ("Google Drive", "OneDrive", "Dropbox").
QString serviceName(CloudProvider provider);

// A folder of the drive as a parent is answered: by its id and name, dated by nothing.
FileItemPtr folderRecord(CloudProvider provider, const QString& accountID, const QString& id, const QString& name);
// The top of the drive as its sidebar row names it ("root|<the drive's name>", the drive's name).
FileItemPtr topFolderRecord(CloudProvider provider, const QString& accountID);

// "GoogleDrive", "OneDrive", "Dropbox", "MockCloud": the domain of the drive's errors.
QString errorDomain(CloudProvider provider);

// The account the drive's items belong to, and its stored access token (nullopt when signed out).
QString accountID(CloudProvider provider);
std::optional<QString> accessToken(CloudProvider provider);

// The remote id of an item URL (empty for anything but a cloud URL), and of a folder URL ("root"
// for the top of the drive or a URL without one).
QString itemID(const Url& url);
QString folderID(const Url& url);
// The id that rename and delete act on: a link's own (StorageType::linkID), else itemID's.
QString ownItemID(const Url& url);
// An id as one path segment of an address: a "/" or "?" in an id must not change the request.
QString encodedID(const QString& id);

// The errors every operation of a drive may end with, in the drive's domain.
Error notAuthenticated(CloudProvider provider);  // 401 "Not authenticated."
Error notConnected(CloudProvider provider);      // 401 "... Please connect <drive> in Settings."
// 401 "Session expired.", or "Signed out — sign in again" once the service refused the sign-in itself
Error sessionExpired(CloudProvider provider);
QString sessionExpiredText(CloudProvider provider);
Error invalidItem(CloudProvider provider);                             // -1 "Invalid item ID."
Error invalidAddress(CloudProvider provider, const QString& message);  // -1, the message as given
// An answer that did not do what was asked, under `code`: the service's own words when the body is
// its JSON error object (see serviceMessage), else the body's text (see failureText).
Error failedAnswer(CloudProvider provider, const CloudResponse& response, int code = -1);
// A request the service kept refusing because it was sent too often (CloudRetry gave up): says so,
// with the service's reason and the wait it asked for, if any.
Error throttled(CloudProvider provider, const CloudResponse& response);

// A name the drive gave that can be shown and cached: anything but empty; names with "/", NUL,
// "." or ".." are kept for display but never become paths (see the download cache).
bool isPlainName(const QString& name);

}  // namespace korvale::CloudItemSupport
