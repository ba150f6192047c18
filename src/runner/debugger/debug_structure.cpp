// The game-structure reply (command 2): everything static the debugger needs
// to show code and to map run-time data back to names. Seven sections, each
// opened by its tag: VER_ (version and platform), CODE (every live code
// entry's bytecode), OBJ_ (objects and their own events), SCRT (scripts),
// FUNC (names of built-ins, variables and the package strings), CCOD (room
// and placed-instance creation code), TMLN (timelines).
//
// Every count equals the entries that follow it; counts only known once a
// list is written go out as 0 and are patched afterwards. Code entries are
// named by their index and their code handle (debug_code_handles.cpp).
#include <cstdint>

#include "core/buffer.h"
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/package_image.h"
#include "game/event.h"
#include "game/object.h"
#include "game/timeline.h"
#include "runner/debugger/debug_link.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/code.h"
#include "script/debug_wire.h"
#include "script/function_registry.h"
#include "script/interpreter/vm_buffer.h"
#include "script/script_names.h"
#include "script/scripts.h"
#include "script/variables.h"
#include "services/platform_constants.h"
#include "world/room_services.h"

namespace {

// A tag's four letters read from the most significant byte: "VER_" is
// 0x5645525F, which goes out little-endian like every other word.
constexpr uint32_t Tag(const char (&name)[5]) {
  return (uint32_t)(uint8_t)name[0] << 24 | (uint32_t)(uint8_t)name[1] << 16 | (uint32_t)(uint8_t)name[2] << 8 |
         (uint32_t)(uint8_t)name[3];
}

constexpr uint32_t kStructureVersion = 4;
// The string table is named by a fixed identifier, not an address: the
// debugger only sends it back, and nothing of the runner is reachable by it.
constexpr uint64_t kStringTableHandle = 1;
constexpr uint32_t kNoCode = 0xFFFFFFFFu;
// The flag bits the reply carries: solid, visible, persistent.
constexpr uint32_t kObjectReplyFlags = OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT;

// The code entry's index when it names one of the package's code entries.
bool HasCodeIndex(const CCode* code) { return code != nullptr && code->index >= 0; }

void WriteCodeRef(DebugWriter& w, const CCode* code) {
  w.U32((uint32_t)code->index);
  w.U64(Debug_CodeHandle(code->index));
}

void WriteVersion(DebugWriter& w) {
  w.U32(kStructureVersion);
  w.U32((uint32_t)Platform_GetOSType());
}

void WriteCode(DebugWriter& w) {
  const int32_t at = w.Placeholder();
  uint32_t count = 0;
  for (const CCode* c = g_CCodeList; c != nullptr; c = c->next) {
    if (c->index < 0) continue;
    w.U32((uint32_t)c->index);
    w.String(c->name);
    const VMBuffer* b = c->code;
    if (b != nullptr && b->code != nullptr && b->size > 0) {
      w.Bytes(b->code, (uint32_t)b->size);
    } else {
      w.Bytes(nullptr, 0);
    }
    ++count;
  }
  w.PatchU32(at, count);
}

void WriteObjects(DebugWriter& w) {
  const int32_t at = w.Placeholder();
  uint32_t count = 0;
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    const CObject* o = it.Value();
    if (o == nullptr) continue;
    w.U32((uint32_t)o->index);
    w.U32(o->flags & kObjectReplyFlags);
    w.I32(o->spriteIndex);
    w.I32(o->maskIndex);
    w.I32(o->depth);
    w.I32(o->parentIndex);
    w.String(o->name);
    for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
      const ObjectEventList& list = o->events[type];
      const int32_t eventsAt = w.Placeholder();
      uint32_t events = 0;
      for (int32_t number = 0; list.events != nullptr && number < list.count; ++number) {
        const CEvent* e = list.events[number];
        // Only the object's own usable events that run code.
        if (e == nullptr || e->defined == nullptr || !HasCodeIndex(e->code)) continue;
        w.U32((uint32_t)number);
        WriteCodeRef(w, e->code);
        w.String(e->code->name);
        ++events;
      }
      w.PatchU32(eventsAt, events);
    }
    ++count;
  }
  w.PatchU32(at, count);
}

void WriteScripts(DebugWriter& w) {
  const int32_t at = w.Placeholder();
  uint32_t count = 0;
  for (int32_t i = 0; i < g_ScriptCount; ++i) {
    const CScript* s = Script_Get(i);
    const CCode* code = s != nullptr ? s->code : nullptr;
    if (HasCodeIndex(code)) {
      WriteCodeRef(w, code);
    } else {
      w.I32(-1);
    }
    const char* name = s != nullptr && s->name != nullptr ? s->name : (g_ScriptNames ? g_ScriptNames[i] : nullptr);
    w.String(name);
    ++count;
  }
  w.PatchU32(at, count);
}

void WriteNames(DebugWriter& w) {
  w.U32((uint32_t)(g_BuiltinFunctionCount > 0 ? g_BuiltinFunctionCount : 0));
  for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) w.String(g_BuiltinFunctions[i].name);

  int32_t named = 0;
  for (int32_t i = 0; i < g_BuiltinVarCount && i < MAX_BUILTIN_VARIABLES; ++i) {
    if (g_BuiltinVars[i].name != nullptr) ++named;
  }
  w.U32((uint32_t)named);
  for (int32_t i = 0; i < named; ++i) w.String(g_BuiltinVars[i].name);

  const int32_t globals = g_GlobalVarNames != nullptr ? g_GlobalVarNameCount : 0;
  w.U32((uint32_t)globals);
  for (int32_t i = 0; i < globals; ++i) {
    w.I32(i);
    w.String(g_GlobalVarNames[i]);
  }

  const int32_t instances = g_InstanceVarNames != nullptr ? g_InstanceVarNameCount : 0;
  w.U32((uint32_t)instances);
  for (int32_t i = 0; i < instances; ++i) {
    w.I32(VARIABLE_ID_USER_BASE + i);
    w.String(g_InstanceVarNames[i]);
  }

  const int32_t entries = Variable_LocalNameEntryCount();
  w.U32((uint32_t)entries);
  for (int32_t e = 0; e < entries; ++e) {
    int32_t locals = 0;
    w.String(Variable_LocalNameEntry(e, &locals));
    w.U32((uint32_t)locals);
    for (int32_t j = 0; j < locals; ++j) {
      int32_t slot = 0;
      const char* name = nullptr;
      Variable_LocalNameAt(e, j, &slot, &name);
      w.I32(2 * VARIABLE_ID_USER_BASE + slot);
      w.String(name);
    }
  }

  w.U64(kStringTableHandle);
  const int32_t strings = g_StringTable != nullptr ? g_StringCount : 0;
  w.U32((uint32_t)strings);
  for (int32_t i = 0; i < strings; ++i) w.String(Package_GetString(i));
}

// The name of placed instance k (counted over every instance entry written,
// all rooms) from the debug-information file's INST table: the entry is the
// offset of a record whose first word is the offset of the name. Null when
// the file, the table or the entry is absent or lies outside the file.
const char* InstanceCodeName(int32_t k) {
  if (g_DebugInfoImage == nullptr || g_DebugInfoINST == nullptr || k < 0 || k >= g_DebugInfoINSTCount) {
    return nullptr;
  }
  const uint32_t record = g_DebugInfoINST[k];
  if (record == 0 || !Inside(g_DebugInfoSize, record, 4)) return nullptr;
  return TextAt(g_DebugInfoImage, g_DebugInfoSize, ReadU32(g_DebugInfoImage + record));
}

void WriteRoomCode(DebugWriter& w) {
  const int32_t rooms = Room_Count() > 0 ? Room_Count() : 0;
  w.U32((uint32_t)rooms);
  int32_t written = 0;
  for (int32_t r = 0; r < rooms; ++r) {
    const CRoom* room = Room_Get(r);
    w.String(r < g_RoomNames.length ? g_RoomNames.items[r] : nullptr);
    if (room != nullptr && HasCodeIndex(room->creationCode)) {
      WriteCodeRef(w, room->creationCode);
    } else {
      w.U32(kNoCode);
    }
    const int32_t at = w.Placeholder();
    uint32_t count = 0;
    if (room != nullptr && room->hasStoredRecord && room->storedInstances != nullptr) {
      for (int32_t i = 0; i < room->storedInstanceCount; ++i) {
        const uint8_t* record = room->storedInstances[i];
        if (record == nullptr) continue;
        const int32_t object = ReadI32(record + 8);
        if (object < 0) continue;
        const CCode* code = room->storedCodeSlots != nullptr ? Code_Get(room->storedCodeSlots[i]) : nullptr;
        if (!HasCodeIndex(code)) continue;
        WriteCodeRef(w, code);
        w.String(InstanceCodeName(written));
        w.U32((uint32_t)object);
        ++written;
        ++count;
      }
    }
    w.PatchU32(at, count);
  }
}

void WriteTimelines(DebugWriter& w) {
  const int32_t timelines = TimeLine_Count() > 0 ? TimeLine_Count() : 0;
  w.U32((uint32_t)timelines);
  for (int32_t t = 0; t < timelines; ++t) {
    const CTimeLine* tl = TimeLine_Get(t);
    // A deleted timeline keeps its slot: "<null>" and no moments.
    w.String(tl != nullptr ? TimeLine_GetName(t) : nullptr);
    const int32_t at = w.Placeholder();
    uint32_t count = 0;
    for (int32_t m = 0; tl != nullptr && m < tl->GetMomentCount(); ++m) {
      // A moment that runs no code entry of its own (a script moment) has
      // nothing to name.
      const CEvent* e = tl->GetMomentEvent(m);
      if (e == nullptr || !HasCodeIndex(e->code)) continue;
      w.I32(tl->GetMomentTime(m));
      WriteCodeRef(w, e->code);
      ++count;
    }
    w.PatchU32(at, count);
  }
}

}  // namespace

void Debug_SendGameStructure(DebugConnection* connection) {
  if (connection == nullptr || connection->reply == nullptr) return;
  IBuffer* reply = connection->reply;
  reply->position = 0;
  DebugWriter w(reply);
  w.BeginReply(DebugCmd_GameStructure);
  w.U32(Tag("VER_"));
  WriteVersion(w);
  w.U32(Tag("CODE"));
  WriteCode(w);
  w.U32(Tag("OBJ_"));
  WriteObjects(w);
  w.U32(Tag("SCRT"));
  WriteScripts(w);
  w.U32(Tag("FUNC"));
  WriteNames(w);
  w.U32(Tag("CCOD"));
  WriteRoomCode(w);
  w.U32(Tag("TMLN"));
  WriteTimelines(w);
  const int32_t total = w.Finish();
  if (!w.ok()) {
    // The reply buffer could not grow: no partial structure goes out.
    g_DebugConsole->Output("Debug_SendGameStructure: the reply does not fit in memory\n");
    reply->position = 0;
    reply->usedSize = 0;
    Debug_SendErrorReply(connection, DebugCmd_GameStructure, "the game structure does not fit in memory");
    return;
  }
  g_DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", total);
  Debug_SendReply(connection, total);
}
