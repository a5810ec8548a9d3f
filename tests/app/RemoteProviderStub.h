// A connected server provider that holds nothing: for panes that only need to show a server location.
#pragma once

#include "files/seams/RemoteFileProvider.h"

namespace korvale::test {

class RemoteProviderStub : public RemoteFileProvider {
 public:
  QUuid connectionId() const override { return id; }
  QString scheme() const override { return QStringLiteral("sftp"); }
  QString host() const override { return QStringLiteral("stub.example"); }
  bool isConnected() const override { return !refusal; }
  RemoteOutcome connect(const std::optional<QString>&) override { return refusal; }
  void disconnect() override {}
  RemoteResult<QList<RemoteEntry>> listDirectory(const QString&) override { return QList<RemoteEntry>{}; }
  RemoteOutcome download(const QString&, const QString&, const Progress&, const std::atomic<bool>*) override {
    return RemoteFileProviderError::unsupportedOperation();
  }
  RemoteOutcome upload(const QString&, const QString&, const Progress&, const std::atomic<bool>*) override {
    return RemoteFileProviderError::unsupportedOperation();
  }
  RemoteOutcome remove(const QString&) override { return RemoteFileProviderError::unsupportedOperation(); }
  RemoteOutcome createDirectory(const QString&) override { return RemoteFileProviderError::unsupportedOperation(); }
  RemoteOutcome rename(const QString&, const QString&) override {
    return RemoteFileProviderError::unsupportedOperation();
  }
  RemoteOutcome move(const QString&, const QString&) override {
    return RemoteFileProviderError::unsupportedOperation();
  }

  QUuid id = QUuid::createUuid();
  // What connect() answers: nothing (it connects), or the server's refusal.
  RemoteOutcome refusal;
};

}  // namespace korvale::test
