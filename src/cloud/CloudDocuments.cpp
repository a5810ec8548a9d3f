#include "cloud/CloudDocuments.h"

#include <QMutex>
#include <QSet>

#include "cloud/CloudItemSupport.h"

namespace korvale::CloudDocuments {

namespace {

// Made on first use and never destroyed: a listing's worker may still note an item while the
// program ends.
struct Seen {
  QMutex lock;
  QSet<QString> ids;    // the provider's raw value, "|" and the item id
  QSet<QString> files;  // the same, of files found to hold content
};
Seen& seen() {
  static auto* documents = new Seen;
  return *documents;
}

QString keyOf(CloudProvider provider, const QString& itemID) {
  return rawValue(provider) + QLatin1Char('|') + itemID;
}

}  // namespace

bool isGoogleDocumentType(const QString& mimeType) {
  static const QString prefix = QStringLiteral("application/vnd.google-apps.");
  return mimeType.startsWith(prefix) && mimeType.size() > prefix.size() &&
         mimeType != QLatin1String("application/vnd.google-apps.folder") &&
         mimeType != QLatin1String("application/vnd.google-apps.shortcut");
}

void note(CloudProvider provider, const QString& itemID) {
  if (itemID.isEmpty()) return;
  Seen& documents = seen();
  QMutexLocker lock(&documents.lock);
  documents.ids.insert(keyOf(provider, itemID));
}

bool contains(CloudProvider provider, const QString& itemID) {
  Seen& documents = seen();
  QMutexLocker lock(&documents.lock);
  return documents.ids.contains(keyOf(provider, itemID));
}

void noteFile(CloudProvider provider, const QString& itemID) {
  if (itemID.isEmpty()) return;
  Seen& documents = seen();
  QMutexLocker lock(&documents.lock);
  documents.files.insert(keyOf(provider, itemID));
}

bool isKnownFile(CloudProvider provider, const QString& itemID) {
  Seen& documents = seen();
  QMutexLocker lock(&documents.lock);
  return documents.files.contains(keyOf(provider, itemID));
}

QString uploadRefusal(CloudProvider provider, const QString& name) {
  return QStringLiteral("\"%1\" is a %2 document without file content: an upload never replaces it.")
      .arg(name, CloudItemSupport::serviceName(provider));
}

}  // namespace korvale::CloudDocuments
