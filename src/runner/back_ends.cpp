#include "runner/back_ends.h"

#include "audio/audio_back_end.h"
#include "core/console.h"
#include "core/run_settings.h"
#include "io/extension_back_end.h"
#include "io/http_back_end.h"
#include "io/library_calls.h"
#include "io/network_back_end.h"
#include "io/network_table.h"
#include "physics/physics_back_end.h"
#include "runner/command_line.h"
#include "services/services_back_end.h"

namespace {

void Log(const char* subsystem, const char* name) { g_VerboseConsole->Output("%s back end: %s\n", subsystem, name); }

}  // namespace

void Runner_ChooseBackEnds() {
  // -noaudio alone turns sound off; a headless run, or a machine without a
  // device, plays on the loopback device rendered by the frame clock.
  Log("Audio", Audio_BackEnds().Choose(g_NoAudio != 0));
  Log("Physics", Physics_BackEnds().Choose(false));
  Log("HTTP", Http_BackEnds().Choose(false));
  Log("Network", Network_BackEnds().Choose(false));
  g_NetworkSettings.debugDump = g_NetworkDebug != 0;
  Log("Services", Services_BackEnds().Choose(false));
  Log("Extensions", Extension_BackEnds().Choose(false));
  // -ext: library functions are still defined but no longer called.
  DLL_SetCallsSwitchedOff(g_ExtDebug != 0);
}
