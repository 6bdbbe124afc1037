/*
 * Checks how queued records reach the pipes. Producers push into global queues, and each call of
 * WriteOneQueuedRecord moves one record to the pipe of its queue, returning false once all are
 * empty. The queues outlive a test, so each test that uses them drains them before it ends. The
 * last test uses a queue of its own that hands values to a function.
 */
#include "dsp/pipe_write.h"

#include <gtest/gtest.h>

#include "dsp/queues.h"
#include "tests/unit/dsp/pipe_fixture.h"

namespace {

TEST(DspPipeWrite, EachQueueDrainsIntoItsOwnPipeInOrder) {
  testsupport::DspPipes pipes;
  dsp::ChanWriteDspCmd.Push({1, 1});
  dsp::ChanWriteDspCmd.Push({2, 2});
  dsp::ChanWriteUiData.Push({"/cb", "/_ch1/_input/mute", "/_ch1", "/_input", "/mute", "1", 0});
  dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "msg", "hi"});

  std::mt19937 rng(7);
  int written = 0;
  while (dsp::WriteOneQueuedRecord(rng)) ++written;
  EXPECT_EQ(written, 4);
  EXPECT_FALSE(dsp::WriteOneQueuedRecord(rng)) << "all queues are empty";

  // Each payload has 19 bytes, hence the length 0013.
  EXPECT_EQ(pipes.Take(dsp::dspCmdPipe), R"(|0013{"Par":1,"Value":1}|0013{"Par":2,"Value":2})");
  EXPECT_NE(pipes.Take(dsp::uiDataChangePipe).find(R"("Uikey":"/_ch1/_input/mute")"), std::string::npos);
  EXPECT_NE(pipes.Take(dsp::uiCommandPipe).find(R"("Value":"hi")"), std::string::npos);
  EXPECT_EQ(pipes.Take(dsp::uiResponsePipe), "");
}

TEST(DspPipeWrite, NoQueueStarvesAnother) {
  testsupport::DspPipes pipes;
  std::mt19937 rng(1);
  // With every queue full, the first ten writes must not all come from one queue.
  for (int i = 0; i < 10; ++i) {
    dsp::ChanWriteDspCmd.Push({i, 0});
    dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "msg", "m"});
  }
  for (int i = 0; i < 10; ++i) dsp::WriteOneQueuedRecord(rng);
  // Ten of the twenty records are gone. Had they all come from one queue, it would be empty and
  // the other would still hold 10.
  EXPECT_GT(dsp::ChanWriteDspCmd.Size(), 0u);
  EXPECT_GT(dsp::ChanWriteUiCmd.Size(), 0u);
  EXPECT_LT(dsp::ChanWriteDspCmd.Size(), 10u);
  EXPECT_LT(dsp::ChanWriteUiCmd.Size(), 10u);
  // Empties the global queues so that nothing is left for a later test.
  while (dsp::WriteOneQueuedRecord(rng)) {
  }
}

}  // namespace

namespace {

// Filled by recordPar and shared by the whole process, so the test clears it first.
std::vector<int> writtenPars;
void recordPar(const dsp::DspCmd& cmd) { writtenPars.push_back(cmd.Par); }

TEST(DspPipeWrite, WriteThroughWritesWhatWasQueuedFirstThenEachPushAtOnce) {
  writtenPars.clear();
  platform::WriteThroughQueue<dsp::DspCmd> queue{10};
  queue.Push({1, 0});
  queue.Push({2, 0});
  EXPECT_TRUE(writtenPars.empty());
  queue.WriteThrough(recordPar);
  EXPECT_EQ(writtenPars, (std::vector<int>{1, 2}));
  // Far past the capacity: nothing waits for a consumer any more.
  for (int par = 3; par < 30; ++par) queue.Push({par, 0});
  // Two values queued earlier plus 27 pushed by the loop, 3 to 29.
  EXPECT_EQ(writtenPars.size(), 29u);
  EXPECT_EQ(writtenPars.back(), 29);
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
