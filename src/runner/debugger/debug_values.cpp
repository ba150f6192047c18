// The debugger's view of values and of the running code: the value
// encoding, script objects' property lists, the locals, globals and call
// stack of the running execution, the room's instance list, the two
// VM-state layouts, and the read sub-commands over instances (7), script
// objects (8), the VM state (11) and arrays (12).
#include <cstdio>
#include <string>

#include "core/buffer.h"
#include "core/memory_manager.h"
#include "core/run_settings.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "runner/debugger/debug_link.h"
#include "runner/debugger/debug_state_parts.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/code.h"
#include "script/debug_wire.h"
#include "script/interpreter/vm_exec.h"
#include "script/object_model/js_object_model.h"
#include "script/script_instance.h"
#include "script/variables.h"
#include "world/room_services.h"

namespace {

// Written where the argument count of the running code would stand when the call stack was not
// asked for, and nothing follows it. A plain 0 would read as a running code with no arguments.
constexpr uint32_t kNotAsked = 0xFFFFFFFFu;
// Rows of an array sent at most for one request entry.
constexpr int32_t kArrayRowsPerRequest = 10;

// Gives 0 when the object is no script instance, so on the wire that looks the same as an instance
// whose id is 0.
uint32_t InstanceId(const KvObjectBase* object) {
  const CScriptInstance* instance = AsScriptInstance(const_cast<KvObjectBase*>(object));
  return instance != nullptr ? (uint32_t)instance->i_id : 0;
}

// A null entry becomes handle 0, so a frame or execution without a code entry still fills its
// eight bytes.
uint64_t CodeHandleOf(const CCode* entry) { return entry != nullptr ? Debug_CodeHandle(entry->index) : 0; }

// A property name as text: strings as they are, numbers (element indexes)
// as their decimal text.
std::string NameText(const RValue& name) {
  // Strings are tested first because they need no buffer. Any kind without a case gives empty
  // text, and the property is still sent and counted under that empty name.
  if (name.Kind() == KIND_STRING) {
    const char* text = RValue_GetStringPointer(&name);
    return text != nullptr ? text : "";
  }
  char buffer[kNumberTextBytes];
  switch (name.Kind()) {
    case KIND_INT32: RValue_IntegerText(name.v32, buffer); break;
    case KIND_INT64: RValue_IntegerText(name.v64, buffer); break;
    case KIND_NUMBER:
    case KIND_BOOL: RValue_RealText(name.val, buffer); break;
    default: return "";
  }
  return buffer;
}

}  // namespace

// ---- values ----

void Debug_WriteValue(DebugWriter& reply, const RValue& value) {
  // The kind word goes out whole, while the switch ignores its top four bits. The kind decides how
  // many bytes follow, so a new case here changes what the debugger has to read. Kinds without a
  // case, KIND_UNSET among them, are the kind word alone.
  reply.U32(value.kind);
  switch (value.kind & 0x0FFFFFFFu) {
    case KIND_NUMBER:
    case KIND_BOOL:
      reply.F64(value.val);
      break;
    case KIND_STRING:
      if (value.str != nullptr && value.str->text != nullptr) {
        // The stored length is passed along, so the text is not measured up to its first zero
        // byte.
        reply.String(value.str->text, (uint32_t)value.str->length);
      } else {
        reply.String(nullptr);
      }
      break;
    case KIND_ARRAY:
      // Arrays and objects travel as handles, not contents. The debugger fetches those through
      // sub-commands 12 and 8, and an array that contains itself cannot make this function
      // recurse.
      reply.U64(Debug_ArrayHandle(value.arr));
      break;
    case KIND_PTR:
      reply.U64((uint64_t)(int64_t)(intptr_t)value.ptr);
      break;
    case KIND_OBJECT:
      reply.U64(Debug_ObjectHandle(value.obj));
      break;
    case KIND_INT32:
      reply.I32(value.v32);
      break;
    case KIND_INT64:
      reply.U64((uint64_t)value.v64);
      break;
    default:
      break;
  }
}

// Finds a slot's cell in whichever form the object keeps: the flat array when there is one, else
// the map. The result points at the object's own cell, so callers read it and must not free it.
// Null means no such slot.
const RValue* Debug_SlotCell(const KvObjectBase* object, int32_t slot) {
  if (object == nullptr || slot < 0) return nullptr;
  if (object->slots != nullptr) {
    // Both limits apply: capacity bounds the memory, slotCount the part in use. The cast to
    // unsigned is sound because negative slots were turned away above.
    return (uint32_t)slot < object->slotCapacity && slot < object->slotCount ? &object->slots[slot] : nullptr;
  }
  // PrepareSlots is not const, hence the cast. The map is looked at only after this call, and may
  // still be null.
  const_cast<KvObjectBase*>(object)->PrepareSlots();
  if (object->slotMap == nullptr) return nullptr;
  RValue** found = object->slotMap->Find(slot);
  return found != nullptr ? *found : nullptr;
}

// Sends own properties only, internal ones included, as name and value pairs. The count is known
// only when the iterator ends, so it is patched in. An element index is looked up by its text too:
// index 3 becomes "3".
void Debug_WriteObjectProperties(DebugWriter& reply, KvObjectBase* object) {
  const int32_t countAt = reply.Placeholder();
  uint32_t count = 0;
  JS_PropertyIterator it(object, 0);
  it.includeInternal = 1;
  it.walkPrototypes = 0;
  RValue name = RValue_MakeUndefined();
  while (it.Next(&name)) {
    const std::string text = NameText(name);
    RValue value = RValue_MakeUnset();
    // Since the copy is borrowed, value is not freed; freeing it would drop a reference the object
    // still holds. Only name, which the iterator refills each round, is freed after the loop.
    JS_GetOwnProperty(object, &value, text.c_str());  // a borrowed copy
    reply.String(text.c_str(), (uint32_t)text.size());
    Debug_WriteValue(reply, value);
    ++count;
  }
  RValue_Free(&name);
  reply.PatchU32(countAt, count);
}

// ---- the running code ----

namespace {

// Each set slot goes out as idBase + slot followed by its value.
void WriteSlots(DebugWriter& reply, const KvObjectBase* object, int32_t idBase) {
  const int32_t countAt = reply.Placeholder();
  uint32_t count = 0;
  Debug_ForEachSetSlot(object, [&](int32_t slot, const RValue* cell) {
    reply.I32(idBase + slot);
    Debug_WriteValue(reply, *cell);
    ++count;
  });
  reply.PatchU32(countAt, count);
}

}  // namespace

void Debug_WriteLocals(DebugWriter& reply, bool asked) {
  const CVMExec* exec = g_CurrentVMExec;
  // The base has to match the one the game-structure reply gives local names, 2 *
  // VARIABLE_ID_USER_BASE, or values could not be paired with names. Slot 3 is sent as 200003.
  // Null stands for locals not asked for or no running code.
  WriteSlots(reply, asked && exec != nullptr ? exec->locals : nullptr, 200000);
}

void Debug_WriteGlobals(DebugWriter& reply, bool asked) {
  const int32_t countAt = reply.Placeholder();
  uint32_t count = 0;
  if (asked) {
    // Globals use the bare slot number as id, as their names do in the game-structure reply. Unset
    // ones are skipped, so the count may be lower than g_GlobalVarNameCount.
    for (int32_t slot = 0; slot < g_GlobalVarNameCount; ++slot) {
      const RValue* cell = Debug_SlotCell(g_GlobalObject, slot);
      if (cell == nullptr || cell->Kind() == KIND_UNSET) continue;
      reply.I32(slot);
      Debug_WriteValue(reply, *cell);
      ++count;
    }
  }
  reply.PatchU32(countAt, count);
}

// Writes the arguments of the code running now, then one record per caller, innermost first.
void Debug_WriteCallStack(DebugWriter& reply, bool asked) {
  if (!asked) {
    reply.U32(kNotAsked);
    return;
  }
  const int32_t arguments = g_Arguments != nullptr && g_ArgumentCount > 0 ? g_ArgumentCount : 0;
  reply.U32((uint32_t)arguments);
  // The arguments lie on the value stack, only 4-byte aligned.
  const auto* argumentBytes = reinterpret_cast<const uint8_t*>(g_Arguments);
  for (int32_t i = 0; i < arguments; ++i) Debug_WriteValue(reply, VM_PeekValue(argumentBytes + i * sizeof(RValue)));

  const int32_t countAt = reply.Placeholder();
  uint32_t frames = 0;
  const CVMExec* exec = g_CurrentVMExec;
  if (exec != nullptr && exec->frame != nullptr && exec->stackBase != nullptr) {
    // Each frame keeps what its caller was running; the walk follows the
    // links toward the base frame, whose caller has no code, and never
    // leaves the stack block.
    const uint8_t* top = VM_StackTop(exec);
    const uint8_t* at = exec->frame;
    // The depth limit ends the walk even if the frame links were to form a loop.
    for (int32_t walked = 0; walked < exec->depth && at != nullptr; ++walked) {
      if (at < exec->stackBase || at + VM_CALL_FRAME_SIZE > top) break;
      const CVMCallFrame frame = VM_ReadFrame(at);
      if (frame.buffer == nullptr) break;
      reply.U64(CodeHandleOf(frame.entry));
      reply.U32((uint32_t)frame.returnPc);
      reply.U32(InstanceId(frame.self));
      reply.U32(InstanceId(frame.other));
      const uint8_t* args = at + VM_CALL_FRAME_SIZE;
      int32_t argCount = frame.argCount > 0 ? frame.argCount : 0;
      // Counts the whole values that fit between the frame and the stack top. With room for 2, an
      // argCount of 5 is sent as 2, so the count always equals the values that follow.
      const int64_t room = (top - args) / (int64_t)sizeof(RValue);
      if (argCount > room) argCount = (int32_t)room;
      reply.U32((uint32_t)argCount);
      for (int32_t i = 0; i < argCount; ++i) Debug_WriteValue(reply, VM_PeekValue(args + i * sizeof(RValue)));
      // Every frame carries the locals of the running execution.
      Debug_WriteLocals(reply, true);
      ++frames;
      if (frame.callerFrame < 0 || frame.callerFrame > exec->stackSize) break;
      // callerFrame is a distance down from the stack top, not an address. A distance of 0 lands
      // on the top itself, where no frame fits, and the next round stops.
      at = top - frame.callerFrame;
    }
  }
  reply.PatchU32(countAt, frames);
}

void Debug_WriteInstanceList(DebugWriter& reply, bool asked) {
  const int32_t countAt = reply.Placeholder();
  uint32_t count = 0;
  if (asked && g_CurrentRoom != nullptr) {
    for (CInstance* instance = g_CurrentRoom->activeInstances.head; instance != nullptr;
         instance = instance->roomListNext) {
      reply.U32((uint32_t)instance->i_id);
      reply.U32((uint32_t)instance->i_objindex);
      ++count;
    }
  }
  reply.PatchU32(countAt, count);
}

void Debug_WriteSelf(DebugWriter& reply, KvObjectBase* self) {
  // A script object that is not an instance has none of the record's
  // fields: it is sent as "no self".
  CInstance* instance = AsInstance(self);
  if (instance == nullptr) {
    reply.U32(0);
    return;
  }
  reply.U32(1);
  Debug_WriteInstance(reply, instance);
}

// The sections have no tags, so their order is the format. A section not asked for still writes
// its empty form, which keeps the later ones in place.
void Debug_WriteVMState(DebugWriter& reply, int32_t flags) {
  const CVMExec* exec = g_CurrentVMExec;
  if (exec != nullptr) {
    reply.U64(CodeHandleOf(exec->entry));
    reply.U32((uint32_t)exec->current);
    reply.U32(InstanceId(exec->self));
    reply.U32(InstanceId(exec->other));
    Debug_WriteLocals(reply, (flags & DebugState_Locals) != 0);
    if ((flags & DebugState_Self) != 0) {
      Debug_WriteSelf(reply, exec->self);
    } else {
      reply.U32(0);
    }
    Debug_WriteCallStack(reply, (flags & DebugState_CallStack) != 0);
  } else {
    // All ones marks that no code is running, and the code-related fields are left out. Handle 0
    // could not serve, since CodeHandleOf gives it for a running execution without an entry.
    reply.U64(~(uint64_t)0);
  }
  Debug_WriteGlobals(reply, (flags & DebugState_Globals) != 0);
  Debug_WriteCapturedOutput(reply);
  Debug_WriteDsCounts(reply);
  Debug_WriteInstanceList(reply, (flags & DebugState_InstanceList) != 0);
  Debug_WriteGraphicsState(reply, (flags & DebugState_Graphics) != 0);
  Debug_WriteSurfaces(reply, (flags & DebugState_Surfaces) != 0);
  Debug_WritePendingError(reply);
}

void Debug_WriteRunState(DebugWriter& reply, int32_t flags) {
  Debug_WriteGlobals(reply, (flags & DebugState_Globals) != 0);
  Debug_WriteDsCounts(reply);
  Debug_WriteInstanceList(reply, (flags & DebugState_InstanceList) != 0);
}

// The manager's own count of the bytes it handed out, less the debugger's
// own reply buffer, which would not be there without the debugger.
uint32_t Debug_MemoryInUse(const DebugConnection* connection) {
  // Signed 64-bit arithmetic lets the subtraction fall below zero before it is clamped. At the
  // other end, 5 GiB in use is reported as 0xFFFFFFFF rather than wrapping to 1 GiB.
  int64_t bytes = MemoryManager_BytesInUse();
  if (connection != nullptr && connection->reply != nullptr) bytes -= connection->reply->size;
  if (bytes < 0) bytes = 0;
  if (bytes > (int64_t)0xFFFFFFFFu) bytes = 0xFFFFFFFFu;
  return (uint32_t)bytes;
}

// ---- read sub-commands ----

bool DebugSub_Instances(DebugReader& request, DebugWriter& reply) {
  uint32_t n = 0;
  // CountFits holds n against the payload, at 4 bytes per id, before anything is written or looped
  // over. A false return may leave a partly written reply, which the caller replaces with an
  // error.
  if (!request.U32(&n) || !request.CountFits(n, 4)) return false;
  reply.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id = 0;
    if (!request.U32(&id)) return false;
    reply.U32(id);
    // Ids from 0x80000000 up would be negative as int32_t; they skip the lookup and are answered
    // like an unknown id, with 0.
    CInstance* instance = (int32_t)id >= 0 ? g_InstanceIdMap.Find((int32_t)id) : nullptr;
    if (instance == nullptr) {
      reply.U32(0);
      continue;
    }
    reply.U32(1);
    Debug_WriteInstance(reply, instance);
  }
  return true;
}

bool DebugSub_Objects(DebugReader& request, DebugWriter& reply) {
  uint32_t n = 0;
  if (!request.U32(&n) || !request.CountFits(n, 8)) return false;
  reply.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t handle = 0;
    if (!request.U64(&handle)) return false;
    reply.U64(handle);
    KvObjectBase* object = Debug_ObjectFromHandle(handle);
    // Only object kinds 0 to 3 have their properties listed. Others get the same 0 as a handle
    // that names nothing.
    if (object == nullptr || object->objectKind < 0 || object->objectKind > 3) {
      reply.U32(0);
      continue;
    }
    reply.U32(1);
    Debug_WriteObjectProperties(reply, object);
  }
  return true;
}

bool DebugSub_VMState(DebugReader& request, DebugWriter& reply, const DebugConnection* connection) {
  int32_t flags = 0;
  if (!request.I32(&flags)) return false;
  // The first word tells the debugger which layout follows. While the game runs, only globals,
  // data-structure counts and the instance list are sent, and other flag bits have no effect.
  const bool paused = g_GamePaused != 0;
  reply.U32(paused ? 1 : 0);
  if (paused) {
    reply.U32(Debug_MemoryInUse(connection));
    reply.U64(0);
    Debug_WriteVMState(reply, flags);
  } else {
    Debug_WriteRunState(reply, flags);
  }
  return true;
}

bool DebugSub_Arrays(DebugReader& request, DebugWriter& reply) {
  uint32_t n = 0;
  if (!request.U32(&n) || !request.CountFits(n, 12)) return false;
  reply.U32(n);
  if (n == 0) return true;
  // The live arrays are gathered once and serve every handle of the request, instead of being
  // gathered again for each.
  const auto live = Debug_LiveArrays();
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t handle = 0;
    int32_t start = 0;
    if (!request.U64(&handle) || !request.I32(&start)) return false;
    reply.U64(handle);
    const RefArray* array = Debug_ArrayFromHandleIn(handle, live);
    const int32_t rows = array != nullptr && array->rows != nullptr && array->rowCount > 0 ? array->rowCount : 0;
    int32_t first = 0;
    int32_t sent = 0;
    if (start >= 0) {
      first = start;
      // With 25 rows, start 0 sends 10, start 20 sends 5, and start 25 sends none.
      sent = start < rows ? rows - start : 0;
      if (sent > kArrayRowsPerRequest) sent = kArrayRowsPerRequest;
    } else {
      // A negative start asks for the whole array or nothing: 8 rows are all sent, 25 rows send
      // none. The total still goes out, so the debugger can then ask in steps.
      sent = rows <= kArrayRowsPerRequest ? rows : 0;
    }
    reply.U32((uint32_t)rows);
    reply.U32((uint32_t)first);
    reply.U32((uint32_t)sent);
    // A handle that names no array has rows 0 and therefore sent 0, which keeps this loop from
    // touching the null array.
    for (int32_t r = first; r < first + sent; ++r) {
      const ArrayRow& row = array->rows[r];
      const int32_t length = row.elements != nullptr && row.length > 0 ? row.length : 0;
      reply.U32((uint32_t)length);
      for (int32_t e = 0; e < length; ++e) Debug_WriteValue(reply, row.elements[e]);
    }
  }
  return true;
}
