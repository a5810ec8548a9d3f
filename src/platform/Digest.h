// Message digests (MD5, SHA-1, SHA-256, SHA-512) over OpenSSL's EVP interface: fed in pieces of
// any size, finished once. OpenSSL picks the fastest code the processor offers (SHA extensions,
// AVX2), which a hand-written digest would not. libcrypto is opened on first use (LibCrypto): ask
// available() before making a digest.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX, kept out of this header

namespace korvale {

class Digest {
 public:
  enum class Algorithm { md5, sha1, sha256, sha512 };

  // Whether libcrypto could be opened; when not, *error says why. A digest made without it aborts.
  static bool available(QString* error = nullptr);

  explicit Digest(Algorithm algorithm);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(QByteArrayView bytes);
  void update(const void* data, size_t length);
  // The digest bytes; afterwards the object starts again from empty input.
  QByteArray finish();

  Algorithm algorithm() const { return algorithm_; }
  // Digest length in bytes: 16, 20, 32 or 64.
  static int length(Algorithm algorithm);

  // One-shot digest of a buffer.
  static QByteArray hash(Algorithm algorithm, QByteArrayView bytes);
  // Two lower-case hexadecimal digits per byte, no separators.
  static QString toHex(const QByteArray& digest);

 private:
  void reset();
  Algorithm algorithm_;
  evp_md_ctx_st* context_ = nullptr;
};

}  // namespace korvale
