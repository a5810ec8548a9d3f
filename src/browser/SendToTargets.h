// Where Send To can copy to: the writable drives a user plugs in or mounts by hand. On this platform
// those are mounted under /media, /run/media (by the desktop, per user) or /mnt; the system's own
// file systems, the home folders and the read-only media are never offered.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace korvale {

struct MountedVolume {
  QString path;  // the mount point
  bool readOnly = false;
  bool ready = true;  // its values could be read

  // The volume's name as the menu shows it: the last component of its mount point.
  QString name() const;
};

class SendToTargets {
 public:
  // The volumes mounted now; nothing when the list cannot be read.
  static std::optional<std::vector<MountedVolume>> mountedVolumes();
  // The volumes Send To offers, sorted by name as plain text (upper case before lower case).
  static std::vector<MountedVolume> targets(const std::vector<MountedVolume>& volumes);
};

}  // namespace korvale
