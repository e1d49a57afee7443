/*
 * Tests the commit gate that lets one thread run errands on a writer thread, and a reporter that
 * holds warnings on such a gate. The writer serves Ask while between steps through Asked and
 * Answer, or while blocked in Wait, until Commit or Abandon ends the wait. An errand's exception
 * reaches the asker. Held warnings come out in order on commit and are dropped on abandon.
 */
#include "text/held_output.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "bytes/threads.h"
#include "text/reporter.h"

namespace orvelle {
namespace {

TEST(CommitGate, ErrandsRunOnTheWriterWhetherItWorksWaitsOrIsDone) {
#if !ORVELLE_THREADS
  GTEST_SKIP() << "one thread under WASI: no writer thread to run errands on";
#else
  CommitGate gate;
  std::thread::id ran_on;
  const auto errand = [&] { ran_on = std::this_thread::get_id(); };
  std::thread::id writer_id;
  std::thread writer([&] {
    writer_id = std::this_thread::get_id();
    while (!gate.Asked()) std::this_thread::yield();  // at work between steps
    // The second Ask is served inside Wait, before Commit lets it return kCommitted.
    gate.Answer();
    EXPECT_EQ(gate.Wait(), CommitGate::State::kCommitted);  // answers while it waits
    gate.WriterDone();
  });
  // Ask returns only after the errand has run, so ran_on can be checked at once.
  gate.Ask(errand);
  EXPECT_EQ(ran_on, writer_id);
  // Cleared so the second check cannot pass on the first errand's value.
  ran_on = {};
  gate.Ask(errand);
  EXPECT_EQ(ran_on, writer_id);
  gate.Commit();
  writer.join();
  // After WriterDone there is no writer to serve Ask.
  gate.Ask(errand);  // the writer is done: the asker runs it
  EXPECT_EQ(ran_on, std::this_thread::get_id());
#endif
}

TEST(CommitGate, TheErrandsFailureReachesTheAsker) {
#if !ORVELLE_THREADS
  GTEST_SKIP() << "one thread under WASI: no writer thread to run errands on";
#else
  CommitGate gate;
  std::thread writer([&] {
    EXPECT_EQ(gate.Wait(), CommitGate::State::kAbandoned);
    gate.WriterDone();
  });
  EXPECT_THROW(gate.Ask([] { throw std::runtime_error("no room"); }), std::runtime_error);
  // The failed errand does not end the wait; only Abandon does.
  gate.Abandon();
  writer.join();
#endif
}

TEST(Reporter, HoldsWarningsUntilTheGateIsCommittedAndDropsThemOtherwise) {
  class Collected : public Reporter {
   public:
    explicit Collected(Log& log) : Reporter(log, Kind::kQuietWarnings) {}
    std::string all;

   protected:
    void Put(const Warning& warning) override {
      all += (warning.line ? std::to_string(*warning.line) : "file") + ":" + warning.text + ";";
    }
  };
  for (const bool commit : {true, false}) {
    CaptureLog log;
    Collected reporter(log);
    CommitGate gate;
    reporter.Hold(gate, 1024);
    reporter.Warn({3, "c"});
    reporter.Warn({std::nullopt, "f"});
    reporter.Warn({1, "a"});
    EXPECT_EQ(reporter.all, "");
    if (commit) {
      gate.Commit();
    } else {
      gate.Abandon();
    }
    reporter.Unhold();
    // A second Unhold must change nothing.
    reporter.Unhold();
    // Held warnings keep the order they were given in, not line order.
    EXPECT_EQ(reporter.all, commit ? "3:c;file:f;1:a;" : "") << commit;
    // Once unheld, a warning goes straight to Put.
    reporter.Warn({0, "after"});
    EXPECT_EQ(reporter.all, commit ? "3:c;file:f;1:a;0:after;" : "0:after;") << commit;
  }
}

}  // namespace
}  // namespace orvelle
