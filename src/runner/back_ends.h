// The back ends a run uses, chosen at start-up from each subsystem's table.
#pragma once

// Chooses the audio, physics, HTTP, network, services and extension forms and
// names each on the start-up log. Audio keeps its null form under -noaudio
// and in a headless run, which has no audio device.
void Runner_ChooseBackEnds();
