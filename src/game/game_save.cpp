#include "game/game_save.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/buffer.h"
#include "core/saved_data_io.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/run_settings.h"
#include "resources/resource_tables.h"
#include "game/collision_index.h"
#include "game/instance.h"
#include "game/instance_layers.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/general_settings.h"
#include "game/room_instances.h"
#include "game/run_state.h"
#include "game/timeline.h"
#include "input/virtual_keys.h"
#include "script/code.h"
#include "script/error_report.h"
#include "script/variables.h"
#include "world/room_services.h"

GameSaveState g_GameSave;

namespace {

// Size of the buffer a file save is written into before it reaches the file.
constexpr int32_t kFileSaveBufferSize = 0x20000;
// Bytes of the fixed part of one instance record (64 four-byte values).
constexpr int64_t kInstanceFixedBytes = 64 * 4;
// Bytes of one run-time tile record (fourteen four-byte values).
constexpr int32_t kTileValues = 14;
// A virtual-key record: two 16-bit values and ten 32-bit ones.
constexpr int64_t kVirtualKeyBytes = 2 * 2 + 10 * 4;
constexpr int32_t kMaxVirtualKeys = 128;

// A save or load that could not be done leaves the game running: the reason
// reaches whoever runs it, also an unattended run.
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warn(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Console_ReportWarning(text);
}

// ---- writing ----

using savedata::PutF32;
using savedata::PutNumber;
using savedata::PutS32;

void PutStringVar(IBuffer* buffer, int32_t which) {
  RValue text = RValue_MakeUndefined();
  Variable_GetStringVar(which, &text);
  buffer->WriteString(RValue_GetStringPointer(&text));
  RValue_Free(&text);
}

void PutChain(IBuffer* buffer, const RoomInstanceChain& chain) {
  PutS32(buffer, chain.count);
  for (CInstance* p = chain.head; p != nullptr; p = p->roomListNext) p->Serialise(buffer);
}

void PutTile(IBuffer* buffer, const RoomTile& t) {
  PutF32(buffer, t.x);
  PutF32(buffer, t.y);
  for (int32_t v : {t.background, t.left, t.top, t.width, t.height}) PutS32(buffer, v);
  PutF32(buffer, t.depth);
  PutS32(buffer, t.id);
  PutF32(buffer, t.xscale);
  PutF32(buffer, t.yscale);
  PutS32(buffer, t.blend);
  PutF32(buffer, t.alpha);
  PutS32(buffer, t.visible);
}

// One room: its settings, background and view slots, its legacy tiles and
// layers, then both instance lists. A physics room is saved without its
// world.
void PutRoom(IBuffer* buffer, CRoom* room) {
  if (room->physicsWorldEnabled) Error_Show("ERROR: game_save unavailable for rooms using physics", false);
  // A room without a caption or code text writes the buffer's text for none.
  buffer->WriteString(room->caption);
  PutS32(buffer, room->width);
  PutS32(buffer, room->height);
  PutS32(buffer, room->speed);
  PutS32(buffer, room->persistent);
  PutNumber(buffer, BUFFER_U32, room->colour);
  PutS32(buffer, room->showColour);
  buffer->WriteString(room->codeText);
  for (const CRoomBackground& b : room->backgrounds) {
    PutS32(buffer, b.visible);
    PutS32(buffer, b.foreground);
    PutS32(buffer, b.index);
    for (float v : {b.x, b.y}) PutF32(buffer, v);
    PutS32(buffer, b.htiled);
    PutS32(buffer, b.vtiled);
    for (float v : {b.hspeed, b.vspeed, b.xscale, b.yscale}) PutF32(buffer, v);
    PutS32(buffer, b.blend);
    PutF32(buffer, b.alpha);
  }
  PutS32(buffer, room->viewsEnabled);
  for (const CRoomView& v : room->views) {
    PutS32(buffer, v.visible);
    // The view rectangle is stored in whole numbers (truncated).
    for (float f : {v.xview, v.yview, v.wview, v.hview}) PutS32(buffer, Crt_DoubleToInt32(std::trunc(f)));
    for (int32_t i : {v.xport, v.yport, v.wport, v.hport}) PutS32(buffer, i);
    PutF32(buffer, v.angle);
    for (int32_t i : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surfaceId, v.cameraId}) PutS32(buffer, i);
  }
  PutS32(buffer, room->tileCount);
  for (int32_t i = 0; i < room->tileCount; ++i) PutTile(buffer, room->tiles[i]);
  PutS32(buffer, room->layers.list.count);
  for (const CLayer* layer = room->layers.list.first; layer != nullptr; layer = layer->next)
    Layer_Serialise(layer, buffer);
  PutChain(buffer, room->activeInstances);
  PutChain(buffer, room->deactivatedInstances);
}

// ---- reading ----

using SaveIn = CheckedBufferReader;

// The run state of rows 2 to 18 of the file.
struct RunStateRecord {
  int32_t gameId = 0;
  int32_t roomIndex = -1;
  int32_t newRoom = -1;
  int32_t transitionKind = 0;
  int32_t score = 0;
  uint8_t showScore = 0;
  uint8_t captionSet = 0;
  std::string captionScore;
  int32_t lives = 0;
  uint8_t showLives = 0;
  std::string captionLives;
  std::string captionHealth;
  double health = 0.0;
  uint8_t showHealth = 0;
  int32_t cursorSprite = -1;
  int32_t roomSteps = 0;
  uint8_t drawEnabled = 1;
};

// Everything a saved game holds, read and checked but not yet applied. The
// rooms and their instances are built apart from the running game: nothing
// of them is in the instance-id map or an object's lists until applied.
struct LoadedGame {
  RunStateRecord run;
  int32_t globalsAt = 0;  // where the global variables start in the buffer
  int32_t roomCount = 0;
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
  int32_t virtualKeysAt = 0;  // where the virtual-key section starts
  std::vector<CRoom*> rooms;
  // The saved camera table, which replaces the running one.
  std::vector<CCamera*> cameras;

  LoadedGame() = default;
  LoadedGame(const LoadedGame&) = delete;
  LoadedGame& operator=(const LoadedGame&) = delete;
  ~LoadedGame() {
    for (CRoom* room : rooms) {
      // The views name the saved cameras, not the running ones.
      if (room != nullptr)
        for (CRoomView& v : room->views) v.cameraId = -1;
      Room_DeleteRunRoom(room);
    }
    for (CCamera* camera : cameras) delete camera;
  }
};

bool IsKnownRequest(int32_t request) {
  switch (request) {
    case RoomRequest_None:
    case RoomRequest_EndGame:
    case RoomRequest_Restart:
    case RoomRequest_LoadGame:
    case RoomRequest_Abort:
      return true;
    default:
      return Room_Exists(request);
  }
}

bool ReadRunState(SaveIn& in, RunStateRecord& r) {
  int32_t header = in.S32("the header");
  if (in.ok() && header != GAME_SAVE_HEADER) return in.Fail("the file is not a saved game");
  r.gameId = in.S32("the run state");
  r.roomIndex = in.S32("the run state");
  r.newRoom = in.S32("the run state");
  r.transitionKind = in.S32("the run state");
  r.score = in.S32("the run state");
  r.showScore = in.Flag("the run state");
  r.captionSet = in.Flag("the run state");
  r.captionScore = in.Text("the run state");
  r.lives = in.S32("the run state");
  r.showLives = in.Flag("the run state");
  r.captionLives = in.Text("the run state");
  r.health = in.F64("the run state");
  r.showHealth = in.Flag("the run state");
  r.captionHealth = in.Text("the run state");
  r.cursorSprite = in.S32("the run state");
  r.roomSteps = in.S32("the run state");
  r.drawEnabled = in.Flag("the run state");
  if (!in.ok()) return false;
  if (!IsKnownRequest(r.newRoom)) return in.Fail("the room request " + std::to_string(r.newRoom) + " is unknown");
  return true;
}

// Reads the global variables into scratch values to prove them whole; the
// apply step reads them again into the globals.
bool CheckGlobals(SaveIn& in) {
  int32_t count = in.S32("the global variables");
  if (!in.ok()) return false;
  if (count != g_GlobalVarNameCount) return in.Fail("Save game format has changed");
  for (int32_t i = 0; i < count; ++i) {
    RValue value = RValue_MakeUnset();
    bool ok = RValue_Deserialise(&value, in.buffer);
    RValue_Release(&value);
    if (!ok) return in.Fail("a global variable is damaged");
  }
  int32_t flags = in.Count("global flag count", 4);
  in.Skip(flags, "the global flags");
  return in.ok();
}

// The camera table, kept apart until the load is applied.
bool ReadCameras(SaveIn& in, LoadedGame& game) {
  if (!CCameraManager::ReadTable(in.buffer, &game.cameras)) return in.Fail("the camera table is damaged");
  return true;
}

// Whether a resource index read from the file is -1 or names a resource.
bool IndexOrNone(int32_t index, bool (*exists)(int32_t)) { return index == -1 || exists(index); }

// Checks an instance record against this game's objects and resources.
bool CheckInstance(SaveIn& in, const CInstance* p, int32_t lastInstanceId, std::unordered_set<int32_t>& ids) {
  const std::string which = "instance " + std::to_string(p->i_id);
  if (p->i_id <= 0 || p->i_id > lastInstanceId) return in.Fail("the instance id " + std::to_string(p->i_id) + " is out of range");
  if (!ids.insert(p->i_id).second) return in.Fail(which + " is stored twice");
  if (!Object_Exists(p->i_objindex)) return in.Fail(which + " has the unknown object " + std::to_string(p->i_objindex));
  if (!IndexOrNone(p->i_spriteindex, Sprite_Exists) || !IndexOrNone(p->i_maskindex, Sprite_Exists))
    return in.Fail(which + " has an unknown sprite");
  if (!IndexOrNone(p->i_pathindex, Path_Exists)) return in.Fail(which + " has an unknown path");
  if (!IndexOrNone(p->i_timelineindex, TimeLine_Exists)) return in.Fail(which + " has an unknown timeline");
  return true;
}

bool ReadChain(SaveIn& in, CRoom* room, bool deactivated, int32_t lastInstanceId, std::unordered_set<int32_t>& ids) {
  int32_t count = in.Count(deactivated ? "deactivated instance count" : "instance count", kInstanceFixedBytes);
  for (int32_t i = 0; i < count && in.ok(); ++i) {
    auto* p = new CInstance(0.0f, 0.0f, 0, 0, false);
    bool read = p->Deserialise(in.buffer, false);
    // Linked at once, so that the room deletes it on every path.
    if (deactivated)
      InstanceChain_Append(&room->deactivatedInstances, p);
    else
      InstanceChain_InsertByDepth(&room->activeInstances, p);
    if (!read) return in.Fail("the file ends inside an instance");
    if (!CheckInstance(in, p, lastInstanceId, ids)) return false;
  }
  return in.ok();
}

// The run-time tiles, with their saved ids (the tile id counter is the
// file's, restored with the rooms). The count is checked before the array is
// made.
bool ReadTiles(SaveIn& in, CRoom* room) {
  const char* what = "a tile";
  const int32_t n = in.Count("tile count", kTileValues * 4);
  if (!in.ok()) return false;
  room->FreeTiles();
  if (n == 0) return true;
  room->tiles = (RoomTile*)MM_Alloc(sizeof(RoomTile) * (size_t)n);
  room->tileCapacity = n;
  for (int32_t i = 0; i < n && in.ok(); ++i) {
    RoomTile t;
    t.x = in.F32(what);
    t.y = in.F32(what);
    t.background = in.S32(what);
    t.left = in.S32(what);
    t.top = in.S32(what);
    t.width = in.S32(what);
    t.height = in.S32(what);
    t.depth = in.F32(what);
    t.id = in.S32(what);
    t.xscale = in.F32(what);
    t.yscale = in.F32(what);
    t.blend = in.S32(what);
    t.alpha = in.F32(what);
    t.visible = in.Flag(what);
    room->tiles[room->tileCount++] = t;
  }
  return in.ok();
}

// A text saved for a room: a room without one saved the text for none, and
// that text is what comes back.
void ReadRoomText(SaveIn& in, char** text) {
  const std::string read = in.Text("a room");
  MM_Free(*text);
  *text = in.ok() ? MM_CopyText(read.c_str()) : nullptr;
}

bool ReadRoom(SaveIn& in, CRoom* room, int32_t lastInstanceId) {
  ReadRoomText(in, &room->caption);
  room->width = in.S32("a room");
  room->height = in.S32("a room");
  room->speed = in.S32("a room");
  room->persistent = in.Flag("a room");
  room->colour = in.U32("a room");
  room->showColour = in.Flag("a room");
  // The code that runs comes from the room's definition, the text is the file's.
  ReadRoomText(in, &room->codeText);
  for (CRoomBackground& b : room->backgrounds) {
    b.visible = in.Flag("a background");
    b.foreground = in.Flag("a background");
    b.index = in.S32("a background");
    b.x = in.F32("a background");
    b.y = in.F32("a background");
    b.htiled = in.Flag("a background");
    b.vtiled = in.Flag("a background");
    b.hspeed = in.F32("a background");
    b.vspeed = in.F32("a background");
    b.xscale = in.F32("a background");
    b.yscale = in.F32("a background");
    b.blend = in.S32("a background");
    b.alpha = in.F32("a background");
  }
  room->viewsEnabled = in.Flag("a room");
  for (CRoomView& v : room->views) {
    v.visible = in.Flag("a view");
    for (float* f : {&v.xview, &v.yview, &v.wview, &v.hview}) *f = (float)in.S32("a view");
    for (int32_t* i : {&v.xport, &v.yport, &v.wport, &v.hport}) *i = in.S32("a view");
    v.angle = in.F32("a view");
    for (int32_t* i : {&v.hborder, &v.vborder, &v.hspeed, &v.vspeed, &v.object, &v.surfaceId, &v.cameraId})
      *i = in.S32("a view");
  }
  if (!ReadTiles(in, room)) return false;
  // The saved layers replace those the room's definition brought.
  Layer_DestroyAll(room);
  // The smallest layer block: eleven values and four empty element groups.
  int32_t layers = in.Count("layer count", 15 * 4);
  for (int32_t i = 0; i < layers && in.ok(); ++i) {
    std::string fault;
    if (!Layer_RestoreFromBuffer(room, in.buffer, &fault)) in.Fail(fault);
  }
  if (!in.ok()) return false;
  std::unordered_set<int32_t> ids;
  return ReadChain(in, room, false, lastInstanceId, ids) && ReadChain(in, room, true, lastInstanceId, ids);
}

bool ReadRooms(SaveIn& in, LoadedGame& game) {
  game.roomCount = in.Count("run-time room count", 4);
  game.lastInstanceId = in.S32("the room section");
  game.lastTileId = in.S32("the room section");
  if (!in.ok()) return false;
  // The next instance or tile takes the id after the last one.
  if (game.lastInstanceId == INT32_MAX || game.lastTileId == INT32_MAX)
    return in.Fail("the last instance or tile id leaves no id for the next");
  if (game.roomCount > Room_Count())
    return in.Fail("the file holds " + std::to_string(game.roomCount) + " rooms, the game " +
                   std::to_string(Room_Count()));
  game.rooms.assign((size_t)game.roomCount, nullptr);
  for (int32_t i = 0; i < game.roomCount; ++i) {
    if (in.S32("the room section") == 0) continue;
    if (!in.ok()) return false;
    if (!Room_Exists(i)) return in.Fail("room " + std::to_string(i) + " does not exist");
    auto* room = new CRoom();
    game.rooms[(size_t)i] = room;
    // Settings the file does not hold (creation code, stored instances) come
    // from the room's definition. Its views' cameras are the file's: the
    // copies the definition's cameras gave go again.
    room->Assign(Room_Get(i), false);
    for (CRoomView& v : room->views) {
      g_CameraManager.DestroyCamera(v.cameraId);
      v.cameraId = -1;
    }
    if (!ReadRoom(in, room, game.lastInstanceId)) return false;
  }
  const int32_t current = game.run.roomIndex;
  if (current < 0 || current >= game.roomCount || game.rooms[(size_t)current] == nullptr)
    return in.Fail("the current room " + std::to_string(current) + " is not in the file");
  return true;
}

bool ReadVirtualKeys(SaveIn& in) {
  int32_t header = in.S32("the virtual keys");
  if (in.ok() && header != GAME_SAVE_HEADER) return in.Fail("the virtual-key section is damaged");
  int32_t count = in.Count("virtual key count", kVirtualKeyBytes);
  if (in.ok() && count > kMaxVirtualKeys) return in.Fail("there are more virtual keys than a game can have");
  // Checked here, read into the table once the whole save is known sound.
  for (int32_t i = 0; i < count && in.ok(); ++i) {
    in.Number(BUFFER_S16, "a virtual key");
    in.Number(BUFFER_S16, "a virtual key");
    in.Skip(10, "a virtual key");
  }
  return in.ok();
}

void SetCaption(int32_t which, const std::string& text) {
  RValue value = RValue_MakeUndefined();
  RValue_InitString(&value, text.c_str());
  Variable_SetStringVar(which, &value);
  RValue_Free(&value);
}

void ApplyRunState(const RunStateRecord& r) {
  g_GameId = r.gameId;
  g_CurrentRoomIndex = r.roomIndex;
  // A load request stored in the save is the load that brought it back:
  // kept, it would load the same file again every frame.
  g_NewRoom = r.newRoom == RoomRequest_LoadGame ? RoomRequest_None : r.newRoom;
  g_TransitionKind = r.transitionKind;
  g_Score = r.score;
  g_ShowScore = r.showScore;
  g_CaptionSetByScript = r.captionSet;
  SetCaption(STRING_VAR_CAPTION_SCORE, r.captionScore);
  g_Lives = r.lives;
  g_ShowLives = r.showLives;
  SetCaption(STRING_VAR_CAPTION_LIVES, r.captionLives);
  g_Health = r.health;
  g_ShowHealth = r.showHealth;
  SetCaption(STRING_VAR_CAPTION_HEALTH, r.captionHealth);
  g_CursorSprite = r.cursorSprite;
  g_RoomStepCount = r.roomSteps;
  g_DrawEventEnabled = r.drawEnabled;
}

// Replaces the run-time rooms with the loaded ones; the current room's
// instances join the instance-id map and their objects' lists.
void ApplyRooms(LoadedGame& game) {
  for (int32_t i = 0; i < g_RunRooms.length; ++i) {
    CRoom* old = g_RunRooms.items[i];
    g_RunRooms.items[i] = nullptr;
    if (old == g_CurrentRoom) g_CurrentRoom = nullptr;
    Room_DeleteRunRoom(old);
  }
  if (g_CurrentRoom != nullptr) {
    Room_DeleteRunRoom(g_CurrentRoom);
    g_CurrentRoom = nullptr;
  }
  g_ActivationChanges.Clear();
  // After the old rooms, which destroy their views' cameras by id.
  g_CameraManager.ReplaceWith(&game.cameras);
  g_RunRooms.SetLength(0);
  g_RunRooms.SetLength(game.roomCount);
  for (int32_t i = 0; i < game.roomCount; ++i) g_RunRooms.items[i] = game.rooms[(size_t)i];
  game.rooms.clear();
  g_LastInstanceId = game.lastInstanceId;
  g_LastTileId = game.lastTileId;

  CRoom* room = g_RunRooms.items[g_CurrentRoomIndex];
  g_CurrentRoom = room;
  g_InstancesPendingDestroy = 0;
  for (CInstance* p = room->activeInstances.head; p != nullptr; p = p->roomListNext) {
    if (p->object != nullptr) p->object->AddInstance(p);
    g_InstanceIdMap.Insert(p->i_id, p);
    if (p->i_marked) ++g_InstancesPendingDestroy;
  }
  for (CInstance* p = room->deactivatedInstances.head; p != nullptr; p = p->roomListNext)
    g_InstanceIdMap.Insert(p->i_id, p);
  // Every instance finds its layer again by its saved layer id.
  Layer_InitRoomLayers(room);
  // Only the current room's instances are filed in the collision tree; the
  // stored persistent rooms' wait until their room starts again.
  Collision_EnterRoom();
  Room_SetWindowSize();
}

}  // namespace

// ---- saving ----

void Game_SaveRunState(IBuffer* buffer) {
  PutS32(buffer, GAME_SAVE_HEADER);
  PutS32(buffer, g_GameId);
  PutS32(buffer, g_CurrentRoomIndex);
  PutS32(buffer, g_NewRoom);
  PutS32(buffer, g_TransitionKind);
  PutS32(buffer, g_Score);
  PutS32(buffer, g_ShowScore ? 1 : 0);
  PutS32(buffer, g_CaptionSetByScript ? 1 : 0);
  PutStringVar(buffer, STRING_VAR_CAPTION_SCORE);
  PutS32(buffer, g_Lives);
  PutS32(buffer, g_ShowLives);
  PutStringVar(buffer, STRING_VAR_CAPTION_LIVES);
  PutNumber(buffer, BUFFER_F64, g_Health);
  PutS32(buffer, g_ShowHealth);
  PutStringVar(buffer, STRING_VAR_CAPTION_HEALTH);
  PutS32(buffer, g_CursorSprite);
  PutS32(buffer, g_RoomStepCount);
  PutS32(buffer, g_DrawEventEnabled ? 1 : 0);
}

void Game_SaveRooms(IBuffer* buffer) {
  PutS32(buffer, g_RunRooms.length);
  PutS32(buffer, g_LastInstanceId);
  PutS32(buffer, g_LastTileId);
  for (int32_t i = 0; i < g_RunRooms.length; ++i) {
    CRoom* room = g_RunRooms.items[i];
    PutS32(buffer, room != nullptr ? 1 : 0);
    if (room != nullptr) PutRoom(buffer, room);
  }
}

static void WriteSave(IBuffer* buffer) {
  Game_SaveRunState(buffer);
  Variable_SaveGlobals(buffer);
  g_CameraManager.Serialise(buffer);
  Game_SaveRooms(buffer);
  VirtualKey_SaveState(buffer);
}

bool Game_SaveToBuffer(int32_t bufferId) {
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer == nullptr) return false;
  WriteSave(buffer);
  return true;
}

bool Game_Save(const char* fileName) {
  int32_t id = Buffer_Create(kFileSaveBufferSize, BUFFER_GROW, 1);
  IBuffer* buffer = Buffer_Get(id);
  if (buffer == nullptr) return false;
  WriteSave(buffer);
  // The buffer starts larger than the save: only the bytes written go out.
  bool written = fileName != nullptr && LoadSave_WriteSaveFile(fileName, buffer->GetData(), (size_t)buffer->position);
  if (!written) Warn("WARNING: Game save failed, %s could not be written\n", fileName != nullptr ? fileName : "");
  Buffer_Free(id);
  return written;
}

// ---- loading ----

static bool LoadQueued() { return g_GameSave.queuedBuffer >= 0; }

bool Game_QueueLoad(int32_t bufferId) {
  if (LoadQueued()) {
    Warn("WARNING: Load game being ignored due to load game already queued\n");
    return false;
  }
  if (Buffer_Get(bufferId) == nullptr) {
    Warn("WARNING: No buffer available for %d\n", bufferId);
    return false;
  }
  g_GameSave.queuedBuffer = bufferId;
  return true;
}

void Game_Load(const char* fileName) {
  if (fileName == nullptr) {
    Warn("WARNING: Game load failed, null filename passed\n");
    return;
  }
  // A load already queued keeps its buffer; this request makes none.
  if (LoadQueued()) {
    Warn("WARNING: Load game being ignored due to load game already queued\n");
    return;
  }
  size_t size = 0;
  uint8_t* bytes = nullptr;
  if (LoadSave_SaveFileExists(fileName))
    bytes = LoadSave_ReadSaveFile(fileName, &size);
  else if (LoadSave_GameFileExists(fileName))
    bytes = LoadSave_ReadGameFile(fileName, &size);
  if (bytes == nullptr || size > (size_t)INT32_MAX) {
    MM_Free(bytes);
    Warn("WARNING: Game load failed, %s not found\n", fileName);
    return;
  }
  int32_t id = Buffer_CreateFromMemory(bytes, (int32_t)size, true);
  if (!Game_QueueLoad(id)) {
    Buffer_Free(id);
    return;
  }
  g_GameSave.queuedFileBuffer = id;
}

bool Game_LoadFromBuffer(IBuffer* buffer) {
  SaveIn in{buffer, {}};
  // Reading the rooms raises the id counters of layers and cameras past the
  // ids it meets (a room's copy takes new cameras for its views); a refused
  // load puts them back.
  const int32_t layerIdFloor = g_LayerIdFloor;
  const int32_t nextCameraId = g_CameraManager.nextId;
  {
    LoadedGame game;
    bool sound = ReadRunState(in, game.run);
    if (sound) {
      game.globalsAt = buffer->position;
      sound = CheckGlobals(in) && ReadCameras(in, game) && ReadRooms(in, game);
      game.virtualKeysAt = buffer->position;
      sound = sound && ReadVirtualKeys(in);
    }
    if (sound) {
      const int32_t end = buffer->position;
      ApplyRunState(game.run);
      buffer->position = game.globalsAt;
      Variable_LoadGlobals(buffer);
      buffer->position = end;
      ApplyRooms(game);
      buffer->position = game.virtualKeysAt;
      VirtualKey_LoadState(buffer);
      buffer->position = end;
      return true;
    }
  }
  g_LayerIdFloor = layerIdFloor;
  g_CameraManager.nextId = nextCameraId;
  Warn("WARNING: Game load refused, the saved game is damaged: %s\n", in.fault.c_str());
  return false;
}

bool Run_ApplyQueuedLoad() {
  if (!LoadQueued()) return true;
  const int32_t id = g_GameSave.queuedBuffer;
  const int32_t fileBuffer = g_GameSave.queuedFileBuffer;
  g_GameSave.queuedBuffer = -1;
  g_GameSave.queuedFileBuffer = -1;
  IBuffer* buffer = Buffer_Get(id);
  bool loaded = false;
  if (buffer == nullptr)
    Warn("WARNING: No buffer available for %d\n", id);
  else
    loaded = Game_LoadFromBuffer(buffer);
  if (fileBuffer >= 0) Buffer_Free(fileBuffer);
  return loaded;
}

void GameSave_Reset() {
  if (g_GameSave.queuedFileBuffer >= 0) Buffer_Free(g_GameSave.queuedFileBuffer);
  MM_Free(g_GameSave.queuedLoadFileName);
  g_GameSave = GameSaveState{};
}
