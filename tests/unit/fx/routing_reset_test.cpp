#include "fx/routing_reset.h"

#include "../support/log_capture.h"
#include "data/param_tables.h"
#include "data/store.h"
#include "fx_fixture.h"

namespace {

using RoutingResetTest = FxTest;

constexpr int kRouting = 272 * 65536;

// One UI command per recalled row, then the sync; one DSP command per
// recalled row; the sync echoed to apps. A second reset sends the same.
TEST_F(RoutingResetTest, ResetSendsEveryRowAndTheSync) {
  data::DataKVMap["/_routing/_localOut/out1"] = "ch5";
  data::DataKVMap["/_routing/_input/st1L"] = "in3";
  data::DataKVMap["/_routing/_preset/reset"] = "x";
  data::DataKVMap["/_routing/_preset/sync"] = "y";
  std::vector<std::pair<int, double>> firstDsp;
  for (int run = 0; run < 2; ++run) {
    fx::ResetRouting();
    const auto ui = uiCmds.Take();
    const auto cmds = pairs(dsp.Take());
    ASSERT_EQ(ui.size(), 49u);
    ASSERT_EQ(cmds.size(), 48u);
    size_t row = 2;  // the two preset rows send nothing
    for (size_t i = 0; i < 48; ++i, ++row) {
      const auto& r = data::CommandRoutingPara[row];
      EXPECT_EQ(ui[i].Client, "dm");
      EXPECT_EQ(ui[i].Module, "routing");
      EXPECT_EQ(ui[i].Submodule, r.sub);
      EXPECT_EQ(ui[i].Para, r.para);
      EXPECT_EQ(ui[i].Value, r.init);
      EXPECT_EQ(cmds[i].first, kRouting + std::stoi(r.dspPara)) << r.para;
      EXPECT_EQ(cmds[i].second, data::RouteValue.at(r.init)) << r.para;
    }
    EXPECT_EQ(ui[48].Module + "/" + ui[48].Submodule + "/" + ui[48].Para + "=" + ui[48].Value, "routing/preset/sync=");
    EXPECT_EQ(cmds[0], std::make_pair(17825792, 21.0));   // out1 <- bus1
    EXPECT_EQ(cmds[12], std::make_pair(17825804, 1.0));   // exOut1 <- ch1
    EXPECT_EQ(cmds[28], std::make_pair(17825856, 1.0));   // input ch1 <- in1
    EXPECT_EQ(cmds[44], std::make_pair(17825872, 17.0));  // st1L <- spdifL
    if (run == 1) {
      EXPECT_EQ(cmds, firstDsp);
    }
    firstDsp = cmds;

    const std::vector<std::pair<std::string, std::string>> echo{
        {"/dm/app1/command/_routing/_preset/sync", R"({"Value":""})"}};
    EXPECT_EQ(publishedToApp1(), echo);
    EXPECT_EQ(data::DataKVMap.at("/_routing/_localOut/out1"), "bus1");
    EXPECT_EQ(data::DataKVMap.at("/_routing/_input/st1L"), "spdifL");
    EXPECT_EQ(data::DataKVMap.at("/_routing/_preset/reset"), "");
    EXPECT_EQ(data::DataKVMap.at("/_routing/_preset/sync"), "");
  }
}

// A row the DSP cannot be told about ends the reset there: earlier rows are
// reset, that row is stored and announced, later rows keep their values, and
// no sync goes out.
TEST_F(RoutingResetTest, FailedLookupStopsBeforeTheSync) {
  struct Case {
    const char* what;
    void (*breakTables)();
    const char* stopKey;
    size_t uiCommands, dspCommands;
    const char* logged;
  };
  const Case cases[] = {
      {"no DSP parameter for exOut1", [] { data::DataDspPara.erase("/_routing/_exOut/exOut1"); },
       "/_routing/_exOut/exOut1", 13, 12, "DataDspPara key not found: /_routing/_exOut/exOut1"},
      {"masterL is no source", [] { data::RouteValue.erase("masterL"); }, "/_routing/_localOut/out7", 7, 6,
       "RouteValue key not found: masterL"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.breakTables();
    data::DataKVMap[c.stopKey] = "ch9";
    data::DataKVMap["/_routing/_localOut/out1"] = "ch5";
    data::DataKVMap["/_routing/_input/ch16"] = "in2";
    testsupport::LogCapture warn(logger::WarningLogger);
    fx::ResetRouting();
    EXPECT_EQ(uiCmds.Take().size(), c.uiCommands) << c.what;
    EXPECT_EQ(dsp.Take().size(), c.dspCommands) << c.what;
    EXPECT_TRUE(publishedToApp1().empty()) << c.what;
    EXPECT_NE(warn.Text().find(c.logged), std::string::npos) << c.what;
    EXPECT_EQ(data::DataKVMap.at("/_routing/_localOut/out1"), "bus1") << c.what;
    EXPECT_NE(data::DataKVMap.at(c.stopKey), "ch9") << c.what;
    EXPECT_EQ(data::DataKVMap.at("/_routing/_input/ch16"), "in2") << c.what;
  }
}

}  // namespace
