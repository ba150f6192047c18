// An X server of a test's own: Xvfb on a display it picks itself, named in
// DISPLAY while it runs; the display named before comes back when it stops.
// Whatever the test opened on it (SDL's video subsystem) must let go first.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "python_oracle.h"

namespace harness {

class XServer {
 public:
  XServer() {
    if (!oracle::Installed("Xvfb")) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    server_ = ::fork();
    if (server_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               (char*)nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    if (server_ < 0) {
      ::close(fds[0]);
      return;
    }
    // The server writes its display number once it takes connections.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      Stop();
      return;
    }
    const char* before = std::getenv("DISPLAY");
    hadDisplay_ = before != nullptr;
    previous_ = before != nullptr ? before : "";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    running_ = true;
  }
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Running() const { return running_; }

  void Stop() {
    if (running_) {
      if (hadDisplay_) {
        ::setenv("DISPLAY", previous_.c_str(), 1);
      } else {
        ::unsetenv("DISPLAY");
      }
      running_ = false;
    }
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
      server_ = -1;
    }
  }

 private:
  pid_t server_ = -1;
  bool running_ = false;
  bool hadDisplay_ = false;
  std::string previous_;
};

}  // namespace harness
