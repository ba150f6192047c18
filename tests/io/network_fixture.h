// The fixture of the socket tests: the network built-ins registered, the
// network events recorded as they are performed, and free loopback ports.
#pragma once

#include <optional>
#include <string>

#include "io_builtin_fixture.h"
#include "io/network_table.h"
#include "network_peer.h"

class NetworkFixture : public IoBuiltinTest {
 protected:
  void SetUp() override {
    IoBuiltinTest::SetUp();
    Network_RegisterFunctions();
    net.emplace();
  }
  void TearDown() override {
    net.reset();
    IoBuiltinTest::TearDown();
  }
  // A port nothing listens on at the moment.
  static int FreePort(bool udp = false) {
    return std::stoi(Python(std::string("import socket\ns=socket.socket(socket.AF_INET,") +
                            (udp ? "socket.SOCK_DGRAM" : "socket.SOCK_STREAM") +
                            ")\ns.bind(('127.0.0.1',0))\nprint(s.getsockname()[1])"));
  }

  std::optional<nettest::EventRecorder> net;
};
