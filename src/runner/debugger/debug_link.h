// The remote-debugger link: the debug server over the socket layer's server,
// login and disconnection, the announce ping, the output capture and the
// pending error text, and the dispatch of each request packet.
#pragma once
#include <cstdint>

struct IBuffer;
class DebugReader;
class DebugWriter;

// One logged-in debugger client: its reply buffer (each request is answered
// in it from position 0) and how a finished reply goes out.
struct DebugConnection {
  IBuffer* reply = nullptr;
  void (*send)(void* context, const uint8_t* bytes, int32_t size) = nullptr;
  void* context = nullptr;
};

// Request commands (the uint32 at offset 12 of a request).
enum DebugCommand : uint32_t {
  DebugCmd_Status = 1,
  DebugCmd_GameStructure = 2,
  DebugCmd_Pause = 3,
  DebugCmd_Resume = 4,
  DebugCmd_Step = 6,
  DebugCmd_Instances = 7,
  DebugCmd_Objects = 8,
  DebugCmd_Breakpoints = 9,
  DebugCmd_Watches = 10,
  DebugCmd_VMState = 11,
  DebugCmd_Arrays = 12,
  DebugCmd_DataStructures = 13,
  DebugCmd_Restart = 14,
  DebugCmd_PickedInstance = 15,
  DebugCmd_Buffers = 16,
  DebugCmd_SetDSValue = 17,
  DebugCmd_Images = 18,
  DebugCmd_Batch = 19,
};

// A request that cannot be read whole (a count or length beyond the packet,
// a handle that names nothing live) is answered with this command bit set on
// the request's command and a text saying why.
constexpr uint32_t kDebugErrorReplyBit = 0x80000000u;

// Handles one complete request packet of a logged-in debugger (marker and
// kind word already checked): answers it on the connection, or acts on it.
void ProcessDebugPacket(DebugConnection* connection, const uint8_t* packet, int32_t length);

// The read commands (1, 7, 8, 10 to 13, 16 to 19): one reply holding each
// sub-command's result, or an error reply when the request cannot be read
// whole.
void Debug_ReplyReadCommands(uint32_t command, DebugConnection* connection, const uint8_t* packet, int32_t length);
// One read sub-command; false when its payload cannot be read whole. An
// unknown sub-command is logged and writes nothing (true).
bool Debug_ReadCommand(int32_t subCommand, DebugReader& request, DebugWriter& reply,
                       const DebugConnection* connection);

// Sends the reply written in the connection's buffer from position 0.
void Debug_SendReply(DebugConnection* connection, int32_t length);
// Writes and sends an error reply for `command` with the reason.
void Debug_SendErrorReply(DebugConnection* connection, uint32_t command, const char* why);

// Polls the debug server once (accepts, reads, dispatches); nothing without a
// server. Called by the frame tick's debugger work, the pause loop and the
// keep-alive.
void Debug_PollServer();

// Start-up, after the interpreter: opens the server when the debugger was
// asked for (-debugger or RUNNER_DEBUGGER=1), the package's debug byte is 0
// and debug mode allows it; the game is then held before its first room.
void Debug_StartServer();
// The port the server listens on, or -1 without a server.
int32_t Debug_ServerPort();
// Closes the server and its client and forgets the link's state (tests).
void Debug_StopServer();

bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
void Debug_SetPaused(bool paused);

// Output capture (console lines once the server listens) and the pending
// run-time error held for the next VM-state reply.
void Debug_CaptureOutput(const char* text);
void Debug_WriteCapturedOutput(DebugWriter& reply);
void Debug_WritePendingError(DebugWriter& reply);
// The capture block's size (0 until a line was captured).
int32_t Debug_CaptureBlockSize();
// The run-time error report's hook: with a debugger connected, holds the
// text for the next VM-state reply and waits in the pause loop; true then.
bool Debug_HoldForError(const char* text);

// The announce ping (every half second while enabled).
void DebuggerPing();
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();

// Link state.
struct DebugLinkState {
  uint8_t serverStarted = 0;
  uint8_t connected = 0;
  uint8_t holdStart = 0;       // the first room waits for the debugger
  uint8_t pingEnabled = 0;
  int32_t pingSocket = -1;
  int64_t pingLastTime = 0;
  char* pendingError = nullptr;
};
extern DebugLinkState g_DebugLink;

// The wiring row: the socket layer's debugger hooks, the console's capture
// and the error report's hold.
void Debug_InstallLinkHooks();
bool Debug_LinkHooksFilled();
