#include "platform/Digest.h"

#include <cstdlib>

#include "platform/LibCrypto.h"

namespace korvale {

namespace {

// Callers ask available() first; a digest made without the library has no way on.
const LibCrypto& crypto() {
  const LibCrypto* library = LibCrypto::get();
  if (!library) std::abort();
  return *library;
}

const EVP_MD* mdOf(const LibCrypto& crypto, Digest::Algorithm algorithm) {
  switch (algorithm) {
    case Digest::Algorithm::md5:
      return crypto.EVP_md5();
    case Digest::Algorithm::sha1:
      return crypto.EVP_sha1();
    case Digest::Algorithm::sha256:
      return crypto.EVP_sha256();
    case Digest::Algorithm::sha512:
      return crypto.EVP_sha512();
  }
  return crypto.EVP_sha256();
}

}  // namespace

bool Digest::available(QString* error) {
  return LibCrypto::get(error) != nullptr;
}

Digest::Digest(Algorithm algorithm) : algorithm_(algorithm), context_(crypto().EVP_MD_CTX_new()) {
  // Only allocation can fail here; there is no sensible way on without a context.
  if (!context_) std::abort();
  reset();
}

Digest::~Digest() {
  crypto().EVP_MD_CTX_free(context_);
}

void Digest::reset() {
  // The four digests are always built into libcrypto; an init that fails is a broken installation.
  const LibCrypto& library = crypto();
  if (library.EVP_DigestInit_ex(context_, mdOf(library, algorithm_), nullptr) != 1) std::abort();
}

void Digest::update(QByteArrayView bytes) {
  update(bytes.data(), static_cast<size_t>(bytes.size()));
}

void Digest::update(const void* data, size_t length) {
  if (length > 0) crypto().EVP_DigestUpdate(context_, data, length);
}

QByteArray Digest::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLength = 0;
  crypto().EVP_DigestFinal_ex(context_, out, &outLength);
  reset();
  return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outLength));
}

int Digest::length(Algorithm algorithm) {
  const LibCrypto& library = crypto();
  return library.EVP_MD_get_size(mdOf(library, algorithm));
}

QByteArray Digest::hash(Algorithm algorithm, QByteArrayView bytes) {
  Digest digest(algorithm);
  digest.update(bytes);
  return digest.finish();
}

QString Digest::toHex(const QByteArray& digest) {
  return QString::fromLatin1(digest.toHex());
}

}  // namespace korvale
