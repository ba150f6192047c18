/*
 * Advances every layer of a room by one step: the layer scrolls by its speeds, then its elements
 * are walked and moved on by type. Backgrounds and sprites go through ElementAnimation_NextImage,
 * tilemaps through ElementAnimation_NextTileFrame. Both helpers only compute a new value, which
 * CRoom::UpdateLayers stores back in the element.
 */
#include "world/element_animation.h"

#include <cmath>

#include "core/run_settings.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/sprite_table.h"
#include "world/room_services.h"

float ElementAnimation_NextImage(float index, float speed, int32_t speedType, double fps, int32_t frameCount) {
  if (speedType == 1)
    index += speed;
  else if (fps != 0.0)
    index += (float)(speed / fps);
  const float n = (float)frameCount;
  // Wraps once, not by a full modulo: with 4 frames, 4.5 becomes 0.5, but a jump to 9 becomes 5.
  // With 0 frames nothing is added or taken.
  if (n <= index)
    index -= n;
  else if (index < 0.0f)
    index += n;
  return index;
}

double ElementAnimation_NextTileFrame(double frame, int64_t frameTimeMicros, int32_t frames, double fps) {
  // Each of these would divide by 0.
  if (frameTimeMicros <= 0 || fps == 0.0 || frames <= 0) return frame;
  // A frame time of 100,000 microseconds is 10 frames a second, so at 60 fps each step adds about
  // 0.167.
  frame += (1000000.0 / (double)frameTimeMicros) / fps;
  return std::fmod(frame, (double)frames);
}

void CRoom::UpdateLayers(double fps) {
  if (!g_PackageV2) return;
  for (CLayer* layer = layers.list.first; layer != nullptr; layer = layer->next) {
    layer->x += layer->hspeed;
    layer->y += layer->vspeed;
    for (LayerElement* element = layer->elements.first; element != nullptr; element = element->next) {
      if (element->type == LayerElementType_Background) {
        LayerBackgroundData* d = static_cast<LayerBackgroundElement*>(element)->data;
        if (d == nullptr) continue;
        d->imageIndex = ElementAnimation_NextImage(d->imageIndex, d->imageSpeed, d->speedType, fps,
                                                   Sprite_GetFrameCount(d->spriteIndex));
      } else if (element->type == LayerElementType_Sprite) {
        auto* sprite = static_cast<LayerSpriteElement*>(element);
        sprite->imageIndex = ElementAnimation_NextImage(sprite->imageIndex, sprite->imageSpeed, sprite->speedType, fps,
                                                        Sprite_GetFrameCount(sprite->spriteIndex));
      } else if (element->type == LayerElementType_Tilemap) {
        // Tile-set animation: a background that is no tile set has no frame
        // time, and its tilemap keeps frame 0.
        auto* tilemap = static_cast<LayerTilemapElement*>(element);
        if (const CBackground* tileSet = Background_Get(tilemap->tileSet)) {
          tilemap->frame = (float)ElementAnimation_NextTileFrame(tilemap->frame, tileSet->frameTime,
                                                                 tileSet->framesPerTile, fps);
        }
      } else if (element->type == LayerElementType_Instance) {
        // The elements of deactivated instances sit at the tail.
        const CScriptInstance* instance = static_cast<LayerInstanceElement*>(element)->instance;
        // The first deactivated instance therefore ends this layer's walk; the next layer is still
        // updated.
        if (instance != nullptr && instance->i_deactivated) break;
      }
    }
  }
}
