// The sprite and frame arguments of the sprite-drawing built-ins, read and
// checked in one place, and the calling instance's image index those
// built-ins fall back on.
#pragma once
#include <cstdint>

struct RValue;
class CInstance;

// Reads the sprite (argument 0) and the frame (argument 1) of a sprite-drawing
// built-in. A frame below 0 stands for the calling instance's current image:
// floor of its image_index. A sprite that does not exist is reported ("Trying
// to draw non-existing sprite.", not fatal) and the answer is false: the
// caller draws nothing. On true both outputs are set.
bool Function_GetSpriteAndFrame(CInstance* self, RValue* args, int32_t* sprite, int32_t* frame);

// The calling instance's image_index as the game model keeps it; 0 without
// an instance or while no reader is installed. The game model installs the
// reader at start-up, since instances live above this folder.
using ImageIndexReader = float (*)(CInstance* self);
void SpriteDrawArgs_SetImageIndexReader(ImageIndexReader reader);
ImageIndexReader SpriteDrawArgs_ImageIndexReader();
float SpriteDrawArgs_ImageIndex(CInstance* self);
