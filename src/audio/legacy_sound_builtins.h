// The older sound system's built-ins (sound_*, sound_effect_*, sound_3d_*)
// and the CD rows (cd_*, MCI_command), registered ahead of the audio
// engine's rows.
#pragma once

void LegacySound_RegisterFunctions();
