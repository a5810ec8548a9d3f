// The cloud drives as the file model sees them: which URL schemes are cloud locations, and where a
// URL lives. The clients themselves live in cloud/.
#pragma once

#include <QString>
#include <optional>

#include "platform/Url.h"

namespace korvale {

enum class CloudProvider { googleDrive, oneDrive, dropbox, mockCloud };

// "gdrive", "onedrive", "dropbox", "mockcloud": the scheme of the provider's item URLs.
QString rawValue(CloudProvider provider);
// The provider whose raw value equals the text exactly, or nullopt.
std::optional<CloudProvider> cloudProviderFromRawValue(const QString& text);
// Whether the URL's scheme names a cloud provider.
bool isCloudLocation(const Url& url);
// Whether the drive takes two names that differ only in letter case for the same name: Dropbox and
// OneDrive do ("A.txt" is the "a.txt" a folder holds); Google Drive keeps both as two files.
bool cloudNamesIgnoreCase(CloudProvider provider);

// Where a URL lives: a cloud item (provider, remote id, account id) or a local path.
struct StorageType {
  enum class Kind { cloud, local };
  Kind kind = Kind::local;
  CloudProvider provider = CloudProvider::googleDrive;
  QString remoteID;
  QString accountID;
  // The item's own id when it is a link that leads to another item (a Google Drive shortcut, a
  // OneDrive folder shared with the user and added to their files): rename and delete act on the
  // link, while `remoteID` names what it leads to, which is opened, listed and downloaded. Empty
  // for any other item.
  QString linkID;

  bool isCloud() const { return kind == Kind::cloud; }
  // The id that rename and delete act on: the link's own, else the item's.
  const QString& ownID() const { return linkID.isEmpty() ? remoteID : linkID; }
  // cloud when the scheme gives a provider and the URL has a host: account id = the host, remote
  // id = the last path component up to the first "|", "root" when that is empty or "/". A Google
  // Drive or OneDrive component "<target>~<link>" is a link (see cloudLinkItemText).
  static StorageType fromUrl(const Url& url);
};

// The one text form of a cloud item: scheme = the provider's raw value, host = the account id (kept
// verbatim by the codec, so an "@" survives), path = "/" + the item text (an item id, "root", or
// "root|<display name>" for a sidebar entry).
Url cloudItemURL(CloudProvider provider, const QString& accountID, const QString& itemText);
// The item text of a link of Google Drive or OneDrive: the id it leads to, "~", its own id. Neither
// service puts a "~" into its ids.
QString cloudLinkItemText(const QString& targetID, const QString& linkID);

// The Google Drive folder that holds the account's shared drives, as folders: the service lists
// them apart from the user's own files, and its ids never hold a "~". A shared drive's own id is
// also its top folder's.
inline constexpr auto kGoogleSharedDrivesID = "~drives";

}  // namespace korvale
