/*
 * Fills the table by expanding the header's function list again, so an entry added there is
 * resolved here too.
 */
#include "platform/LibCrypto.h"

#include "platform/SharedLibrary.h"

namespace korvale {

const LibCrypto* LibCrypto::get(QString* error) {
  return SharedLibrary::table<LibCrypto>(
      QStringLiteral(KORVALE_LIBCRYPTO_SONAME), QStringLiteral("libcrypto"),
      [](SharedLibrary& library, LibCrypto& table) {
// For EVP_sha1 this gives library.resolve(table.EVP_sha1, "EVP_sha1").
#define KORVALE_LIBCRYPTO_RESOLVE(name) library.resolve(table.name, #name);
        KORVALE_LIBCRYPTO_FUNCTIONS(KORVALE_LIBCRYPTO_RESOLVE)
#undef KORVALE_LIBCRYPTO_RESOLVE
      },
      error);
}

}  // namespace korvale
