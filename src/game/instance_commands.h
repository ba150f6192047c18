// The commands through which game built-ins and actions change the world:
// creating instances (at the object's depth, at a given depth, on a layer),
// destroying them with or without events, changing their object or sprite,
// destroying or changing everything at a point, room requests, saving the
// screen and extracting an archive. Misuse is reported as a run-time error;
// the built-ins around these only read arguments and shape results.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

// Creation in the current room; the create event runs (the new instance as
// self and other) before the call returns. Null when the object does not
// exist, there is no current room, or (layer forms) the layer is missing.
// The depth form puts the instance on the dynamic layer of that depth, the
// layer forms on the layer with its depth (a name matches ignoring case).
CInstance* Command_CreateInstance(int32_t object, float x, float y);
CInstance* Command_CreateInstanceDepth(int32_t object, float x, float y, int32_t depth);
CInstance* Command_CreateInstanceOnLayer(int32_t object, float x, float y, int32_t layerId);
CInstance* Command_CreateInstanceOnNamedLayer(int32_t object, float x, float y, const char* layerName);

// Destroy and clean-up events (once per instance), then marked for removal.
void Command_DestroyInstance(CInstance* instance);
// Only the clean-up event, then marked for removal.
void Command_DestroyInstanceNoEvents(CInstance* instance);
void Command_ChangeInstance(CInstance* instance, int32_t object, bool performEvents);
void Command_SetSprite(CInstance* instance, int32_t sprite);
void Command_DestroyAtPosition(float x, float y);
void Command_ChangeAtPosition(float x, float y, int32_t object, bool performEvents);

// Room requests: they set the request the frame tick acts on after the step.
bool Command_GotoRoom(int32_t room);
void Command_PreviousRoom();
void Command_NextRoom();
void Command_RestartRoom();
// The same request as Game_End (core), which the window, the loader and fatal
// errors use.
void Command_EndGame();
void Command_RestartGame();

// Writes the window's client area as an opaque PNG file in the save area;
// false when nothing was written (no device, or the file could not be made).
bool Command_SaveScreen(const char* fileName);
// Extracts the archive below the folder (both real paths), never writing
// outside it; the number of files written, 0 when it cannot be opened.
int32_t Command_Unzip(const char* zipPath, const char* destinationFolder);


