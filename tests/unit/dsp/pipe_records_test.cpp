// Numbers, records and frames exactly as the DSP process and the UI
// application read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "dsp/frame.h"
#include "dsp/json_number.h"
#include "dsp/records_json.h"

namespace {

struct NumberCase {
  double value;
  const char* text;
};

class JsonNumberTest : public testing::TestWithParam<NumberCase> {};

// Compares the text as well as the value read back: -0.0 equals 0 as a double, so only the text
// shows that the sign was kept.
TEST_P(JsonNumberTest, ShortestRoundTripForm) {
  const auto& c = GetParam();
  auto text = dsp::FormatJsonNumber(c.value);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, c.text);
  EXPECT_EQ(std::strtod(text->c_str(), nullptr), c.value) << "must read back to the same double";
}

// The cases sit on both sides of each switch of notation: 1e-6 is written out but 1e-7 takes an
// exponent, and 1e20 is written out but 1e21 is not. The last literal, 2^53 + 1, has no double of
// its own and is already rounded to ...992 before formatting.
INSTANTIATE_TEST_SUITE_P(
    Values, JsonNumberTest,
    testing::Values(NumberCase{-100, "-100"}, NumberCase{0.5, "0.5"}, NumberCase{0, "0"}, NumberCase{-0.0, "-0"},
                    NumberCase{1, "1"}, NumberCase{-76, "-76"}, NumberCase{123456789.125, "123456789.125"},
                    NumberCase{0.1, "0.1"}, NumberCase{1.0 / 3, "0.3333333333333333"}, NumberCase{-10.5, "-10.5"},
                    NumberCase{1e-6, "0.000001"}, NumberCase{1e-7, "1e-7"}, NumberCase{-1.5e-7, "-1.5e-7"},
                    NumberCase{1.234e-10, "1.234e-10"}, NumberCase{1e20, "100000000000000000000"},
                    NumberCase{1e21, "1e+21"}, NumberCase{-1e21, "-1e+21"}, NumberCase{1.5e300, "1.5e+300"},
                    NumberCase{5e-324, "5e-324"}, NumberCase{16713004, "16713004"},
                    NumberCase{2147483647.0, "2147483647"}, NumberCase{9007199254740993.0, "9007199254740992"}));

// JSON has no literal for NaN or the infinities, so the formatter returns an empty optional and
// callers must check it before use.
TEST(JsonNumber, NoFormForNonFiniteValues) {
  EXPECT_FALSE(dsp::FormatJsonNumber(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(dsp::FormatJsonNumber(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(dsp::FormatJsonNumber(-std::numeric_limits<double>::infinity()));
}

// A frame is a bar, the payload length in hex, then the payload. The first payload has 29 bytes,
// which is 001D; the second has 25, which is 0019.
TEST(PipeFrame, DspCommandFramesExactly) {
  const std::string payload = *dsp::EncodeJson(dsp::DspCmd{16713004, -100});
  EXPECT_EQ(payload, R"({"Par":16713004,"Value":-100})");
  EXPECT_EQ(payload.size(), 29u);
  EXPECT_EQ(*dsp::BuildFrame(payload), "|001D" + payload);

  const std::string half = *dsp::EncodeJson(dsp::DspCmd{65538, 0.5});
  EXPECT_EQ(dsp::BuildFrame(half)->substr(0, 5), "|0019");
}

// An empty payload still makes a frame, and shorter lengths are padded with zeros: 171 bytes give
// 00AB. FFFF, or 65535 bytes, is the longest that fits.
TEST(PipeFrame, LengthIsFourUpperCaseHexDigits) {
  EXPECT_EQ(*dsp::BuildFrame(""), "|0000");
  EXPECT_EQ(dsp::BuildFrame(std::string(0xAB, 'x'))->substr(0, 5), "|00AB");
  EXPECT_EQ(dsp::BuildFrame(std::string(4096, 'x'))->substr(0, 5), "|1000");
  EXPECT_EQ(dsp::BuildFrame(std::string(0xFFFF, 'x'))->substr(0, 5), "|FFFF");
}

TEST(PipeFrame, PayloadTooLongForTheLengthFieldIsRefused) {
  // 65536 would need a fifth digit.
  EXPECT_FALSE(dsp::BuildFrame(std::string(0x10000, 'x')).has_value());
}

// Compares whole texts, so a reordered member or an added space fails here even though the JSON
// would mean the same.
TEST(PipeRecords, MembersInDeclaredOrder) {
  EXPECT_EQ(dsp::EncodeJson(dsp::UiDataChangeCmd{"/cb", "/_ch1/_input/mute", "/_ch1", "/_input", "/mute", "1", 1}),
            R"({"Client":"/cb","Uikey":"/_ch1/_input/mute","Module":"/_ch1","Submodule":"/_input",)"
            R"("Para":"/mute","Value":"1","Ghost":1})");
  EXPECT_EQ(dsp::EncodeJson(dsp::UiCommandCmd{"dm", "system", "ui", "msg", "No USB drive mounted"}),
            R"({"Client":"dm","Module":"system","Submodule":"ui","Para":"msg","Value":"No USB drive mounted"})");
  // The payload is itself JSON but travels as a string, so its quotes are escaped and the peer has
  // to parse twice.
  EXPECT_EQ(dsp::EncodeJson(dsp::UiResponse{"r7", R"({"a":1})"}), R"({"ResponseID":"r7","Payload":"{\"a\":1}"})");
}

TEST(PipeRecords, TextsAreEscaped) {
  EXPECT_EQ(dsp::JsonString("a\"b\\c\nd\te\x01"), R"("a\"b\\c\nd\te\u0001")");
  EXPECT_EQ(dsp::JsonString("Gr\xc3\xbc\xc3\x9f"), "\"Gr\xc3\xbc\xc3\x9f\"");
  // Broken UTF-8 must not make the record unreadable for the peer.
  EXPECT_EQ(dsp::JsonString("a\xff"), "\"a\xef\xbf\xbd\"");
}

TEST(PipeRecords, NonFiniteDspValueHasNoPayload) {
  EXPECT_FALSE(dsp::EncodeJson(dsp::DspCmd{1, std::nan("")}).has_value());
}

}  // namespace
