#include "files/archive/LibArchive.h"

#include "platform/SharedLibrary.h"

namespace korvale {

const LibArchive* LibArchive::get(QString* error) {
  return SharedLibrary::table<LibArchive>(
      QStringLiteral(KORVALE_LIBARCHIVE_SONAME), QStringLiteral("libarchive"),
      [](SharedLibrary& library, LibArchive& table) {
#define KORVALE_LIBARCHIVE_RESOLVE(name) library.resolve(table.name, #name);
        KORVALE_LIBARCHIVE_FUNCTIONS(KORVALE_LIBARCHIVE_RESOLVE)
#undef KORVALE_LIBARCHIVE_RESOLVE
      },
      error);
}

}  // namespace korvale
