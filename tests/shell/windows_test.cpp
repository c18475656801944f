// The cross-built Windows shell: a GUI program that carries the sidecar image byte for byte.
#include <gtest/gtest.h>

#include "tests/temp_folder.h"

namespace vasp {

#ifdef VASP_WINDOWS
TEST(windowsShell, isAGuiProgramCarryingTheSidecarImage) {
  std::string exe = readFile(VASP_WINDOWS "/vasp.exe");
  std::string image = readFile(VASP_WINDOWS "/stub/quorbel.exe");
  ASSERT_GT(image.size(), 1000u);
  ASSERT_TRUE(exe.starts_with("MZ"));
  // The PE header: its offset at 0x3c, the subsystem 68 bytes into the optional header (2: GUI).
  uint32_t pe = uint8_t(exe[0x3c]) | uint8_t(exe[0x3d]) << 8;
  ASSERT_EQ(exe.substr(pe, 4), std::string("PE\0\0", 4));
  EXPECT_EQ(uint8_t(exe[pe + 24 + 68]), 2);
  auto at = exe.find(image);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(exe.find(image, at + 1), std::string::npos);
}
#endif

}  // namespace vasp
