#include <gtest/gtest.h>

#include "platform/Digest.h"

using namespace korvale;

namespace {

struct Vector {
  Digest::Algorithm algorithm;
  const char* empty;
  const char* abc;
};

// The published test vectors (RFC 1321, FIPS 180-4 examples).
const Vector vectors[] = {
    {Digest::Algorithm::md5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
    {Digest::Algorithm::sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {Digest::Algorithm::sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {Digest::Algorithm::sha512,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a"
     "81a538327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
     "e2a9ac94fa54ca49f"},
};

}  // namespace

TEST(Digest, KnownVectorsWholeAndInPieces) {
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.abc);
    EXPECT_EQ(Digest::toHex(Digest::hash(v.algorithm, QByteArray())), QLatin1String(v.empty));
    EXPECT_EQ(Digest::toHex(Digest::hash(v.algorithm, QByteArrayLiteral("abc"))), QLatin1String(v.abc));
    EXPECT_EQ(Digest::hash(v.algorithm, {}).size(), Digest::length(v.algorithm));

    // Fed piece by piece, and used again after finish: the same answers.
    Digest digest(v.algorithm);
    digest.update(QByteArrayLiteral("a"));
    digest.update(QByteArray());
    digest.update(QByteArrayLiteral("bc"));
    EXPECT_EQ(Digest::toHex(digest.finish()), QLatin1String(v.abc));
    EXPECT_EQ(Digest::toHex(digest.finish()), QLatin1String(v.empty));
  }
}

TEST(Digest, MillionAsMatchesTheStandardsLongVector) {
  Digest digest(Digest::Algorithm::sha256);
  const QByteArray block(1000, 'a');
  for (int i = 0; i < 1000; ++i) digest.update(block);
  EXPECT_EQ(Digest::toHex(digest.finish()),
            QLatin1String("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}
