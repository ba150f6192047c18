// How instances are drawn: draw_self and the routine behind it, and how the
// drawing of layers reaches instances (drawing an instance: its draw event or
// else its sprite; its depth; a layer's scripts). The room's frame and its
// event passes are game/room_frame.h's; InstanceDrawing_InstallHooks fills
// the layer drawing's hooks.
#pragma once

class CInstance;

// The instance whose draw event, default drawing or draw_self runs, or null.
extern CInstance* g_CurrentDrawInstance;

// Draws the instance's sprite_index at frame floor(image_index), at (x, y),
// with its image scales, angle, blend and alpha. A sprite_index that names no
// sprite is reported ("Trying to draw non-existing sprite.", not fatal) and
// nothing is drawn.
void Draw_Self(CInstance* instance);

// The draw event (8, 0) with the instance as the current draw instance when
// its object has one; otherwise its sprite, when it exists, as the instance
// shows it. Nothing when the instance is invisible or its object is gone.
void Instance_Draw(CInstance* instance);

// Registers draw_self (no arguments): Draw_Self of the calling instance. One
// run of the graphics group.
void InstanceDrawing_RegisterFunctions();

// Fills the room drawing's hooks, and lets the sprite-drawing built-ins below
// this folder read the calling instance's image_index (their frame -1).
void InstanceDrawing_InstallHooks();
