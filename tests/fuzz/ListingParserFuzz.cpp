// libFuzzer target for the long-listing parser: server listings are outside input. Besides not
// crashing or hanging, no entry may come out whose name could leave its folder, and where the tool's
// output happens to be cut into pieces changes nothing.
// Build and run by hand (see tests/fuzz/run-listing-fuzz).
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "remote/servers/providers/LsListingParser.h"
#include "remote/servers/providers/LsListingReader.h"

namespace {

void checkListingEntries(const QList<korvale::RemoteEntry>& entries) {
  for (const korvale::RemoteEntry& e : entries) {
    if (e.name.isEmpty() || e.name.contains(u'/') || e.name == QLatin1String(".") || e.name == QLatin1String("..") ||
        e.name.contains(QChar(0)) || !korvale::safeLocalName(e.name))
      std::abort();
    if (e.remotePath != QStringLiteral("/base/") + e.name) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(data, static_cast<qsizetype>(size));
  const QString text = QString::fromUtf8(bytes);
  // The older whole-output helpers, which tests still use: never an entry that leaves its folder.
  checkListingEntries(korvale::parseLsListing(korvale::splitListingLines(text), QStringLiteral("/base")));
  // The reader the providers use, as a tool delivers the output: whole, and in two pieces cut at a
  // place the input picks (inside a line or a UTF-8 character too). The cut changes nothing.
  korvale::LsListingReader whole(QStringLiteral("/base"));
  whole.feed(bytes);
  const QList<korvale::RemoteEntry> entries = whole.finish();
  checkListingEntries(entries);
  const qsizetype cut = size > 0 ? data[0] % (bytes.size() + 1) : 0;
  korvale::LsListingReader reader(QStringLiteral("/base"));
  reader.feed(bytes.first(cut));
  reader.feed(bytes.sliced(cut));
  const QList<korvale::RemoteEntry> read = reader.finish();
  if (read != entries || reader.unreadableLines() != whole.unreadableLines() ||
      reader.unshowableNames() != whole.unshowableNames())
    std::abort();
  return 0;
}
