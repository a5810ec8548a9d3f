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

// Where a URL lives: a cloud item (provider, remote id, account id) or a local path.
struct StorageType {
  enum class Kind { cloud, local };
  Kind kind = Kind::local;
  CloudProvider provider = CloudProvider::googleDrive;
  QString remoteID;
  QString accountID;

  bool isCloud() const { return kind == Kind::cloud; }
  // cloud when the scheme gives a provider and the URL has a host: account id = the host, remote
  // id = the last path component up to the first "|", "root" when that is empty or "/".
  static StorageType fromUrl(const Url& url);
};

// The one text form of a cloud item: scheme = the provider's raw value, host = the account id (kept
// verbatim by the codec, so an "@" survives), path = "/" + the item text (an item id, "root", or
// "root|<display name>" for a sidebar entry).
Url cloudItemURL(CloudProvider provider, const QString& accountID, const QString& itemText);

// The Google Drive folder that holds the account's shared drives, as folders: the service lists
// them apart from the user's own files, and its ids never hold a "~". A shared drive's own id is
// also its top folder's.
inline constexpr auto kGoogleSharedDrivesID = "~drives";

}  // namespace korvale
