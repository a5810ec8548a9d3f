#include "support/FrozenDisk.h"

#include <QDir>
#include <QProcess>
#include <chrono>

namespace korvale::test {

namespace {

// Runs a system tool to its end; its output when it fails, else empty.
QString runDiskTool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(program, arguments);
  if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
    return program + QStringLiteral(": ") + QString::fromUtf8(tool.readAll()) + tool.errorString();
  return {};
}

}  // namespace

FrozenDisk::FrozenDisk(const QString& at) : image_(QStringLiteral("/tmp/korvale-frozen-disk-XXXXXX")), path_(at) {
  QDir().mkpath(at);
  const QString image = image_.path() + QStringLiteral("/disk.img");
  error_ = runDiskTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), image});
  if (error_.isEmpty()) error_ = runDiskTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), image});
  if (error_.isEmpty())
    error_ = runDiskTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, at});
  mounted_ = error_.isEmpty();
  if (!mounted_)
    error_ = QStringLiteral("a small ext4 disk could not be mounted (needs root and loop devices): ") + error_;
}

FrozenDisk::~FrozenDisk() {
  thaw();
  if (mounted_) runDiskTool(QStringLiteral("umount"), {path_});
}

void FrozenDisk::freeze(int thawAfterMs) {
  if (!mounted_ || frozen_) return;
  if (const QString failed = runDiskTool(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), path_});
      !failed.isEmpty()) {
    error_ = failed;
    return;
  }
  frozen_ = true;
  watchdog_ = std::thread([this, thawAfterMs] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(thawAfterMs);
    while (frozen_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (frozen_.exchange(false)) runDiskTool(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path_});
  });
}

void FrozenDisk::thaw() {
  if (frozen_.exchange(false)) runDiskTool(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path_});
  if (watchdog_.joinable()) watchdog_.join();
}

}  // namespace korvale::test
