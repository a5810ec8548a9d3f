#include "files/archive/LibArchive.h"

#include <QLibrary>

#include "platform/Log.h"

namespace korvale {

namespace {

struct Opened {
  LibArchive functions;
  bool ok = false;
  QString error;
};

Opened open() {
  Opened opened;
  // By the name the build linked against (its ABI version), never a bare "libarchive.so", which
  // only a development package installs. Never unloaded.
  QLibrary library(QStringLiteral(KORVALE_LIBARCHIVE_SONAME));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) {
    opened.error = QStringLiteral("libarchive could not be opened: ") + library.errorString();
    Log::write(QStringLiteral("[Korvale] ") + opened.error);
    return opened;
  }
  bool complete = true;
#define KORVALE_LIBARCHIVE_RESOLVE(name)                                                                \
  opened.functions.name = reinterpret_cast<decltype(&::name)>(library.resolve(#name));                  \
  if (!opened.functions.name) {                                                                         \
    complete = false;                                                                                   \
    opened.error = QStringLiteral("libarchive could not be opened: it lacks ") + QStringLiteral(#name); \
  }
  KORVALE_LIBARCHIVE_FUNCTIONS(KORVALE_LIBARCHIVE_RESOLVE)
#undef KORVALE_LIBARCHIVE_RESOLVE
  if (!complete) Log::write(QStringLiteral("[Korvale] ") + opened.error);
  opened.ok = complete;
  return opened;
}

}  // namespace

const LibArchive* LibArchive::get(QString* error) {
  static const Opened opened = open();
  if (!opened.ok && error) *error = opened.error;
  return opened.ok ? &opened.functions : nullptr;
}

}  // namespace korvale
