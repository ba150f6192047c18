// Placeholder: the link is being written.
#include "runner/debugger/debug_link.h"

DebugLinkState g_DebugLink;

void ProcessDebugPacket(DebugConnection*, const uint8_t*, int32_t) {}
void Debug_SendReply(DebugConnection*, int32_t) {}
void Debug_SendErrorReply(DebugConnection*, uint32_t, const char*) {}
void Debug_PollServer() {}
bool Debug_IsConnected() { return g_DebugLink.connected != 0; }
void Debug_SetConnected(bool connected) { g_DebugLink.connected = connected; }
void Debug_SetPaused(bool) {}
void Debug_CaptureOutput(const char*) {}
void Debug_WriteCapturedOutput(DebugWriter&) {}
void Debug_WritePendingError(DebugWriter&) {}
void DebuggerPing() {}
void DebuggerCreateIPSocket() {}
void DebuggerDestroyIPSocket() {}
