#include <gtest/gtest.h>

#include <QStringList>

#include "browser/SendToTargets.h"

using namespace korvale;

namespace {

TEST(SendToTargets, OffersOnlyWritableDrivesMountedWhereExternalDrivesGo) {
  const std::vector<MountedVolume> mounted{
      {"/", false, true},      // the system
      {"/home", false, true},  // the home folders
      {"/boot/efi", false, true},
      {"/run/user/1000", false, true},     // a user's runtime folder
      {"/media/ann/Backup", false, true},  // a USB drive the desktop mounted
      {"/media/ann/DVD", true, true},      // read-only media
      {"/run/media/bob/zip stick", false, true},
      {"/mnt/Archive", false, true},   // mounted by hand
      {"/mnt/gone", false, false},     // values cannot be read
      {"/media/", false, true},        // the folder itself, not a drive in it
      {"/mediaextra/x", false, true},  // only a prefix of the name
      {"/media/ann/about", false, true},
  };
  QStringList offered;
  for (const MountedVolume& volume : SendToTargets::targets(mounted)) offered << volume.name();
  // Plain text order: upper case before lower case.
  EXPECT_EQ(offered, (QStringList{"Archive", "Backup", "about", "zip stick"}));
}

TEST(SendToTargets, ReadsTheMountedVolumes) {
  const auto volumes = SendToTargets::mountedVolumes();
  ASSERT_TRUE(volumes.has_value());
  bool root = false;
  for (const MountedVolume& volume : *volumes) root = root || volume.path == "/";
  EXPECT_TRUE(root);
}

}  // namespace
