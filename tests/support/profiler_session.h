// The profiler under a test: a hand-driven microsecond clock in place of the
// system's, and, when the test ends, the profiler shut down, its host and the
// recording flag put back and the system's clock restored.
#pragma once
#include <cstdint>

#include "core/clock.h"
#include "run_settings_builder.h"
#include "script/profiler.h"

namespace harness {

class ProfilerSession {
 public:
  // The clock starts at `start` microseconds; every read of it advances it
  // by the read cost afterwards (0 at first).
  explicit ProfilerSession(int64_t start = 1000000) : host_(Profiler_Host()), ownClock_(true) {
    settings_.Profiler(false);
    Now() = start;
    ReadCost() = 0;
    Timing_SetTimeSource(Read, NoSleep);
  }
  // The profiler on the clock the test drives itself.
  struct TestClock {};
  explicit ProfilerSession(TestClock) : host_(Profiler_Host()), ownClock_(false) { settings_.Profiler(false); }
  ~ProfilerSession() {
    Profiler_Shutdown();
    Profiler_SetHost(host_);
    if (ownClock_) Timing_SetTimeSource(nullptr, nullptr);
  }
  ProfilerSession(const ProfilerSession&) = delete;
  ProfilerSession& operator=(const ProfilerSession&) = delete;

  void Advance(int64_t micros) { Now() += micros; }
  void SetReadCost(int64_t micros) { ReadCost() = micros; }
  int64_t Time() const { return Now(); }
  // The dump's header reads these.
  void Host(const char* (*gamePath)(), int32_t (*osType)()) {
    ProfilerHost host;
    host.gamePath = gamePath;
    host.osType = osType;
    Profiler_SetHost(host);
  }

 private:
  static int64_t& Now() {
    static int64_t now = 0;
    return now;
  }
  static int64_t& ReadCost() {
    static int64_t cost = 0;
    return cost;
  }
  static int64_t Read() {
    const int64_t t = Now();
    Now() += ReadCost();
    return t;
  }
  static void NoSleep(int64_t) {}

  RunSettings settings_;
  ProfilerHost host_;
  bool ownClock_;
};

}  // namespace harness
