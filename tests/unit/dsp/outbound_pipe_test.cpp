#include "dsp/outbound_pipe.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/unit/support/temp_board_root.h"

namespace {

using Wait = dsp::OutboundPipe::Wait;
constexpr const char* kPipe = "/pipe";

class OutboundPipeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(root_.Path(kPipe).c_str(), 0666), 0); }
  void TearDown() override {
    if (reader_ >= 0) ::close(reader_);
  }
  void openReader() { reader_ = ::open(root_.Path(kPipe).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  std::string take() {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(reader_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }
  // Fills the pipe until one more frame of this size would not fit now.
  void fill(size_t frameSize) {
    const std::string frame(frameSize, 'f');
    while (pipe_.Write(frame, Wait::kNo)) {
    }
  }

  testsupport::TempBoardRoot root_;
  dsp::OutboundPipe pipe_{kPipe};
  int reader_ = -1;
};

TEST_F(OutboundPipeTest, AFrameWithoutAReaderIsLostAtOnceAndTheNextReaderGetsOnlyLaterFrames) {
  EXPECT_TRUE(pipe_.Write("|0001a", Wait::kUntilWritten));
  openReader();
  EXPECT_TRUE(pipe_.Write("|0001b", Wait::kUntilWritten));
  EXPECT_EQ(take(), "|0001b");
}

TEST_F(OutboundPipeTest, AReaderThatLeftAndAnotherOnARecreatedPipeGetsTheFrame) {
  openReader();
  ASSERT_TRUE(pipe_.Write("|0001a", Wait::kUntilWritten));
  EXPECT_EQ(take(), "|0001a");
  ::close(reader_);
  // A restart of the link deletes and recreates the FIFO; the peer opens the new one.
  ::unlink(root_.Path(kPipe).c_str());
  ASSERT_EQ(::mkfifo(root_.Path(kPipe).c_str(), 0666), 0);
  openReader();
  EXPECT_TRUE(pipe_.Write("|0001b", Wait::kUntilWritten));
  EXPECT_EQ(take(), "|0001b");
}

TEST_F(OutboundPipeTest, WithoutWaitingAFullPipeTakesNothingAndALongFrameIsNotTried) {
  openReader();
  fill(100);
  EXPECT_FALSE(pipe_.Write(std::string(100, 'x'), Wait::kNo));
  const std::string queued = take();
  EXPECT_EQ(queued.find('x'), std::string::npos);
  EXPECT_EQ(queued.size() % 100, 0u);  // only whole frames
  // Room again, but a frame longer than the atomic size could end half written.
  EXPECT_FALSE(pipe_.Write(std::string(PIPE_BUF + 1, 'y'), Wait::kNo));
  EXPECT_TRUE(pipe_.Write(std::string(PIPE_BUF + 1, 'y'), Wait::kUntilWritten));
  EXPECT_EQ(take(), std::string(PIPE_BUF + 1, 'y'));
}

TEST_F(OutboundPipeTest, AWaitingWriteEndsWhenTheReaderDrainsOrLeaves) {
  openReader();
  fill(1);
  auto drained = std::async(std::launch::async, [&] { return pipe_.Write("|0001z", Wait::kUntilWritten); });
  EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The frame may already come with the bytes that made room for it.
  std::string read = take();
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(drained.get());
  read += take();
  EXPECT_TRUE(read.ends_with("|0001z"));
  EXPECT_EQ(read.find("|0001z"), read.size() - 6);  // once

  fill(1);
  auto abandoned = std::async(std::launch::async, [&] { return pipe_.Write("|0001z", Wait::kUntilWritten); });
  EXPECT_EQ(abandoned.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ::close(reader_);
  reader_ = -1;
  ASSERT_EQ(abandoned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(abandoned.get());  // lost with its reader, as frames for an absent peer are
}

}  // namespace
