/*
 * Drives the recorder from start to finished WAV file on a temporary board root, and checks the
 * header and file name helpers on their own. A recorder test opens a recording under the mixer
 * state lock, feeds blocks whose 4-byte frames carry a running counter, stops, and flushes the
 * writer before it reads the files back. A lost, repeated or reordered block therefore shows up as
 * a frame with the wrong number. Two tests stall the writer or the stop with the help of a second
 * thread, and read the log to learn that the recorder is waiting.
 */
#include "media/recorder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../support/log_capture.h"
#include "../support/queue_drain.h"
#include "../support/temp_board_root.h"
#include "data/state_lock.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "media/led.h"
#include "media/record_file.h"
#include "media/wav_header.h"
#include "mqtt/publish.h"

namespace {

using testsupport::Drain;
constexpr uint32_t kFramesPerBlock = media::kRecBlockSize / 4;
// Blocks that fill one half of the write buffer; tests use it to place a stop or a stall exactly
// on a half boundary.
constexpr int kHalfBlocks = media::kWriteHalfSize / media::kRecBlockSize;

// Polls condition until it holds or a generous deadline passes; false then.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start depends on this table naming the drive: RefusedStartLeavesEverythingIdle replaces
    // the line and gets a refusal although the directory still exists.
    root.Write("/proc/self/mounts", "/dev/sda1 /mnt/usbhost1 vfat rw 0 0\n");
    root.Write("/mnt/usbhost1/.keep", "");
    root.Write("/data/local/tmp/Pipe/.keep", "");
    root.WriteProgram("sync", "exit 0");
    media::RecordServiceInit();
  }
  void TearDown() override {
    ::unsetenv(media::kSplitSizeTestEnv);
    drain();
  }
  // Both queues outlive the fixture, so messages left in them would turn up in a later test.
  static void drain() {
    Drain(dsp::ChanWriteUiCmd);
    Drain(mqtt::ChanPublish);
  }
  static msg::UiEventParsed ev(const std::string& para) {
    return {"/client", "/app1", "/command", "/_recorder", "/_transport", para, false, {"", ""}};
  }
  static void start() {
    data::MixerStateGuard guard(data::MixerStateMutex);
    media::RecordStart(ev("/rec"));
    drain();
  }
  // The guard's scope ends before the flush, so the mixer state is not locked while the writer
  // catches up. The flush must come before any look at the files, as queued halves may still be
  // unwritten until then.
  static void stop() {
    {
      data::MixerStateGuard guard(data::MixerStateMutex);
      media::RecordStop(ev("/stopRec"));
    }
    media::RecordWriterFlush();
    drain();
  }
  // The caller owns next, so several feeds continue one count: feed(3) and then feed(1) number
  // four blocks without a gap.
  static void feed(uint32_t blocks, uint32_t& next, std::atomic<uint32_t>* progress = nullptr) {
    std::vector<uint8_t> block(media::kRecBlockSize);
    for (uint32_t b = 0; b < blocks; ++b) {
      for (uint32_t i = 0; i < kFramesPerBlock; ++i) {
        const uint32_t counter = next++;
        std::memcpy(&block[i * 4], &counter, 4);
      }
      media::RecordDataReceived(block.data());
      // Counted after the call returns, so a block held up inside RecordDataReceived is not
      // included.
      if (progress) ++*progress;
    }
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root.Path("/mnt/usbhost1")))
      if (e.path().extension() == ".wav") out.push_back(e.path().filename());
    // Directory order is unspecified. Sorted, names from the same second come in recording order,
    // since '.' sorts before '_': "rec_x.wav", then "rec_x_1.wav".
    std::sort(out.begin(), out.end());
    return out;
  }
  // The file's data size from its header; its frames must count on from first.
  uint32_t checkFile(const std::string& name, uint32_t first) {
    const std::string bytes = root.Read("/mnt/usbhost1/" + name);
    EXPECT_GE(bytes.size(), 44u);
    // The expected header is built from the real file length, so a size field left over from
    // opening the file or from an earlier write fails the comparison.
    const auto header = media::EncodeWavHeader(media::InitWavHeader(bytes.size() - 44));
    EXPECT_EQ(bytes.substr(0, 44), std::string(header.begin(), header.end())) << name;
    const uint32_t frames = (bytes.size() - 44) / 4;
    for (uint32_t i = 0; i < frames; ++i) {
      uint32_t counter;
      std::memcpy(&counter, bytes.data() + 44 + i * 4, 4);
      if (counter != first + i) {
        ADD_FAILURE() << name << " frame " << i << " holds " << counter;
        // One lost block shifts all later frames; stopping here reports the first bad one instead
        // of thousands.
        break;
      }
    }
    return frames;
  }

  testsupport::TempBoardRoot root;
};

TEST(WavHeader, SizesAndLayout) {
  const auto bytes = media::EncodeWavHeader(media::InitWavHeader(8192000));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.substr(0, 4), "RIFF");
  EXPECT_EQ(text.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(text.substr(36, 4), "data");
  uint32_t chunk, data;
  // The RIFF size leaves out its own 8 leading bytes of the 44-byte header, hence 8192000 + 36 =
  // 8192036.
  std::memcpy(&chunk, &bytes[4], 4);
  std::memcpy(&data, &bytes[40], 4);
  EXPECT_EQ(chunk, 8192036u);
  EXPECT_EQ(data, 8192000u);
  // Never wraps past 32 bits.
  EXPECT_EQ(media::InitWavHeader(uint64_t{5} << 30).ChunkSize, 0xFFFFFFFFu);
}

TEST(RecordFileName, LocalTimeFromTheOffset) {
  const std::time_t t = 1761833730;  // 2025-10-30 14:15:30 UTC
  EXPECT_EQ(media::RecordFileName(t, 0), "/mnt/usbhost1/rec_2025-1030-141530.wav");
  EXPECT_EQ(media::RecordFileName(t, 3600000), "/mnt/usbhost1/rec_2025-1030-151530.wav");
  // 15 hours back from 14:15:30 crosses midnight, so the day changes too: the 29th at 23:15:30.
  EXPECT_EQ(media::RecordFileName(t, -15 * 3600000LL), "/mnt/usbhost1/rec_2025-1029-231530.wav");
  // An offset beyond a day names the file in UTC instead of overflowing.
  for (int64_t nonsense : {INT64_MAX, INT64_MIN, int64_t{25} * 3600000, int64_t{1} << 40})
    EXPECT_EQ(media::RecordFileName(t, nonsense), "/mnt/usbhost1/rec_2025-1030-141530.wav") << nonsense;
  // Past January 2038, also on the 32-bit board.
  EXPECT_EQ(media::RecordFileName(std::time_t{2209086246}, 3600000), "/mnt/usbhost1/rec_2040-0102-040406.wav");
}

// The writer is stuck on the stick: the reader waits for a free half instead
// of overwriting one in flight, and every block still lands in order.
TEST_F(RecorderTest, AHalfInFlightIsNeverReused) {
  testsupport::LogCapture warnings(logger::WarningLogger);
  start();
  std::promise<void> stick;
  // Occupies the writer until the promise is set, so halves queued behind this task stay in
  // flight.
  media::RecordWriterPost([gate = stick.get_future().share()] { gate.wait(); });
  std::atomic<uint32_t> progress{0};
  uint32_t next = 0;
  std::thread reader([&] { feed(3 * kHalfBlocks + 10, next, &progress); });
  const bool waited = eventually([&] { return warnings.Text().find("Record writer behind") != std::string::npos; });
  // Both halves are full and neither is written, so the reader is held inside the call for block 2
  // * kHalfBlocks + 1, which progress does not count yet.
  EXPECT_EQ(progress.load(), 2u * kHalfBlocks);
  // Release and join come before the ASSERT: returning from the test with the reader still
  // joinable would end the program.
  stick.set_value();
  reader.join();
  ASSERT_TRUE(waited) << "the reader never waited for a free half";
  stop();
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(checkFile(files()[0], 0), (3 * kHalfBlocks + 10) * kFramesPerBlock);
}

TEST_F(RecorderTest, StopAtEachBufferStateAndAnExistingNameIsKept) {
  // In turn: nothing buffered, a partly filled first half, one half exactly full, a partly filled
  // second half, both halves full. Zero blocks still make a file, with a header and no frames.
  for (uint32_t blocks : {0u, 1u, uint32_t(kHalfBlocks), uint32_t(kHalfBlocks + 100), uint32_t(2 * kHalfBlocks)}) {
    const auto before = files();
    start();
    uint32_t next = 0;
    feed(blocks, next);
    stop();
    auto after = files();
    ASSERT_EQ(after.size(), before.size() + 1) << blocks;  // same second: a suffixed name, nothing truncated
    std::string made;
    for (const auto& f : after)
      if (std::find(before.begin(), before.end(), f) == before.end()) made = f;
    EXPECT_EQ(checkFile(made, 0), blocks * kFramesPerBlock);
  }
  // Idle: blocks are dropped and a stop touches no file.
  uint32_t next = 0;
  feed(3, next);
  const auto before = files();
  stop();
  EXPECT_EQ(files(), before);
}

// A file takes whole blocks until it holds the split size, however the size
// falls on the blocks; a recording that ends on a split opens no empty file.
TEST_F(RecorderTest, SplitContinuesInANewFile) {
  // The counts fit blocks of 8192 bytes. 128 of them are exactly 1048576, so that split closes a
  // file at 128 blocks, and one byte less does too. With 5000 more, 128 blocks fall short and the
  // 129th (1056768 bytes) closes it: 129 + 129 + 42 = 300.
  const struct {
    uint64_t split;
    uint32_t blocks;
    std::vector<uint32_t> blocksPerFile;
  } cases[] = {
      {1048576, 300, {128, 128, 44}},
      {1048576 + 5000, 300, {129, 129, 42}},
      {1048576 - 1, 257, {128, 128, 1}},
      {1048576, 256, {128, 128}},
  };
  for (const auto& c : cases) {
    // Files of the previous case would be counted with this one's.
    for (const auto& name : files()) std::filesystem::remove(root.Path("/mnt/usbhost1/" + name));
    ::setenv(media::kSplitSizeTestEnv, std::to_string(c.split).c_str(), 1);
    // SetUp ran the init before the variable was set, so it runs again to take up this case's
    // split size.
    media::RecordServiceInit();
    start();
    uint32_t next = 0;
    feed(c.blocks, next);
    stop();
    const auto names = files();
    ASSERT_EQ(names.size(), c.blocksPerFile.size()) << c.split << " " << c.blocks;
    // Carries the counter from file to file, so a block lost or doubled at the split itself is
    // found as well.
    uint32_t first = 0;
    for (size_t i = 0; i < names.size(); ++i) {  // same second: "", "_1", "_2" in order
      const uint32_t frames = checkFile(names[i], first);
      EXPECT_EQ(frames, c.blocksPerFile[i] * kFramesPerBlock) << c.split << " file " << i;
      first += frames;
    }
    EXPECT_EQ(first, c.blocks * kFramesPerBlock) << c.split;
  }
}

// The reader has a block off the pipe when the stop comes: the stop waits
// for it, so the file holds every block the engine wrote before the stop.
TEST_F(RecorderTest, StopKeepsTheBlockBeingRead) {
  testsupport::LogCapture debug(logger::DebugLogger);
  start();
  uint32_t next = 0;
  feed(3, next);
  // Announces a block without delivering it, which is the state a stop has to wait out.
  media::RecordBlockArriving();
  std::thread stopper([] { stop(); });
  const bool waiting =
      eventually([&] { return debug.Text().find("Record stop waits for the block being read") != std::string::npos; });
  // Delivers the announced block, and only after the log showed the stop waiting; fed earlier, it
  // would prove nothing about the wait. It makes the fourth block in the file.
  feed(1, next);
  stopper.join();
  EXPECT_TRUE(waiting) << "the stop did not wait for the block";
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(checkFile(files()[0], 0), 4 * kFramesPerBlock);
}

TEST_F(RecorderTest, RefusedStartLeavesEverythingIdle) {
  root.Write("/proc/self/mounts", "proc /proc proc rw 0 0\n");
  // Set to the opposite beforehand, so that "idle" below can only come from the refused start.
  data::DataKVMap["/_recorder/_stat/record"] = "recording";
  std::vector<std::string> leds;
  media::InstallLedSwitch([&](const std::string& led, const std::string& stat) { leds.push_back(led + " " + stat); });
  {
    data::MixerStateGuard guard(data::MixerStateMutex);
    // Called directly because start() drains the queue that is examined next.
    media::RecordStart(ev("/rec"));
  }
  std::vector<std::string> sent;
  for (const auto& c : Drain(dsp::ChanWriteUiCmd)) sent.push_back(c.Submodule + "/" + c.Para + "=" + c.Value);
  EXPECT_EQ(sent, (std::vector<std::string>{"stat/record=idle", "ui/msg=No USB drive mounted"}));
  EXPECT_EQ(data::GetValue("/_recorder/_stat/record"), "idle");
  EXPECT_EQ(leds, std::vector<std::string>{"/record off"});  // a start from the surface leaves no LED lit
  EXPECT_TRUE(files().empty());
  // The installed lambda refers to the local leds, so it must be gone before the test returns.
  media::InstallLedSwitch(nullptr);
}

}  // namespace
