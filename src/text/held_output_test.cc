#include "text/held_output.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace orvelle {
namespace {

TEST(CommitGate, ErrandsRunOnTheWriterWhetherItWorksWaitsOrIsDone) {
  CommitGate gate;
  std::thread::id ran_on;
  const auto errand = [&] { ran_on = std::this_thread::get_id(); };
  std::thread::id writer_id;
  std::thread writer([&] {
    writer_id = std::this_thread::get_id();
    while (!gate.Asked()) std::this_thread::yield();  // at work between steps
    gate.Answer();
    EXPECT_EQ(gate.Wait(), CommitGate::State::kCommitted);  // answers while it waits
    gate.WriterDone();
  });
  gate.Ask(errand);
  EXPECT_EQ(ran_on, writer_id);
  ran_on = {};
  gate.Ask(errand);
  EXPECT_EQ(ran_on, writer_id);
  gate.Commit();
  writer.join();
  gate.Ask(errand);  // the writer is done: the asker runs it
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(CommitGate, TheErrandsFailureReachesTheAsker) {
  CommitGate gate;
  std::thread writer([&] {
    EXPECT_EQ(gate.Wait(), CommitGate::State::kAbandoned);
    gate.WriterDone();
  });
  EXPECT_THROW(gate.Ask([] { throw std::runtime_error("no room"); }), std::runtime_error);
  gate.Abandon();
  writer.join();
}

TEST(HeldWarnings, ReplaysInOrder) {
  class Collected : public WarningSink {
   public:
    void Warn(std::int32_t line, std::string_view text) override {
      all += std::to_string(line) + ":" + std::string(text) + ";";
    }
    void WarnFile(std::string_view text) override { all += "file:" + std::string(text) + ";"; }
    std::string all;
  } sink;
  HeldWarnings held;
  held.Warn(3, "c");
  held.WarnFile("f");
  held.Warn(1, "a");
  EXPECT_EQ(sink.all, "");
  held.Replay(sink);
  held.Replay(sink);
  EXPECT_EQ(sink.all, "3:c;file:f;1:a;");
}

}  // namespace
}  // namespace orvelle
