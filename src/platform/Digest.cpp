#include "platform/Digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace korvale {

namespace {

const EVP_MD* mdOf(Digest::Algorithm algorithm) {
  switch (algorithm) {
    case Digest::Algorithm::md5:
      return EVP_md5();
    case Digest::Algorithm::sha1:
      return EVP_sha1();
    case Digest::Algorithm::sha256:
      return EVP_sha256();
    case Digest::Algorithm::sha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

}  // namespace

Digest::Digest(Algorithm algorithm) : algorithm_(algorithm), context_(EVP_MD_CTX_new()) {
  // Only allocation can fail here; there is no sensible way on without a context.
  if (!context_) std::abort();
  reset();
}

Digest::~Digest() {
  EVP_MD_CTX_free(context_);
}

void Digest::reset() {
  // The four digests are always built into libcrypto; an init that fails is a broken installation.
  if (EVP_DigestInit_ex(context_, mdOf(algorithm_), nullptr) != 1) std::abort();
}

void Digest::update(QByteArrayView bytes) {
  update(bytes.data(), static_cast<size_t>(bytes.size()));
}

void Digest::update(const void* data, size_t length) {
  if (length > 0) EVP_DigestUpdate(context_, data, length);
}

QByteArray Digest::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLength = 0;
  EVP_DigestFinal_ex(context_, out, &outLength);
  reset();
  return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outLength));
}

int Digest::length(Algorithm algorithm) {
  return EVP_MD_get_size(mdOf(algorithm));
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
