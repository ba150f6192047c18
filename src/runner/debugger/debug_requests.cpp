// The dispatch of a debugger's request packets: the commands that act on the
// game, the game-structure and picked-instance replies, and the read
// commands, each answered by one reply (or, when the request cannot be read
// whole, by an error reply naming why).
#include <cmath>
#include <cstdint>

#include "core/buffer.h"
#include "core/console.h"
#include "core/run_settings.h"
#include "input/input_services.h"
#include "runner/debugger/debug_control.h"
#include "runner/debugger/debug_link.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/debug_wire.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/profiler.h"

namespace {

// The mean of the real frame rates counted since the last status reply,
// truncated; 0 when no frame was counted (or the mean is not a number that
// fits).
int32_t AverageFrameRate() {
  const int32_t frames = g_DebugControl.fpsFrames;
  const double sum = g_DebugControl.fpsSum;
  g_DebugControl.fpsSum = 0.0f;
  g_DebugControl.fpsFrames = 0;
  if (frames <= 0) return 0;
  const double mean = sum / (double)frames;
  if (!std::isfinite(mean) || mean >= 2147483648.0 || mean <= -2147483649.0) return 0;
  return (int32_t)mean;
}

// Sub-command 1.
bool Status(DebugReader& request, DebugWriter& reply, const DebugConnection* connection) {
  uint32_t echo = 0;
  int32_t flags = 0;
  if (!request.U32(&echo) || !request.I32(&flags)) return false;
  reply.U32(g_GamePaused ? 1u : 0u);
  reply.U32(echo);
  reply.I32(AverageFrameRate());
  reply.U32(Debug_MemoryInUse(connection));
  reply.U64(0);
  Debug_WriteCapturedOutput(reply);
  Profiler_SetEnabled((flags & 1) != 0);
  g_FrameSleepEnabled = (flags & 2) != 0 ? 0 : 1;
  Profiler_WriteDebugData(reply);
  return true;
}

void ReplyPickedInstance(DebugConnection* connection) {
  connection->reply->Seek(0, 0);
  DebugWriter reply(connection->reply);
  reply.BeginReply(DebugCmd_PickedInstance);
  reply.I32(g_DebugControl.pickedInstance);
  Debug_SendReply(connection, reply.Finish());
}

bool IsReadCommand(uint32_t command) {
  switch (command) {
    case DebugCmd_Status:
    case DebugCmd_Instances:
    case DebugCmd_Objects:
    case DebugCmd_Watches:
    case DebugCmd_VMState:
    case DebugCmd_Arrays:
    case DebugCmd_DataStructures:
    case DebugCmd_Buffers:
    case DebugCmd_SetDSValue:
    case DebugCmd_Images:
    case DebugCmd_Batch:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool Debug_ReadCommand(int32_t subCommand, DebugReader& request, DebugWriter& reply,
                       const DebugConnection* connection) {
  switch (subCommand) {
    case DebugCmd_Status: return Status(request, reply, connection);
    case DebugCmd_Instances: return DebugSub_Instances(request, reply);
    case DebugCmd_Objects: return DebugSub_Objects(request, reply);
    case DebugCmd_Watches: return DebugSub_Watches(request, reply);
    case DebugCmd_VMState: return DebugSub_VMState(request, reply, connection);
    case DebugCmd_Arrays: return DebugSub_Arrays(request, reply);
    case DebugCmd_DataStructures: return DebugSub_DataStructures(request, reply);
    // Requests are read from the packet itself, never from a buffer of the
    // game's table: no buffer id is this request's own.
    case DebugCmd_Buffers: return DebugSub_Buffers(request, reply, -1);
    case DebugCmd_SetDSValue: return DebugSub_SetDSValue(request, reply);
    case DebugCmd_Images: return DebugSub_Images(request, reply);
    default:
      g_DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", subCommand);
      return true;
  }
}

void Debug_ReplyReadCommands(uint32_t command, DebugConnection* connection, const uint8_t* packet, int32_t length) {
  connection->reply->Seek(0, 0);
  DebugWriter reply(connection->reply);
  reply.BeginReply(command);
  DebugReader request(packet, length);
  request.Skip((uint32_t)kDebugRequestHeaderSize);
  bool ok = true;
  if (command == DebugCmd_Batch) {
    int32_t n = 0;
    // Each entry is at least its sub-command's number.
    ok = request.I32(&n) && n >= 0 && request.CountFits((uint32_t)n, 4);
    if (ok) {
      reply.U32((uint32_t)n);
      for (int32_t i = 0; i < n && ok; i++) {
        int32_t sub = 0;
        ok = request.I32(&sub);
        if (!ok) break;
        reply.U32((uint32_t)sub);
        ok = Debug_ReadCommand(sub, request, reply, connection);
      }
    }
  } else {
    ok = Debug_ReadCommand((int32_t)command, request, reply, connection);
  }
  if (!ok) {
    Debug_SendErrorReply(connection, command, "the request could not be read whole: a count, length or field runs past its end");
    return;
  }
  if (!reply.ok()) {
    Debug_SendErrorReply(connection, command, "the reply is too large");
    return;
  }
  Debug_SendReply(connection, reply.Finish());
}

void Debug_SendReply(DebugConnection* connection, int32_t length) {
  if (connection == nullptr || connection->reply == nullptr || connection->send == nullptr) return;
  if (length <= 0 || length > connection->reply->size) return;
  connection->send(connection->context, connection->reply->data, length);
}

void Debug_SendErrorReply(DebugConnection* connection, uint32_t command, const char* why) {
  if (connection == nullptr || connection->reply == nullptr) return;
  connection->reply->Seek(0, 0);
  DebugWriter reply(connection->reply);
  reply.BeginReply(command | kDebugErrorReplyBit);
  reply.String(why);
  Debug_SendReply(connection, reply.Finish());
}

void ProcessDebugPacket(DebugConnection* connection, const uint8_t* packet, int32_t length) {
  if (connection == nullptr || packet == nullptr || length < kDebugRequestHeaderSize) return;
  DebugReader header(packet, length);
  uint32_t marker = 0, kind = 0, total = 0, command = 0;
  header.U32(&marker);
  header.U32(&kind);
  header.U32(&total);
  header.U32(&command);
  if (marker != kDebugPacketMarker || kind != kDebugRequestKind) return;
  // The total always matches what the socket layer completed; a packet
  // handed over otherwise is read only as far as both agree.
  if (total < (uint32_t)length) length = (int32_t)total;

  switch (command) {
    case DebugCmd_GameStructure:
      Debug_SendGameStructure(connection);
      return;
    case DebugCmd_Pause:
      Profiler_SetSuspended(true);
      g_StepCode = nullptr;
      g_StepLine = -1;
      g_GamePaused = 1;
      return;
    case DebugCmd_Resume:
      Profiler_SetSuspended(false);
      g_GamePaused = 0;
      g_StepCode = nullptr;
      g_StepLine = -1;
      MainWindow_BringToFront();
      return;
    case DebugCmd_Step: {
      // Steps and breakpoints are never answered, not even when they cannot
      // be read: a reply the debugger does not wait for would be taken for
      // the answer to its next request.
      DebugReader request(packet, length);
      request.Skip((uint32_t)kDebugRequestHeaderSize);
      uint32_t mode = 0;
      if (!request.U32(&mode)) {
        g_DebugConsole->Output("The debugger's step request has no step mode: ignored\n");
        return;
      }
      // Modes other than 0 and 2 step over calls, as mode 1 does.
      Debug_SetStep(mode <= 2 ? (int32_t)mode : 1);
      return;
    }
    case DebugCmd_Breakpoints: {
      DebugReader request(packet, length);
      request.Skip((uint32_t)kDebugRequestHeaderSize);
      if (!Debug_SetBreakpoints(request))
        g_DebugConsole->Output("The debugger's breakpoint request could not be read whole: ignored\n");
      return;
    }
    case DebugCmd_Restart:
      g_NewRoom = RoomRequest_Restart;
      return;
    case DebugCmd_PickedInstance:
      ReplyPickedInstance(connection);
      return;
    default:
      break;
  }
  if (IsReadCommand(command)) {
    Debug_ReplyReadCommands(command, connection, packet, length);
    return;
  }
  g_ReleaseConsole->Output("ProcessDebugPacket called with unknown command %d\n", (int32_t)command);
}
