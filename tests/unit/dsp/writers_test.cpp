/*
 * Checks the link set-up and the functions that turn one record into one frame on a pipe. Setup
 * decides for the whole process whether the link is enabled, so each test runs it again on a fresh
 * temporary root, either directly or through DspPipes. That fixture keeps a descriptor open on
 * each pipe, so the tests can write and then read back the bytes on the same thread. Records that
 * cannot be sent must leave no bytes behind.
 */
#include "dsp/writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "data/dsp_module_map.h"
#include "tests/unit/dsp/pipe_fixture.h"

namespace {

using testsupport::DspPipes;

dsp::DspModule link(bool enabled) {
  dsp::DspModule m;
  m.IsBoardEnable = enabled;
  return m;
}

TEST(DspLinkSetup, MakesTheSevenPipesReadableByThePeers) {
  testsupport::TempBoardRoot root;
  std::filesystem::create_directories(root.Path("/data/local/tmp/Pipe"));
  // A regular file in the pipe's place would swallow the frames, so Setup has to replace it with a
  // FIFO.
  root.Write(dsp::dspCmdPipe, "stale regular file from an earlier run");
  dsp::Setup(link(true));
  for (const char* pipe : dsp::kAllPipes) {
    struct stat st {};
    ASSERT_EQ(::stat(root.Path(pipe).c_str(), &st), 0) << pipe;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << pipe;
    // The process umask cuts the mode given to mkfifo, for example 0666 to 0644 under a umask of
    // 022, so the exact bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0666u) << pipe;
  }
  EXPECT_EQ(data::DspModuleNumber("/_masterlr"), 255);
}

TEST(DspLinkSetup, DisabledLinkMakesNoPipeButFillsTheModuleTable) {
  testsupport::TempBoardRoot root;
  std::filesystem::create_directories(root.Path("/data/local/tmp/Pipe"));
  dsp::Setup(link(false));
  EXPECT_TRUE(std::filesystem::is_empty(root.Path("/data/local/tmp/Pipe")));
  EXPECT_EQ(data::DspModuleNumber("/_dspsys"), 274);
}

TEST(DspWriters, EachRecordIsOneFrameOnItsPipe) {
  DspPipes pipes;
  dsp::DspCmdWrite({16713004, -100});
  dsp::DspCmdWrite({65538, 0.5});
  // The payloads have 29 and 25 bytes, hence 001D and 0019, and the frames follow each other with
  // nothing between them.
  EXPECT_EQ(pipes.Take(dsp::dspCmdPipe), R"(|001D{"Par":16713004,"Value":-100}|0019{"Par":65538,"Value":0.5})");

  dsp::UiDataChangeWrite({"/cb", "/_ch1/_input/mute", "/_ch1", "/_input", "/mute", "1", 0});
  EXPECT_EQ(pipes.Take(dsp::uiDataChangePipe),
            R"(|0078{"Client":"/cb","Uikey":"/_ch1/_input/mute","Module":"/_ch1","Submodule":"/_input",)"
            R"("Para":"/mute","Value":"1","Ghost":0})");

  dsp::UiCommandWrite({"dm", "system", "ui", "msg", "hi"});
  EXPECT_EQ(pipes.Take(dsp::uiCommandPipe),
            R"(|004C{"Client":"dm","Module":"system","Submodule":"ui","Para":"msg","Value":"hi"})");

  dsp::UiResponseWrite({"r7", "{}"});
  EXPECT_EQ(pipes.Take(dsp::uiResponsePipe), R"(|0022{"ResponseID":"r7","Payload":"{}"})");
  for (const char* other : {dsp::dspMeterPipe, dsp::uiPutDataPipe, dsp::uiPutCommandPipe})
    EXPECT_EQ(pipes.Take(other), "") << other;
}

TEST(DspWriters, NegativeParNeitherWritesNorOpens) {
  DspPipes pipes;
  // Without the pipe an open would create a file in its place.
  std::filesystem::remove(pipes.Root().Path(dsp::dspCmdPipe));
  dsp::DspCmdWrite({-1, 3});
  EXPECT_FALSE(std::filesystem::exists(pipes.Root().Path(dsp::dspCmdPipe)));
}

TEST(DspWriters, DisabledLinkDropsEveryRecord) {
  // With the link disabled the fixture opens no pipes, so Take cannot be used; the missing
  // directory shows that nothing was written.
  DspPipes pipes(false);
  dsp::DspCmdWrite({1, 1});
  dsp::UiDataChangeWrite({});
  dsp::UiCommandWrite({});
  dsp::UiResponseWrite({});
  EXPECT_FALSE(std::filesystem::exists(pipes.Root().Path("/data/local/tmp/Pipe")));
}

TEST(DspWriters, NonFiniteValueIsNotWritten) {
  DspPipes pipes;
  dsp::DspCmdWrite({1, std::numeric_limits<double>::infinity()});
  EXPECT_EQ(pipes.Take(dsp::dspCmdPipe), "");
}

TEST(DspWriters, ResponseTooLongForTheLengthFieldIsDroppedWhole) {
  DspPipes pipes;
  dsp::UiResponseWrite({"r1", std::string(200000, 'x')});
  // The JSON around the text takes 32 bytes, and 32 + 65503 = 65535, the largest length four hex
  // digits can hold.
  dsp::UiResponseWrite({"r2", std::string(65503, 'y')});  // a payload of 65535 bytes fits
  const std::string got = pipes.Take(dsp::uiResponsePipe);
  // Exactly one frame: neither the header nor a part of the r1 response got into the pipe.
  ASSERT_EQ(got.size(), 5u + 65535u);
  EXPECT_EQ(got.substr(0, 5), "|FFFF");
  EXPECT_NE(got.find(R"("ResponseID":"r2")"), std::string::npos);
}

TEST(DspWriters, TheFramesOfOneChangeGoInWholeWritesOfAtMostTheAtomicSize) {
  DspPipes pipes;
  const std::string path = pipes.Root().Path(dsp::uiDataChangePipe);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  // Shrinks the pipe from the 1 MiB the fixture asked for. The call returns the size really set,
  // and the sums below rely on 4096.
  ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);

  std::vector<dsp::UiDataChangeCmd> cmds;
  // Two-digit channels: every frame has the same size.
  for (int ch = 10; ch < 50; ++ch)
    cmds.push_back({"/app1", "/_ch1/_output/fader", "/_ch" + std::to_string(ch), "/_output", "/fader", "-3.0", 0});
  dsp::UiDataChangeWrite(cmds[0]);
  // Measures a frame by writing one, which also leaves the pipe empty again. Here it is 135 bytes.
  const size_t frameSize = pipes.Take(dsp::uiDataChangePipe).size();
  ASSERT_GT(frameSize, 100u);

  // A pipe with room for two frames takes none of four: they go whole or wait.
  const std::string fill(4096 - 2 * frameSize - 10, 'f');
  ASSERT_EQ(::write(filler, fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
  // The filler leaves 2 * 135 + 10 = 280 bytes free and four frames need 540, so the single write
  // fails as a whole and the count is 0.
  EXPECT_EQ(dsp::TryUiDataChangeWrite(std::span(cmds).first(4)), 0u);
  // Only the filler comes out, so no piece of a frame went in; reading it also empties the pipe
  // for the next step.
  EXPECT_EQ(pipes.Take(dsp::uiDataChangePipe), fill);

  // Forty frames are more than one atomic write: an empty pipe takes the first
  // write's worth, the rest wait, and what went in is whole frames in order.
  const size_t taken = dsp::TryUiDataChangeWrite(cmds);
  // With 4096 for PIPE_BUF and frames of 135 bytes this is 30, leaving ten of the forty for the
  // caller to send later.
  EXPECT_EQ(taken, PIPE_BUF / frameSize);
  const std::string got = pipes.Take(dsp::uiDataChangePipe);
  std::string expected;
  for (size_t i = 0; i < taken; ++i) {
    // Writes the same records singly to get the expected bytes, taking each frame out at once so
    // the small pipe never fills and makes the writer wait.
    dsp::UiDataChangeWrite(cmds[i]);
    expected += pipes.Take(dsp::uiDataChangePipe);
  }
  EXPECT_EQ(got, expected);
  ::close(filler);
  ::close(reader);
}

}  // namespace
