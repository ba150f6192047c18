/*
 * Turns touches on rectangular on-screen keys into keyboard and mouse button flags for the current
 * input frame. Script built-ins, an ini file or a saved buffer fill one fixed table, where a
 * record with zero flags is free and a script handle is the record's position plus one.
 * VirtualKey_Test maps the pointers that are down to GUI coordinates, finds the keys they hit and
 * compares that set with the one kept from its previous run, so its result depends on being run in
 * sequence. Drawing is left to a hook and happens only while some key is shown.
 */
#include "input/virtual_keys.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/ini_file.h"
#include "input/input_frame.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "script/builtin_table.h"
#include "script/constants.h"
#include "script/error_report.h"

VirtualKeyState g_VirtualKeyState;

namespace {

VirtualKeyHooks s_hooks;

VirtualKey* Keys() { return g_VirtualKeyState.keys; }

// The value of the script constant named by the text (any case), truncated
// and cut to its low 8 bits; 0 when there is none.
int32_t ConstantByte(const char* name) {
  // The search uses a lower-cased copy, so "VK_Enter" and "vk_enter" find the same constant. The
  // mask wraps larger values: 300 gives 44 and -1 gives 255.
  std::string lower(name);
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);
  RValue* value = Constant_Find(lower.c_str());
  if (value == nullptr || value->Kind() != KIND_NUMBER || !std::isfinite(value->val)) return 0;
  return (int32_t)((int64_t)value->val & 0xFF);
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Sets the pressed, held and released flags of one key or button from
// whether a pointer is inside now and whether that changed.
void Drive(uint8_t* pressed, uint8_t* held, uint8_t* released, bool now, bool changed) {
  *pressed |= (uint8_t)(now && changed);
  *held |= (uint8_t)(now && !changed);
  *released |= (uint8_t)(!now && changed);
}

void PutS16(IBuffer* b, int32_t v) {
  RValue value = RValue_MakeReal(v);
  b->Write(BUFFER_S16, &value);
}
void PutS32(IBuffer* b, int32_t v) {
  RValue value = RValue_MakeReal(v);
  b->Write(BUFFER_S32, &value);
}
// When the read fails or yields something other than a number, out becomes 0, so callers that
// ignore the result still store a defined value.
bool Get(IBuffer* b, int32_t type, int32_t* out) {
  RValue value = RValue_MakeReal(0);
  const bool ok = b->Read(type, &value) == 0;
  *out = ok && value.Kind() == KIND_NUMBER ? (int32_t)value.val : 0;
  RValue_Free(&value);
  return ok;
}

// A handle names record handle - 1; outside the table it is reported.
VirtualKey* ByHandle(RValue* args) {
  // Handles start at 1, so handle 1 is record 0 and handle 0 is refused. Callers must test for
  // null, because the error report does not stop them.
  const int32_t position = Arg_Int32(args, 0) - 1;
  if (position < 0 || position >= VIRTUAL_KEY_COUNT) {
    Error_ShowRuntime("Illegal virtual key handle", false);
    return nullptr;
  }
  return &Keys()[position];
}

void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t x = Arg_Int32(args, 0), y = Arg_Int32(args, 1), w = Arg_Int32(args, 2), h = Arg_Int32(args, 3);
  const int32_t key = Arg_Int32(args, 4);
  VirtualKey* k = VirtualKey_FindFree();
  if (k == nullptr) {
    result = RValue_MakeReal(-1);
    return;
  }
  // Right and bottom are exclusive edges: x 10 with width 20 covers 10 to 29. The sum is made in
  // 64 bits so that the addition itself cannot overflow.
  k->left = x, k->top = y, k->width = w, k->height = h;
  k->right = (int32_t)((int64_t)x + w), k->bottom = (int32_t)((int64_t)y + h);
  k->key = key, k->u = k->v = 0, k->button = 0;
  // Assigning the flags, rather than ORing them, leaves the new key hidden until the show function
  // is called. It already reacts to touches.
  k->flags = VIRTUAL_KEY_IN_USE;
  result = RValue_MakeReal(k->index + 1);
}
void F_VirtualKeyDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (VirtualKey* k = ByHandle(args)) k->flags = 0;
  result = RValue_MakeReal(0);
}
void F_VirtualKeyShow(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (VirtualKey* k = ByHandle(args)) k->flags |= VIRTUAL_KEY_SHOWN;
  result = RValue_MakeReal(0);
}
void F_VirtualKeyHide(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (VirtualKey* k = ByHandle(args)) k->flags &= (uint16_t)~VIRTUAL_KEY_SHOWN;
  result = RValue_MakeReal(0);
}

// Both names of an operation share one function, so a change in behaviour reaches scripts using
// either.
const BuiltinDef kVirtualKeyFunctions[] = {
    {"virtual_key_add", F_VirtualKeyAdd, 5, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1, 1},
    {"Kavo_AddVirtualKey", F_VirtualKeyAdd, 5, 5},
    {"Kavo_DeleteVirtualKey", F_VirtualKeyDelete, 1, 1},
    {"Kavo_ShowVirtualKey", F_VirtualKeyShow, 1, 1},
    {"Kavo_HideVirtualKey", F_VirtualKeyHide, 1, 1},
};

}  // namespace

void VirtualKey_SetHooks(const VirtualKeyHooks& hooks) { s_hooks = hooks; }
const VirtualKeyHooks& VirtualKey_Hooks() { return s_hooks; }

// Replaces the whole state, including the remembered touches, which VirtualKey_DeleteAll leaves
// alone. The hooks are stored apart and stay set.
void VirtualKey_ResetTable() { g_VirtualKeyState = VirtualKeyState(); }

VirtualKey* VirtualKey_FindFree() {
  for (VirtualKey& k : g_VirtualKeyState.keys) {
    if (k.flags == 0) return &k;
  }
  return nullptr;
}

// Takes a zero-based position, not a script handle, and silently ignores one outside the table.
void VirtualKey_Delete(int32_t position) {
  if (position >= 0 && position < VIRTUAL_KEY_COUNT) Keys()[position].flags = 0;
}

void VirtualKey_DeleteAll() {
  for (VirtualKey& k : g_VirtualKeyState.keys) k.flags = 0;
}

// Every pointer record that is down is mapped to GUI coordinates (in double
// precision from the single-precision matrix, truncated) and marks each key
// in use that holds it; its state word is then cleared in the frame copy.
// Every record of the table can be touched.
void VirtualKey_Test() {
  // Returning here leaves the frame flags, the pointer records and the remembered touches
  // unchanged during playback.
  if (InputRecord_PlaybackOn()) return;
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float* m = s_hooks.windowToGui ? s_hooks.windowToGui() : kIdentity;
  // One bit per key, however many pointers are on it: a second finger causes no new press, and the
  // release comes only when the last one leaves.
  std::bitset<VIRTUAL_KEY_COUNT> touched;
  for (int32_t p = 0; p < IO_POINTER_RECORDS; p++) {
    uint32_t* record = &g_TouchInputFrame[p * IO_POINTER_RECORD_WORDS];
    if ((record[0] & 0x80000000u) == 0) continue;
    const double x = (double)(int32_t)record[1], y = (double)(int32_t)record[2];
    const double gxd = (double)m[4] * y + (double)m[0] * x + (double)m[12];
    const double gyd = (double)m[5] * y + (double)m[1] * x + (double)m[13];
    // Clamping to 4e18 keeps the conversion within 64-bit range, and a non-finite result becomes
    // 0. Truncation goes towards zero, so both 0.5 and -0.5 land on 0.
    const int64_t gx = std::isfinite(gxd) ? (int64_t)std::trunc(std::fmax(std::fmin(gxd, 4e18), -4e18)) : 0;
    const int64_t gy = std::isfinite(gyd) ? (int64_t)std::trunc(std::fmax(std::fmin(gyd, 4e18), -4e18)) : 0;
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; i++) {
      const VirtualKey& k = Keys()[i];
      if ((k.flags & VIRTUAL_KEY_IN_USE) && k.left <= gx && gx < k.right && k.top <= gy && gy < k.bottom) {
        touched.set((size_t)i);
      }
    }
    record[0] = 0;
  }
  InputFrame& f = g_InputState.frame;
  // The exclusive-or marks keys whose touch began or ended. With keys 0 and 3 touched now and only
  // 0 before, just bit 3 is set: key 3 is pressed and key 0 is held.
  const std::bitset<VIRTUAL_KEY_COUNT> changedSet = touched ^ g_VirtualKeyState.touched;
  for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; i++) {
    const VirtualKey& k = Keys()[i];
    if (!(k.flags & VIRTUAL_KEY_IN_USE)) continue;
    const bool now = touched.test((size_t)i), changed = changedSet.test((size_t)i);
    // A key code takes precedence; the button is used only when the code is 0. Other codes drive
    // nothing, which keeps the array indexes in range.
    if (k.key >= 1 && k.key <= 255) {
      Drive(&f.keyPressed[k.key], &f.keyHeld[k.key], &f.keyReleased[k.key], now, changed);
    } else if (k.key == 0 && k.button >= 1 && k.button <= IO_MOUSE_BUTTONS) {
      const int32_t b = k.button - 1;
      Drive(&f.buttonPressed[b], &f.buttonHeld[b], &f.buttonReleased[b], now, changed);
    }
  }
  // Stored last, since the comparison above needs the previous set.
  g_VirtualKeyState.touched = touched;
}

void IO_LoadVirtualButtons(IniFile* ini) {
  if (ini == nullptr) return;
  const int32_t n = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
  for (int32_t i = 0; i < n && i < VIRTUAL_KEY_COUNT; i++) {
    // Loaded buttons join the keys already in the table and take the first free records, so
    // section number i need not match the record position.
    VirtualKey* k = VirtualKey_FindFree();
    if (k == nullptr) break;
    char section[32];
    std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
    k->left = ini->ReadInt(section, "X", 0);
    k->top = ini->ReadInt(section, "Y", 0);
    k->width = ini->ReadInt(section, "W", 0);
    k->height = ini->ReadInt(section, "H", 0);
    k->u = ini->ReadInt(section, "U", 0);
    k->v = ini->ReadInt(section, "V", 0);
    k->right = (int32_t)((int64_t)k->left + k->width);
    k->bottom = (int32_t)((int64_t)k->top + k->height);
    k->key = 0;
    if (const char* key = ini->ReadString(section, "KEY", nullptr)) {
      // "VK_" names go through the constant table; other text gives the code of its first
      // character with its case kept, so "A" is 65 and "a" is 97. "MB_" text or a leading space
      // leaves the code 0, which lets BUTTON take effect.
      if (StartsWith(key, "VK_")) k->key = ConstantByte(key);
      else if (StartsWith(key, "MB_") || std::isspace((unsigned char)key[0])) k->key = 0;
      else k->key = (uint8_t)key[0];
    }
    k->button = 0;
    if (const char* button = ini->ReadString(section, "BUTTON", nullptr)) {
      if (StartsWith(button, "MB_")) k->button = ConstantByte(button);
    }
    k->flags = VIRTUAL_KEY_IN_USE;
  }
}

// The records up to the last one in use or shown are written (none when no
// key exists); a load frees the records after them.
void VirtualKey_SaveState(IBuffer* buffer) {
  int32_t count = 0;
  for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; i++) {
    // Free records below the last occupied one are written too, so positions and therefore handles
    // survive a load. With records 0 and 5 occupied, the count is 6.
    if (Keys()[i].flags != 0) count = i + 1;
  }
  PutS32(buffer, VIRTUAL_KEY_SAVE_TAG);
  PutS32(buffer, count);
  for (int32_t i = 0; i < count; i++) {
    const VirtualKey& k = Keys()[i];
    PutS16(buffer, k.flags);
    PutS16(buffer, k.index);
    // This order must match the fields array in VirtualKey_LoadState.
    for (int32_t v : {k.left, k.top, k.right, k.bottom, k.width, k.height, k.u, k.v, k.key, k.button}) {
      PutS32(buffer, v);
    }
  }
}

// A count above the table's 128 records is refused rather than written past
// the table; fewer records leave the rest of the table as it was.
bool VirtualKey_LoadState(IBuffer* buffer) {
  int32_t tag = 0, count = 0;
  // The tag and count are checked before any record changes, so a refused buffer leaves the table
  // intact.
  if (!Get(buffer, BUFFER_S32, &tag) || tag != VIRTUAL_KEY_SAVE_TAG) return false;
  if (!Get(buffer, BUFFER_S32, &count) || count < 0 || count > VIRTUAL_KEY_COUNT) return false;
  for (int32_t i = 0; i < count; i++) {
    VirtualKey& k = Keys()[i];
    int32_t flags = 0, index = 0;
    Get(buffer, BUFFER_S16, &flags);
    Get(buffer, BUFFER_S16, &index);
    k.flags = (uint16_t)flags;
    // The saved index is read only to move past it; the record's own position is stored, because
    // virtual_key_add builds handles from it.
    k.index = (uint16_t)i;
    int32_t* fields[10] = {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button};
    for (int32_t* field : fields) Get(buffer, BUFFER_S32, field);
  }
  for (int32_t i = count; i < VIRTUAL_KEY_COUNT; i++) Keys()[i].flags = 0;
  return true;
}

void VirtualKey_RegisterFunctions() { Builtins_Register(kVirtualKeyFunctions); }

int32_t VirtualKey_ShownCount() {
  int32_t n = 0;
  for (const VirtualKey& k : g_VirtualKeyState.keys) n += (k.flags & VIRTUAL_KEY_SHOWN) ? 1 : 0;
  return n;
}

void Input_DrawVirtualKeys() {
  if (VirtualKey_ShownCount() == 0 || s_hooks.draw == nullptr) return;
  s_hooks.draw();
}
