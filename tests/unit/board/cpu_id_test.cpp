/*
 * Checks that the ID is the first twenty characters of the first unbroken run of at least twenty
 * word characters in /proc/cpuinfo, and is empty without such a run or file. Each case writes its
 * text under a temporary board root before asking.
 */
#include "board/cpu_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/unit/support/temp_board_root.h"

namespace {

const std::string kArmCpuinfo =
    "processor\t: 0\n"
    "model name\t: ARMv7 Processor rev 5 (v7l)\n"
    "BogoMIPS\t: 48.00\n"
    "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm\n"
    "CPU implementer\t: 0x41\n"
    "CPU part\t: 0xc07\n"
    "\n"
    "Hardware\t: Generic DT based system\n"
    "Revision\t: 0000\n"
    "Serial\t\t: 12c00d8a0a4c28540c8e0000000000aa\n";

struct CpuInfoCase {
  const char* name;
  std::optional<std::string> cpuinfo;  // nullopt: no file
  std::string id;
};

// In the ARM text no run before the 32-character serial reaches twenty, so the serial's first
// twenty count. Underscores are word characters: the 24-character run from a_b_ to kxyz is cut
// after j_.
const CpuInfoCase kCases[] = {
    {"armBoardSerial", kArmCpuinfo, "12c00d8a0a4c28540c8e"},
    {"nineteenCharactersAreNotEnough", "Serial : 12c00d8a0a4c28540c8\n", ""},
    {"firstRunOfTwentyWins", "a_b_c_d_e_f_g_h_i_j_kxyz 0123456789abcdefghij\n", "a_b_c_d_e_f_g_h_i_j_"},
    {"wordsSplitByPunctuationDoNotJoin", "0123456789-0123456789.0123456789\n", ""},
    {"emptyFile", "", ""},
    {"noFile", std::nullopt, ""},
};

class GetCpuIDTest : public testing::TestWithParam<CpuInfoCase> {
 protected:
  testsupport::TempBoardRoot root;
};

TEST_P(GetCpuIDTest, FindsTheFirstTwentyWordCharacters) {
  if (GetParam().cpuinfo) root.Write("/proc/cpuinfo", *GetParam().cpuinfo);
  EXPECT_EQ(board::GetCpuID(), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(CpuInfos, GetCpuIDTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
