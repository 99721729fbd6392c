// A clock for tests that step a worker through its waits: real time passes
// as usual (the simulator answers in real time), but each wait holds until
// the test lets it go (or the worker is stopped), so the test can look at
// the window between two steps of the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/system.h"
#include "utility/clock.h"

namespace klm::utility::testing {

class HeldClock final : public Clock {
 public:
  std::uint32_t TickCount() override { return platform::TickCount(); }
  bool Sleep(std::uint32_t, std::stop_token stop) override {
    std::unique_lock lock(m_);
    ++held_;
    cv_.notify_all();
    const bool released = cv_.wait(lock, stop, [&] { return released_ > 0; });
    --held_;
    if (released) --released_;
    return released && !stop.stop_requested();
  }
  // Waits until a worker holds in a wait, at most `timeout`; true when one does.
  bool AwaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return held_ > 0 && released_ == 0; });
  }
  // Lets the held wait end as if its time had passed.
  void Release() {
    std::lock_guard lock(m_);
    ++released_;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  int held_ = 0;
  int released_ = 0;
};

}  // namespace klm::utility::testing
