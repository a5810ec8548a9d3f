// libFuzzer target for the long-listing parser: server listings are outside input. Besides not
// crashing or hanging, no entry may come out whose name could leave its folder.
// Build and run by hand (see tests/fuzz/run-listing-fuzz).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "remote/providers/LsListingParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QList<korvale::RemoteEntry> entries =
      korvale::parseLsListing(korvale::splitListingLines(text), QStringLiteral("/base"));
  for (const korvale::RemoteEntry& e : entries) {
    if (e.name.isEmpty() || e.name.contains(u'/') || e.name == QLatin1String(".") || e.name == QLatin1String("..") ||
        e.name.contains(QChar(0)) || !korvale::safeLocalName(e.name))
      std::abort();
    if (e.remotePath != QStringLiteral("/base/") + e.name) std::abort();
  }
  return 0;
}
