#include "runner/back_ends.h"

#include "audio/audio_back_end.h"
#include "core/console.h"
#include "core/run_settings.h"
#include "io/extension_back_end.h"
#include "io/http_back_end.h"
#include "io/network_back_end.h"
#include "physics/physics_back_end.h"
#include "runner/command_line.h"
#include "services/services_back_end.h"

namespace {

struct Choice {
  const char* subsystem;
  const char* (*choose)(bool nullOnly);
  bool nullOnly;
};

}  // namespace

void Runner_ChooseBackEnds() {
  const Choice choices[] = {
      {"Audio", Audio_ChooseBackEnd, g_NoAudio != 0 || g_Headless != 0},
      {"Physics", Physics_ChooseBackEnd, false},
      {"HTTP", Http_ChooseBackEnd, false},
      {"Network", Network_ChooseBackEnd, false},
      {"Services", Services_ChooseBackEnd, false},
      {"Extensions", Extension_ChooseBackEnd, false},
  };
  for (const Choice& choice : choices) {
    g_VerboseConsole->Output("%s back end: %s\n", choice.subsystem, choice.choose(choice.nullOnly));
  }
}
