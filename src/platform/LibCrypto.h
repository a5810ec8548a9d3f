// OpenSSL's libcrypto, opened on first use. Only the message digests need it (Digest: checksums);
// linked into the binary it was loaded and relocated (some 19,000 relocations) by every start of
// the application before its first window, for a checksum that most sessions never compute. Its
// functions are reached through the table below, each entry named and typed as the library's own,
// which SharedLibrary fills.
#pragma once

#include <openssl/evp.h>

#include <QString>

namespace korvale {

struct LibCrypto {
#define KORVALE_LIBCRYPTO_FUNCTION(name) decltype(&::name) name = nullptr;
#define KORVALE_LIBCRYPTO_FUNCTIONS(F) \
  F(EVP_DigestFinal_ex)                \
  F(EVP_DigestInit_ex)                 \
  F(EVP_DigestUpdate)                  \
  F(EVP_MD_CTX_free)                   \
  F(EVP_MD_CTX_new)                    \
  F(EVP_MD_get_size)                   \
  F(EVP_md5)                           \
  F(EVP_sha1)                          \
  F(EVP_sha256)                        \
  F(EVP_sha512)
  KORVALE_LIBCRYPTO_FUNCTIONS(KORVALE_LIBCRYPTO_FUNCTION)
#undef KORVALE_LIBCRYPTO_FUNCTION

  // The library, opened on the first call from any thread and kept for the process's life; null
  // when it cannot be opened or lacks a function, with the reason in *error.
  static const LibCrypto* get(QString* error = nullptr);
};

}  // namespace korvale
