// The remote-debugger link's state as a test sets it: the frame rates the
// tick counted, the picked instance, whether the server listens (the output
// capture is on) and a debugger is connected, the pending error. Same rule
// as harness::RunSettings; when it goes, the link forgets its capture, its
// server and its client as well.
#pragma once

#include "run_settings_builder.h"
#include "runner/debugger/debug_control.h"
#include "runner/debugger/debug_link.h"

namespace harness {

class DebuggerLink : public detail::ChainedChanges<DebuggerLink> {
 public:
  DebuggerLink() = default;
  ~DebuggerLink() { Debug_StopServer(); }
  DebuggerLink& FrameRates(float sum, int32_t frames) {
    Change(g_DebugControl.fpsSum, sum);
    return Change(g_DebugControl.fpsFrames, frames);
  }
  DebuggerLink& PickedInstance(int32_t id) { return Change(g_DebugControl.pickedInstance, id); }
  DebuggerLink& ServerStarted(bool on = true) { return Change(g_DebugLink.serverStarted, Flag(on)); }
  DebuggerLink& Connected(bool on = true) { return Change(g_DebugLink.connected, Flag(on)); }
  DebuggerLink& PendingError(char* text) { return Change(g_DebugLink.pendingError, text); }
};

}  // namespace harness
