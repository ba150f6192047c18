// How the room's drawing reaches instances: which of them take part in a
// draw event pass, performing it, and drawing an instance (its draw event or
// else its sprite) in the layer and depth-merged passes. The passes
// themselves are the world's (world/room_drawing.h); InstanceDrawing_
// InstallHooks fills its hooks.
#pragma once

class CInstance;

// The instance whose draw event or default drawing runs, or null.
extern CInstance* g_CurrentDrawInstance;

// The draw event (8, 0) with the instance as the current draw instance when
// its object has one; otherwise its sprite, when it exists, as the instance
// shows it. Nothing when the instance is invisible or its object is gone.
void Instance_Draw(CInstance* instance);

void InstanceDrawing_InstallHooks();
