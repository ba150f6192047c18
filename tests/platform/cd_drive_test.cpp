// The CD-ROM drive over the system's interface: what is not a drive opens as
// none, and frames become the drive's minute, second and frame addresses
// (worked by hand: the addresses count the two seconds, 150 frames, before
// the first track).
#include "platform/cd_drive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(CdDrive, WhatIsNotADriveOpensAsNone) {
  char folder[] = "/tmp/runner-cd-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/disc.iso";
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a drive", f);
  std::fclose(f);
  for (const std::string& path : {file, std::string(folder), std::string(folder) + "/missing", std::string("/dev/null"),
                                   std::string()}) {
    EXPECT_EQ(CdDrive_Open(path.c_str()), nullptr) << path;
  }
  EXPECT_EQ(CdDrive_Open(nullptr), nullptr);
  std::remove(file.c_str());
  rmdir(folder);
}

TEST(CdDrive, FramesBecomeMinuteSecondFrameAddresses) {
  const struct {
    int32_t frame;
    int minute, second, frameOf;
  } cases[] = {
      {0, 0, 2, 0},
      {74, 0, 2, 74},
      {75, 0, 3, 0},
      {4350, 1, 0, 0},           // 4500 frames: one minute
      {13500, 3, 2, 0},          // 180 seconds after the first track's start
      {60 * 75 * 72 - 151, 71, 59, 74},
      {-40, 0, 2, 0},            // before the disc: its start
      {2000000000, 99, 59, 74},  // past what an address holds: its last
  };
  for (const auto& c : cases) {
    const CdMsf msf = CdDrive_Msf(c.frame);
    EXPECT_EQ(msf.minute, c.minute) << c.frame;
    EXPECT_EQ(msf.second, c.second) << c.frame;
    EXPECT_EQ(msf.frame, c.frameOf) << c.frame;
  }
}

}  // namespace
