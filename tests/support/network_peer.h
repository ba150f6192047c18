// Network tests: a Python program run beside the test as the other end of a
// connection (its output read line by line while it runs), and a recorder of
// the networking events that the socket passes perform. Loopback only; every
// peer ends itself after a bounded time (an alarm in its own code).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "core/buffer.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "io/network_table.h"
#include "io/reliable_udp.h"
#include "python_oracle.h"

namespace nettest {

// A Python program started at once; it ends on its own within `seconds`.
class PythonPeer {
 public:
  explicit PythonPeer(const std::string& program, int seconds = 20) {
    char name[] = "/tmp/netpeerXXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_) << "import signal, socket, struct, sys, time, zlib\nsignal.alarm(" << seconds
                         << ")\n"
                         << program;
    pipe_ = popen((oracle::Python() + " -u " + path_).c_str(), "r");
    EXPECT_NE(pipe_, nullptr);
  }
  ~PythonPeer() {
    Finish();
    std::filesystem::remove(path_);
  }
  // The next line the program printed, without its line break ("" at its end).
  std::string Line() {
    char line[4096];
    if (pipe_ == nullptr || std::fgets(line, sizeof line, pipe_) == nullptr) return "";
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  // Everything else it prints, once it has ended.
  std::string Finish() {
    std::string rest;
    if (pipe_ == nullptr) return rest;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe_)) > 0) rest.append(chunk, n);
    status_ = pclose(pipe_);
    pipe_ = nullptr;
    return rest;
  }
  int Status() const { return status_; }
  // Whether the program has closed its output (it has ended), without reading
  // what it printed.
  bool Ended() const {
    if (pipe_ == nullptr) return true;
    pollfd p{fileno(pipe_), POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
  }

 private:
  std::string path_;
  FILE* pipe_ = nullptr;
  int status_ = -1;
};

// Servers and bound sockets take the loopback address while it lives.
class LoopbackBinding {
 public:
  LoopbackBinding() : previous_(g_NetworkSettings.bindAddress) { g_NetworkSettings.bindAddress = 0x7F000001u; }
  ~LoopbackBinding() {
    Network_ResetRunState();
    g_NetworkSettings.bindAddress = previous_;
  }
  LoopbackBinding(const LoopbackBinding&) = delete;
  LoopbackBinding& operator=(const LoopbackBinding&) = delete;

 private:
  uint32_t previous_;
};

// One networking event as the game saw it.
struct Event {
  std::map<std::string, double> numbers;
  std::string ip;
  std::string bytes;  // the data buffer's bytes
  int32_t map = -1;
  double operator[](const char* key) const {
    auto it = numbers.find(key);
    return it == numbers.end() ? -999 : it->second;
  }
};

// Records every networking event; `react` runs inside each (as game code
// would). Servers bind the loopback address for as long as it lives; it puts
// the network state back as a fresh run has it when it goes.
class EventRecorder {
 public:
  EventRecorder() {
    Network_ResetRunState();
    previous_ = Network_EventPerformer();
    current_ = this;
    Network_SetEventPerformer(&EventRecorder::Perform);
    g_NetworkSettings.bindAddress = 0x7F000001u;
  }
  ~EventRecorder() {
    g_NetworkSettings.debugDump = false;
    Network_ResetRunState();
    Network_SetEventPerformer(previous_);
    current_ = nullptr;
  }
  // Shortens the reliable datagrams' timers.
  static void SetReliableTimes(double resend, double ack) {
    g_RudpSettings.resendTime = resend;
    g_RudpSettings.ackSendTime = ack;
  }
  static void SetConnectTimeout(int32_t ms) { g_NetworkSettings.connectTimeout = ms; }
  static void SetDebugDump(bool on) { g_NetworkSettings.debugDump = on; }

  // Polls the table until `done` holds or `ms` have passed; whether it held.
  bool PollUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      Network_PollSockets();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Polls for ms milliseconds whatever happens.
  void PollFor(int ms) {
    PollUntil([] { return false; }, ms);
  }
  bool WaitEvents(size_t count, int ms = 5000) {
    return PollUntil([&] { return events.size() >= count; }, ms);
  }

  std::vector<Event> events;
  std::function<void(const Event&)> react;

 private:
  static void Perform(bool) {
    EventRecorder* self = current_;
    Event e;
    e.map = g_AsyncLoadMap;
    if (CDS_Map* map = DsMap_Get(g_AsyncLoadMap)) {
      for (const char* key : {"type", "id", "socket", "port", "buffer", "size", "succeeded", "ip"}) {
        RValue k = RValue_MakeUndefined();
        RValue_InitString(&k, key);
        if (DsMapEntry* entry = map->Find(&k)) {
          if (entry->value.Kind() == KIND_STRING)
            e.ip = entry->value.str && entry->value.str->text ? entry->value.str->text : "";
          else
            e.numbers[key] = entry->value.val;
        }
        RValue_Release(&k);
      }
    }
    auto buffer = e.numbers.find("buffer");
    if (buffer != e.numbers.end()) {
      if (IBuffer* b = Buffer_Get((int32_t)buffer->second)) {
        auto size = e.numbers.find("size");
        const int32_t n = size == e.numbers.end() ? 0 : (int32_t)size->second;
        if (n >= 0 && n <= b->size) e.bytes.assign((const char*)b->data, (size_t)n);
      }
    }
    self->events.push_back(e);
    if (self->react) self->react(self->events.back());
  }

  static inline EventRecorder* current_ = nullptr;
  NetworkEventPerformer previous_ = nullptr;
};

}  // namespace nettest
