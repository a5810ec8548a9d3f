#include "platform/LibCrypto.h"

#include <QLibrary>

#include "platform/Log.h"

namespace korvale {

namespace {

struct OpenedLibCrypto {
  LibCrypto functions;
  bool ok = false;
  QString error;
};

OpenedLibCrypto openLibCrypto() {
  OpenedLibCrypto opened;
  // By the name the build linked against (its ABI version), never a bare "libcrypto.so", which
  // only a development package installs. Never unloaded: Qt's TLS back-end may share it.
  QLibrary library(QStringLiteral(KORVALE_LIBCRYPTO_SONAME));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) {
    opened.error = QStringLiteral("libcrypto could not be opened: ") + library.errorString();
    Log::write(QStringLiteral("[Korvale] ") + opened.error);
    return opened;
  }
  bool complete = true;
#define KORVALE_LIBCRYPTO_RESOLVE(name)                                                                \
  opened.functions.name = reinterpret_cast<decltype(&::name)>(library.resolve(#name));                 \
  if (!opened.functions.name) {                                                                        \
    complete = false;                                                                                  \
    opened.error = QStringLiteral("libcrypto could not be opened: it lacks ") + QStringLiteral(#name); \
  }
  KORVALE_LIBCRYPTO_FUNCTIONS(KORVALE_LIBCRYPTO_RESOLVE)
#undef KORVALE_LIBCRYPTO_RESOLVE
  if (!complete) Log::write(QStringLiteral("[Korvale] ") + opened.error);
  opened.ok = complete;
  return opened;
}

}  // namespace

const LibCrypto* LibCrypto::get(QString* error) {
  static const OpenedLibCrypto opened = openLibCrypto();
  if (!opened.ok && error) *error = opened.error;
  return opened.ok ? &opened.functions : nullptr;
}

}  // namespace korvale
