// The remote-debugger link: the debug server (a socket-layer server bound to
// the loopback address, one client at a time), login and disconnection, the
// announce ping, the copy of the console output and the run-time error held
// for the debugger.
#include "runner/debugger/debug_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/buffer.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/run_settings.h"
#include "game/general_settings.h"
#include "input/input_services.h"
#include "io/net_server.h"
#include "io/net_socket.h"
#include "io/network_table.h"
#include "runner/command_line.h"
#include "runner/debugger/debug_control.h"
#include "runner/debugger/debug_vm_state.h"
#include "runner/package_reader.h"
#include "script/debug_wire.h"
#include "script/error_report.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/profiler.h"

DebugLinkState g_DebugLink;

namespace {

constexpr int32_t kCaptureSize = 32768;
// A line is kept only while the text stays within this (the block keeps its
// terminating zero and one spare byte).
constexpr int32_t kCaptureLimit = 32766;
constexpr int64_t kPingIntervalMicros = 500000;
constexpr char kPingText[] = "TSS:Ping";

NetServer* s_server = nullptr;
NetSocket* s_client = nullptr;
DebugConnection s_connection;
// Set while the server is polled: a poll reached again from inside a request
// (a watch's code ticking the debugger) does nothing.
bool s_polling = false;
// The announce socket: a datagram socket of the link's own, outside the
// game's socket table, so that the game's socket ids are not moved.
NetSocket* s_pingSocket = nullptr;

std::mutex s_captureMutex;
char* s_capture = nullptr;
int32_t s_captureLength = 0;

std::string s_heldError;

void SendToClient(void* context, const uint8_t* bytes, int32_t size) {
  auto* socket = static_cast<NetSocket*>(context);
  if (socket == nullptr || !socket->WriteAll(bytes, size))
    g_DebugConsole->Output("A reply to the debugger could not be sent whole\n");
}

void OnLogin(NetSocket* client) {
  s_client = client;
  s_connection = DebugConnection{client->debugBuffer, SendToClient, client};
  DebuggerDestroyIPSocket();
  Debug_SetConnected(true);
}

void OnPacket(NetSocket* client, IBuffer* reply, const uint8_t* bytes, int32_t size) {
  if (client != s_client) return;
  s_connection.reply = reply;
  ProcessDebugPacket(&s_connection, bytes, size);
}

void OnClose(NetSocket* client) {
  if (client == s_client) {
    s_client = nullptr;
    s_connection = DebugConnection{};
  }
  Debug_ClearBreakpoints();
  Debug_SetPaused(false);
  Debug_SetConnected(false);
  // Handles name nothing once the debugger that held them is gone.
  Debug_ReleaseHandles();
}

bool DebuggerWanted() {
  if (g_CommandLineOptions.debuggerRequested) return true;
  const char* env = std::getenv("RUNNER_DEBUGGER");
  return env != nullptr && std::strcmp(env, "1") == 0;
}

}  // namespace

// ---- Start-up ----

void Debug_StartServer() {
  // A later pass of the same process (a restart) keeps the server it has.
  if (s_server != nullptr) {
    g_DebugServer = s_server;
    return;
  }
  if (!DebuggerWanted()) return;
  if (!g_DebugMode) g_RemoteDebuggerEnabled = 1;
  if (g_Gen8DebugFlags != 0) return;
  if (g_DebugMode && !g_RemoteDebuggerEnabled) return;
  g_ReleaseConsole->Output("Start debug server\n");
  const int64_t port = g_CommandLineOptions.debuggerPortOverride >= 0 ? g_CommandLineOptions.debuggerPortOverride
                                                                       : (int64_t)g_DebuggerPort;
  g_DebugConsole->Output("Creating Debugger server port:%lld\n", (long long)port);
  auto* server = new NetServer(false);
  if (port > 65535 || server->Start(NET_KIND_TCP, (int32_t)port, 1, true, true) != 0) {
    g_ReleaseConsole->Output("Failed to create debug server\n");
    delete server;
    return;
  }
  s_server = server;
  g_DebugServer = server;
  g_DebugLink.serverStarted = 1;
  DebuggerCreateIPSocket();
  g_DebugLink.holdStart = 1;
  // Clients and tests read the port from this line; headless, the release
  // console prints nothing, so it is written to standard output itself.
  if (g_Headless) {
    std::printf("Debugger listening on 127.0.0.1:%d\n", server->port);
    std::fflush(stdout);
  }
  g_ReleaseConsole->Output("Debugger listening on 127.0.0.1:%d\n", server->port);
}

int32_t Debug_ServerPort() { return s_server != nullptr ? s_server->port : -1; }

void Debug_StopServer() {
  if (s_server != nullptr) {
    NetworkPassGuard guard;
    for (NetSocket* client : s_server->clients) {
      if (client != nullptr && client != s_server->listener) Network_Retire(client);
    }
    Network_Retire(s_server);
  }
  s_server = nullptr;
  s_client = nullptr;
  s_connection = DebugConnection{};
  g_DebugServer = nullptr;
  DebuggerDestroyIPSocket();
  {
    std::lock_guard<std::mutex> lock(s_captureMutex);
    delete[] s_capture;
    s_capture = nullptr;
    s_captureLength = 0;
  }
  s_heldError.clear();
  g_DebugLink = DebugLinkState{};
}

// ---- The server ----

void Debug_PollServer() {
  if (s_server == nullptr || s_polling) return;
  s_polling = true;
  {
    // Clients dropped during the pass are deleted when it ends.
    NetworkPassGuard guard;
    s_server->Process();
  }
  s_polling = false;
}

bool Debug_IsConnected() { return g_DebugLink.connected != 0; }

void Debug_SetConnected(bool connected) {
  g_DebugLink.connected = connected ? 1 : 0;
  if (connected) {
    g_ReleaseConsole->Output("Debugger connected\n");
    return;
  }
  g_ReleaseConsole->Output("Debugger disconnected\n");
  g_FrameSleepEnabled = 1;
  Profiler_SetEnabled(false);
}

void Debug_SetPaused(bool paused) {
  Profiler_SetSuspended(paused);
  g_GamePaused = paused ? 1 : 0;
  g_StepCode = nullptr;
  g_StepLine = -1;
  if (!paused) MainWindow_BringToFront();
}

// ---- Output capture ----

void Debug_CaptureOutput(const char* text) {
  if (!g_DebugLink.serverStarted || text == nullptr) return;
  std::lock_guard<std::mutex> lock(s_captureMutex);
  if (s_capture == nullptr) {
    s_capture = new char[kCaptureSize];
    s_capture[0] = 0;
    s_captureLength = 0;
  }
  const size_t n = std::strlen(text);
  if ((int64_t)s_captureLength + (int64_t)n > kCaptureLimit) return;
  std::memcpy(s_capture + s_captureLength, text, n);
  s_captureLength += (int32_t)n;
  s_capture[s_captureLength] = 0;
}

int32_t Debug_CaptureBlockSize() {
  std::lock_guard<std::mutex> lock(s_captureMutex);
  return s_capture != nullptr ? kCaptureSize : 0;
}

void Debug_WriteCapturedOutput(DebugWriter& reply) {
  std::lock_guard<std::mutex> lock(s_captureMutex);
  if (s_capture == nullptr) {
    reply.String("");
    return;
  }
  reply.String(s_capture, (uint32_t)s_captureLength);
  s_captureLength = 0;
  s_capture[0] = 0;
}

// ---- The pending error ----

void Debug_WritePendingError(DebugWriter& reply) {
  reply.String(g_DebugLink.pendingError != nullptr ? g_DebugLink.pendingError : "");
  g_DebugLink.pendingError = nullptr;
}

bool Debug_HoldForError(const char* text) {
  // A watch's own error is the watch's answer; a request being served
  // cannot wait for the next one.
  if (!Debug_IsConnected() || g_DebuggerEvaluating || s_polling) return false;
  s_heldError = text != nullptr ? text : "";
  g_DebugLink.pendingError = s_heldError.data();
  Debug_WaitWhilePaused();
  g_DebugLink.pendingError = nullptr;
  s_heldError.clear();
  return true;
}

// ---- The announce ping ----

void DebuggerCreateIPSocket() {
  if (g_DebuggerAddress == nullptr || g_DebuggerAddress[0] == 0) return;
  g_ReleaseConsole->Output("DebuggerCreateIPSocket\n");
  auto* socket = new NetSocket(NET_KIND_UDP);
  if (!socket->MakeOsSocket()) {
    delete socket;
    return;
  }
  s_pingSocket = socket;
  g_DebugLink.pingSocket = socket->fd;
  g_DebugLink.pingEnabled = 1;
}

void DebuggerDestroyIPSocket() {
  if (g_DebugLink.pingSocket >= 0) {
    g_ReleaseConsole->Output("DebuggerDestroyIPSocket %d\n", g_DebugLink.pingSocket);
    delete s_pingSocket;
    s_pingSocket = nullptr;
    g_DebugLink.pingSocket = -1;
  }
  g_DebugLink.pingEnabled = 0;
}

void DebuggerPing() {
  const int64_t now = Timing_Time();
  if (now - g_DebugLink.pingLastTime <= kPingIntervalMicros) return;
  g_DebugLink.pingLastTime = now;
  g_ReleaseConsole->Output("PingIP %s Port:%d\n", g_DebuggerAddress != nullptr ? g_DebuggerAddress : "",
                           g_DebuggerAddressPort);
  if (s_pingSocket == nullptr || g_DebuggerAddress == nullptr) return;
  const int32_t sent = s_pingSocket->SendTo(g_DebuggerAddress, g_DebuggerAddressPort, (const uint8_t*)kPingText,
                                            (int32_t)sizeof kPingText - 1, true);
  g_DebugConsole->Output("---sent= %d\n", sent);
}

// ---- Wiring ----

void Debug_InstallLinkHooks() {
  NetDebuggerHooks hooks;
  hooks.login = OnLogin;
  hooks.packet = OnPacket;
  hooks.close = OnClose;
  Net_SetDebuggerHooks(hooks);
  Console_SetCaptureHook(Debug_CaptureOutput);
  g_ErrorReportHooks.holdForDebugger = Debug_HoldForError;
}

bool Debug_LinkHooksFilled() {
  const NetDebuggerHooks& h = Net_DebuggerHooks();
  return h.login != nullptr && h.packet != nullptr && h.close != nullptr && Console_CaptureHook() != nullptr &&
         g_ErrorReportHooks.holdForDebugger != nullptr;
}
