#include "files/seams/CloudTypes.h"

namespace korvale {

QString rawValue(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("gdrive");
    case CloudProvider::oneDrive:
      return QStringLiteral("onedrive");
    case CloudProvider::dropbox:
      return QStringLiteral("dropbox");
    case CloudProvider::mockCloud:
      return QStringLiteral("mockcloud");
  }
  return {};
}

std::optional<CloudProvider> cloudProviderFromRawValue(const QString& text) {
  for (auto p : {CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::dropbox, CloudProvider::mockCloud})
    if (rawValue(p) == text) return p;
  return std::nullopt;
}

bool isCloudLocation(const Url& url) {
  return cloudProviderFromRawValue(url.scheme()).has_value();
}

bool cloudNamesIgnoreCase(CloudProvider provider) {
  return provider == CloudProvider::dropbox || provider == CloudProvider::oneDrive;
}

StorageType StorageType::fromUrl(const Url& url) {
  StorageType type;
  const auto provider = cloudProviderFromRawValue(url.scheme());
  if (!provider || url.host().isEmpty()) return type;
  type.kind = Kind::cloud;
  type.provider = *provider;
  type.accountID = url.host();
  // The codec keeps the path decoded, so the last component is already percent-decoded.
  QString id = url.lastPathComponent();
  const int bar = id.indexOf(QLatin1Char('|'));
  if (bar >= 0) id.truncate(bar);
  // Dropbox names items by path as well, and a path may hold a "~"; the shared drives' own entry
  // begins with one.
  const int tilde = *provider == CloudProvider::googleDrive || *provider == CloudProvider::oneDrive
                        ? int(id.indexOf(QLatin1Char('~')))
                        : -1;
  if (tilde > 0 && tilde < id.size() - 1) {
    type.linkID = id.mid(tilde + 1);
    id.truncate(tilde);
  }
  type.remoteID = (id.isEmpty() || id == QLatin1String("/")) ? QStringLiteral("root") : id;
  return type;
}

QString cloudLinkItemText(const QString& targetID, const QString& linkID) {
  return targetID + QLatin1Char('~') + linkID;
}

Url cloudItemURL(CloudProvider provider, const QString& accountID, const QString& itemText) {
  // One text made, not two: a listing makes an address per item.
  QString path;
  path.reserve(itemText.size() + 1);
  path.append(QLatin1Char('/')).append(itemText);
  return Url::make(rawValue(provider), accountID, path);
}

}  // namespace korvale
