// The GUI view and the virtual-key table as tests set them: back to the
// start-up state, and a key record placed where a test wants it.
#pragma once

#include "input/virtual_keys.h"
#include "world/gui_view.h"

namespace harness {

inline void ResetGuiView() { g_GuiView = GuiViewState(); }
inline void PlaceVirtualKey(int32_t slot, const VirtualKey& key) { g_VirtualKeyState.keys[slot] = key; }

}  // namespace harness
