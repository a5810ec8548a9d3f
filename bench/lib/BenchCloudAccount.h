// The signed-in account a cloud bench lists or uploads with: its access token in the keyring (the
// bench runs inside tests/run-with-keyring) and its id in the defaults, as a sign-in leaves them;
// removed again when the bench ends.
#pragma once

#include <cstdio>

#include "cloud/KeychainManager.h"
#include "platform/UserDefaults.h"

namespace korvale::bench {

class BenchCloudAccount {
 public:
  BenchCloudAccount(CloudProvider provider, const QString& id) : provider_(provider), id_(id) {
    UserDefaults::standard().setString(KeychainManager::accountDefaultsKey(provider), id);
    signedIn_ =
        !KeychainManager::shared().save(QStringLiteral("bench-token"), QStringLiteral("access_token"), provider, id);
    if (!signedIn_) std::fprintf(stderr, "no keyring: run inside tests/run-with-keyring\n");
  }
  ~BenchCloudAccount() {
    if (signedIn_) KeychainManager::shared().remove(QStringLiteral("access_token"), provider_, id_);
  }
  BenchCloudAccount(const BenchCloudAccount&) = delete;
  BenchCloudAccount& operator=(const BenchCloudAccount&) = delete;

  bool signedIn() const { return signedIn_; }
  const QString& id() const { return id_; }

 private:
  CloudProvider provider_;
  QString id_;
  bool signedIn_ = false;
};

}  // namespace korvale::bench
