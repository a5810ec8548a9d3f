// A server for the tests of the remote tools that a real one cannot stand in for: its listings hold
// what no real server sends ("..", names with a slash), a test may act while a folder is listed,
// and its transfers copy between two local folders (a download from root + the server path; an
// upload is recorded, or fails when told to).
#pragma once

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <functional>
#include <mutex>

#include "files/seams/RemoteFileProvider.h"

namespace korvale::test {

class ScriptedServer : public RemoteFileProvider {
 public:
  explicit ScriptedServer(QString root) : root_(std::move(root)) {}
  QUuid connectionId() const override { return {}; }
  QString scheme() const override { return QStringLiteral("sftp"); }
  QString host() const override { return QStringLiteral("example.invalid"); }
  bool isConnected() const override { return true; }
  RemoteOutcome connect(const std::optional<QString>&) override { return std::nullopt; }
  void disconnect() override {}

  RemoteResult<QList<RemoteEntry>> listDirectory(const QString& path) override {
    if (onList) onList(path);
    std::lock_guard lock(mutex_);
    if (!listings.contains(path)) return RemoteFileProviderError::pathNotFound(path);
    return listings.value(path);
  }
  RemoteOutcome download(const QString& remotePath, const QString& localPath, const Progress&,
                         const std::atomic<bool>*) override {
    std::lock_guard lock(mutex_);
    downloads << remotePath;
    QFile::remove(localPath);
    if (!QFile::copy(root_ + remotePath, localPath)) return RemoteFileProviderError::pathNotFound(remotePath);
    return std::nullopt;
  }
  RemoteOutcome upload(const QString& localPath, const QString& remotePath, const Progress& progress,
                       const std::atomic<bool>*) override {
    if (onUpload) onUpload(remotePath);
    std::lock_guard lock(mutex_);
    uploads << localPath;
    if (progress) progress(1.0);
    if (failUploads) return RemoteFileProviderError::transferFailed(QStringLiteral("refused ") + remotePath);
    return std::nullopt;
  }
  RemoteOutcome remove(const QString&) override { return std::nullopt; }
  RemoteOutcome createDirectory(const QString& path) override {
    std::lock_guard lock(mutex_);
    folders << path;
    return std::nullopt;
  }
  RemoteOutcome rename(const QString&, const QString&) override { return std::nullopt; }
  RemoteOutcome move(const QString&, const QString&) override { return std::nullopt; }

  static RemoteEntry entry(const QString& folder, const QString& name, bool isDirectory = false) {
    RemoteEntry e;
    e.name = name;
    e.remotePath = remoteChildPath(folder, name);
    e.isDirectory = isDirectory;
    e.size = 3;
    e.dateModified = QDateTime::currentDateTimeUtc().addDays(-1);
    return e;
  }

  QMap<QString, QList<RemoteEntry>> listings;
  std::function<void(const QString&)> onList;    // called as a folder is listed, on the worker
  std::function<void(const QString&)> onUpload;  // called as a file is uploaded, on the worker
  QStringList downloads;
  QStringList uploads;
  QStringList folders;
  bool failUploads = false;

 private:
  QString root_;
  std::mutex mutex_;
};

}  // namespace korvale::test
