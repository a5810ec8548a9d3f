#include "support/DelayedWrites.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QUuid>
#include <optional>
#include <vector>

namespace korvale::test::DelayedWrites {

namespace {

// The extents' flags, or nothing when the file cannot be asked.
std::optional<std::vector<quint32>> extentFlags(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  constexpr int kExtents = 64;
  std::vector<char> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent), 0);
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  map->fm_start = 0;
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = 0;  // FIEMAP_FLAG_SYNC would write the file out first
  map->fm_extent_count = kExtents;
  const int result = ::ioctl(fd, FS_IOC_FIEMAP, map);
  ::close(fd);
  if (result != 0) return std::nullopt;
  std::vector<quint32> flags;
  for (quint32 i = 0; i < map->fm_mapped_extents; ++i) flags.push_back(map->fm_extents[i].fe_flags);
  return flags;
}

}  // namespace

bool supported(const QString& folder) {
  const QString probe = folder + QStringLiteral("/.delayed-writes-") + QUuid::createUuid().toString(QUuid::Id128);
  QFile file(probe);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  file.write(QByteArray(64 * 1024, 'x'));
  file.close();
  const bool delayed = allPending(probe);
  QFile::remove(probe);
  return delayed;
}

Witness::Witness(const QString& folder)
    : path_(folder + QStringLiteral("/.delayed-writes-witness-") + QUuid::createUuid().toString(QUuid::Id128)) {
  QFile file(path_);
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.write(QByteArray(64 * 1024, 'w'));
}

Witness::~Witness() {
  QFile::remove(path_);
}

bool Witness::stillPending() const {
  return allPending(path_);
}

bool allPending(const QString& path) {
  const auto flags = extentFlags(path);
  if (!flags || flags->empty()) return false;
  for (const quint32 extent : *flags)
    if (!(extent & FIEMAP_EXTENT_DELALLOC)) return false;
  return true;
}

}  // namespace korvale::test::DelayedWrites
