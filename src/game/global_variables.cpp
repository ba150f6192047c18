/*
 * Backs the global built-in variables with getter and setter functions and registers them as one
 * table. Plain fields of the room, its backgrounds, its views and the run's records go through
 * templates instantiated per field, while variables with side effects have functions of their own.
 * A getter converts the live value into the result; a setter converts the script's value with the
 * BuiltinVar helpers and writes it straight to the owning record, so nothing is cached here. Of
 * the functions written here, SV_RoomSpeed alone can return false, when it refuses a value.
 */
#include "game/global_variables.h"

#include <cstring>
#include <ctime>
#include <type_traits>

#include "core/clock.h"
#include "core/crt_compat.h"
#include "core/console.h"
#include "core/file_system.h"
#include "core/memory_manager.h"
#include "core/run_settings.h"
#include "core/save_area.h"
#include "core/utf8.h"
#include "data/date_builtins.h"
#include "game/builtin_var_rules.h"
#include "graphics/debug_overlay.h"
#include "graphics/window_control.h"
#include "game/game_clock.h"
#include "game/event.h"
#include "game/game_clock.h"
#include "game/instance.h"
#include "game/input_passes.h"
#include "game/instance_commands.h"
#include "game/general_settings.h"
#include "game/run_state.h"
#include "input/input_state.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/font_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/variables.h"
#include "world/room_services.h"

namespace {

// The id GV_InstanceId gives when there is no room or no instance at the asked position.
constexpr int32_t kNoOne = -4;
// Other events performed when lives or health run out.
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

// A null text becomes the empty string, which a room without a caption depends on. Callers pass
// stack buffers and memory they free right afterwards, so the result must not keep pointing at the
// text.
void SetText(RValue* result, const char* text) { RValue_InitString(result, text ? text : ""); }

// ---- fields of the current room, its backgrounds and its views ----

// The record a field of type T lives in: the current room, or the
// background or view slot the index selects (element 0 outside 0..7). Null
// between rooms: reads give 0 and writes are ignored.
template <class T>
T* SlotOf(int32_t index);
// The room is a single record, so the index is ignored. Having this specialisation lets the field
// templates below treat room fields and slot fields alike.
template <>
CRoom* SlotOf<CRoom>(int32_t) {
  return g_CurrentRoom;
}
template <>
CRoomBackground* SlotOf<CRoomBackground>(int32_t index) {
  // Room and slot are looked up anew on each access, so a change of room needs no update here. An
  // index of 9 reads or writes slot 0 instead of running past the array.
  return g_CurrentRoom ? &g_CurrentRoom->backgrounds[BuiltinVar_Element(index, ROOM_SLOT_COUNT)] : nullptr;
}
template <>
CRoomView* SlotOf<CRoomView>(int32_t index) {
  return g_CurrentRoom ? &g_CurrentRoom->views[BuiltinVar_Element(index, ROOM_SLOT_COUNT)] : nullptr;
}

// Left undefined on purpose for anything but a pointer to member, so a wrong template argument
// fails to compile.
template <class M>
struct MemberOf;
// Splits a pointer to member into the record that holds the field and the field's own type. For
// &CRoomView::xview, Record is CRoomView, and Type is whatever xview is declared as.
template <class C, class T>
struct MemberOf<T C::*> {
  using Record = C;
  using Type = T;
};
// Lets the field templates take the field alone as argument: its record type then picks the
// matching SlotOf.
template <auto F>
using RecordOf = typename MemberOf<decltype(F)>::Record;

// Reads the field as a number: floats and integers exactly, flags as 0 or 1,
// an unsigned colour as 0..4294967295.
template <auto F>
bool GV_Field(CInstance*, int32_t index, RValue* result) {
  // For &CRoomBackground::x and index 3 this gives backgrounds[3] of the current room; for
  // &CRoom::width the index plays no part.
  auto* record = SlotOf<RecordOf<F>>(index);
  BuiltinVar_SetNumber(result, record ? (double)(record->*F) : 0.0);
  return true;
}
// A float field: stored narrowed, not rounded.
template <auto F>
bool SV_FloatField(CInstance*, int32_t index, RValue* value) {
  // Without a room the value is not even converted, and the setter still reports success.
  if (auto* record = SlotOf<RecordOf<F>>(index)) record->*F = BuiltinVar_Float(BuiltinVar_Real(value));
  return true;
}
// An integer field (a colour too): rounded, halves to even.
template <auto F>
bool SV_RoundedField(CInstance*, int32_t index, RValue* value) {
  using T = typename MemberOf<decltype(F)>::Type;
  // The cast to the field's declared type lets the same template serve signed numbers and colours.
  // MemberOf supplies that type.
  if (auto* record = SlotOf<RecordOf<F>>(index)) record->*F = (T)BuiltinVar_Round(BuiltinVar_Real(value));
  return true;
}
// A flag by the rounded rule.
template <auto F>
bool SV_FlagField(CInstance*, int32_t index, RValue* value) {
  // Stores exactly 0 or 1, whatever number was written, so the getter reads back 0 or 1 too.
  if (auto* record = SlotOf<RecordOf<F>>(index)) record->*F = BuiltinVar_FlagRounded(BuiltinVar_Real(value)) ? 1 : 0;
  return true;
}

// ---- plain numbers of the run ----

// A value of the run: a plain global variable of its own, or a field of one
// of the run's records (<&g_RunState, &RunState::score>). A field is
// named through its record: not every compiler takes an address inside a
// record as a template argument, so the short names (g_Score, a reference
// into g_RunState) cannot stand here.
template <auto* G, auto F = nullptr>
auto& RunValue() {
  // F defaults to nullptr, so its type tells the two forms apart at compile time. The test must be
  // "if constexpr": applying ->* to a null pointer constant would not compile in the branch that
  // is not taken.
  if constexpr (std::is_null_pointer_v<decltype(F)>) {
    return *G;
  } else {
    // The return type is auto&, so this is the field itself and not a copy; the setters below
    // assign through it.
    return G->*F;
  }
}

// One getter serves integers, flags and floating-point values, since each is widened to double.
// GV_Global<&g_RunState, &RunState::score> reads the score of the run.
template <auto* G, auto F = nullptr>
bool GV_Global(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, (double)RunValue<G, F>());
  return true;
}
template <auto* G, auto F = nullptr>
bool SV_GlobalRounded(CInstance*, int32_t, RValue* value) {
  // Rounds halves to even, as the integer fields of the room do: writing 2.5 to score stores 2,
  // and writing 3.5 stores 4.
  RunValue<G, F>() = BuiltinVar_Round(BuiltinVar_Real(value));
  return true;
}
template <auto* G, auto F = nullptr>
bool SV_GlobalFlag(CInstance*, int32_t, RValue* value) {
  // The same rule as SV_FlagField, for a value of the run instead of a field of the room.
  RunValue<G, F>() = BuiltinVar_FlagRounded(BuiltinVar_Real(value)) ? 1 : 0;
  return true;
}
// For names whose value is fixed, such as transition_steps and secure_mode, which both read 0.
template <int V>
bool GV_Constant(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, V);
  return true;
}
// Accepts a write and drops it. This lets transition_steps have a setter although its getter is a
// constant.
bool SV_Ignore(CInstance*, int32_t, RValue*) { return true; }

// ---- room and transitions ----

bool GV_Room(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, g_CurrentRoomIndex);
  return true;
}
// The room request of room_goto: a room that does not exist is fatal and
// aborts the game.
bool SV_Room(CInstance*, int32_t, RValue* value) {
  // The number is rounded to a room index and handed on as a request; this setter does not touch
  // g_CurrentRoomIndex or g_CurrentRoom itself.
  Command_GotoRoom(BuiltinVar_Round(BuiltinVar_Real(value)));
  return true;
}
bool GV_RoomFirst(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, Room_First());
  return true;
}
bool GV_RoomLast(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, Room_Last());
  return true;
}
// Room transitions are not offered: the kind written is put back to 0.
bool SV_TransitionKind(CInstance*, int32_t, RValue* value) {
  g_TransitionKind = BuiltinVar_Round(BuiltinVar_Real(value));
  g_DebugConsole->Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  g_TransitionKind = 0;
  return true;
}

bool GV_RoomCaption(CInstance*, int32_t, RValue* result) {
  // Both a missing room and a room whose caption was cleared to null read as empty text.
  SetText(result, g_CurrentRoom ? g_CurrentRoom->caption : "");
  return true;
}
bool SV_RoomCaption(CInstance*, int32_t, RValue* value) {
  // Between rooms there is no caption to replace, so the window title is left alone too.
  if (g_CurrentRoom == nullptr) return true;
  // The room owns its caption as a memory manager block, so the old one is released before a new
  // copy takes its place.
  MM_Free(g_CurrentRoom->caption);
  // The pointer is cleared at once because the branch below may not fill it: a value that is not
  // text leaves the room without a caption, and the freed block must not stay reachable.
  g_CurrentRoom->caption = nullptr;
  if (value->Kind() == KIND_STRING) {
    const char* text = RValue_GetStringPointer(value);
    // The room gets a copy of its own, since the next write frees it and the script's string has
    // its own lifetime.
    g_CurrentRoom->caption = MM_CopyText(text ? text : "");
  }
  // The window's title follows the running room's caption; a cleared one
  // gives the game's own name back.
  GR_Window_SetCaption(g_CurrentRoom->caption != nullptr ? g_CurrentRoom->caption : General_GameTitle());
  return true;
}

// Newer packages keep the speed in the frame timer, older ones in the room.
bool GV_RoomSpeed(CInstance*, int32_t, RValue* result) {
  // The frame timer does not depend on the room, so newer packages read a speed even between
  // rooms, where older ones read 0.
  if (g_PackageV2) {
    BuiltinVar_SetNumber(result, g_FrameTimer.GetFPS());
  } else {
    BuiltinVar_SetNumber(result, g_CurrentRoom ? g_CurrentRoom->speed : 0);
  }
  return true;
}
bool SV_RoomSpeed(CInstance*, int32_t, RValue* value) {
  const double speed = BuiltinVar_Real(value);
  // The test is on the rounded value, with halves going to even: 0.5 rounds to 0 and is refused,
  // 1.5 rounds to 2 and passes. A refused value leaves the old speed in place.
  if (BuiltinVar_Round(speed) < 1) {
    Error_ShowRuntime("Trying to set the room speed to a value <= 0.", false);
    return false;
  }
  if (g_PackageV2) {
    // The timer gets the value as written, not the rounded one used for the check, so a speed of
    // 59.94 keeps its fraction.
    g_FrameTimer.SetFPS(speed);
  } else if (g_CurrentRoom != nullptr) {
    // The room's speed is converted to a 32-bit integer. Between rooms a valid speed is accepted
    // but stored nowhere.
    g_CurrentRoom->speed = Crt_DoubleToInt32(speed);
  }
  return true;
}

bool GV_InstanceCount(CInstance*, int32_t, RValue* result) {
  // Counts the same active list that GV_InstanceId walks, so positions 0 to instance_count - 1 are
  // the ones that name an instance.
  BuiltinVar_SetNumber(result, g_CurrentRoom ? g_CurrentRoom->activeInstances.count : 0);
  return true;
}

// The size of the background the slot names; 0 when it names none.
template <bool Width>
bool GV_BackgroundSize(CInstance*, int32_t index, RValue* result) {
  const CRoomBackground* slot = SlotOf<CRoomBackground>(index);
  // The slot holds the index of a background resource, not the background itself, so the size is
  // looked up through the resource table. Writing background_index therefore changes what
  // background_width and background_height read next.
  const CBackground* background = slot != nullptr ? Background_Get(slot->index) : nullptr;
  // Width is a template argument, so background_width and background_height share this function.
  // The size is the resource's own: the slot's xscale and yscale are not applied.
  BuiltinVar_SetNumber(result, background == nullptr ? 0 : Width ? background->GetWidth() : background->GetHeight());
  return true;
}

// ---- score, lives and health ----

bool SV_Lives(CInstance*, int32_t, RValue* value) {
  // The old value is kept because the event marks a crossing, not a state: going from 1 to 0
  // performs it, going from 0 to -1 does not.
  const int32_t old = g_Lives;
  g_Lives = BuiltinVar_Round(BuiltinVar_Real(value));
  // The new value is stored before the event, so handlers see it. A handler that gives lives back
  // comes through this setter again with an old value of 0 or less, so it does not start the event
  // a second time.
  if (old > 0 && g_Lives <= 0) PerformEventAll(EV_OTHER, kOtherNoMoreLives);
  return true;
}
bool SV_Health(CInstance*, int32_t, RValue* value) {
  // Works like SV_Lives but without rounding: health of 0.4 still counts as left, and the event
  // comes when it reaches 0 or below from a positive value.
  const double old = g_Health;
  g_Health = BuiltinVar_Real(value);
  if (old > 0.0 && g_Health <= 0.0) PerformEventAll(EV_OTHER, kOtherNoMoreHealth);
  return true;
}
bool SV_ShowScore(CInstance* self, int32_t index, RValue* value) {
  // Shares the plain flag setter and then marks the caption as set by the script. The setters of
  // show_lives and show_health store their flag without touching that mark.
  SV_GlobalFlag<&g_RunState, &RunState::showScore>(self, index, value);
  g_CaptionSetByScript = 1;
  return true;
}

// Which is one of the STRING_VAR_ selectors; the table uses it for the three caption parts and the
// last error text.
template <int32_t Which>
bool GV_StringVar(CInstance*, int32_t, RValue* result) {
  Variable_GetStringVar(Which, result);
  return true;
}

// ---- input ----

bool GV_MouseX(CInstance*, int32_t, RValue* result) {
  // The position is asked for in room coordinates at the moment of reading, so two reads in one
  // event need not come from a stored value.
  BuiltinVar_SetNumber(result, Mouse_RoomX(0));
  return true;
}
bool GV_MouseY(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, Mouse_RoomY(0));
  return true;
}
bool GV_MouseButton(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, IO_GetMouseButton(0));
  return true;
}
bool GV_MouseLastButton(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, IO_GetMouseLastButton(0));
  return true;
}
bool SV_MouseButton(CInstance*, int32_t, RValue* value) {
  // Writes into the input state that mouse_button reads from, so a script can replace the button
  // it sees.
  IO_SetMouseButton(BuiltinVar_Round(BuiltinVar_Real(value)), 0);
  return true;
}
bool SV_MouseLastButton(CInstance*, int32_t, RValue* value) {
  IO_SetMouseLastButton(BuiltinVar_Round(BuiltinVar_Real(value)), 0);
  return true;
}
bool GV_KeyboardKey(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, IO_GetKeyboardKey());
  return true;
}
bool SV_KeyboardKey(CInstance*, int32_t, RValue* value) {
  // The key code is rounded like other integer values before it goes to the input state.
  IO_SetKeyboardKey(BuiltinVar_Round(BuiltinVar_Real(value)));
  return true;
}
bool GV_KeyboardLastKey(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, IO_GetKeyboardLastKey());
  return true;
}
bool SV_KeyboardLastKey(CInstance*, int32_t, RValue* value) {
  IO_SetKeyboardLastKey(BuiltinVar_Round(BuiltinVar_Real(value)));
  return true;
}
bool GV_KeyboardLastChar(CInstance*, int32_t, RValue* result) {
  // Room for the longest encoded character and its terminator.
  char text[UTF8_MAX_BYTES + 1] = {};
  char* cursor = text;
  // A code of 0 stands for no character and leaves the text empty. Otherwise the encoder moves the
  // cursor past the bytes it wrote, so the terminator set next lands right behind them.
  if (IO_GetKeyboardLastChar() != 0) UTF8_EncodeChar(&cursor, IO_GetKeyboardLastChar());
  *cursor = 0;
  SetText(result, text);
  return true;
}
// Other kinds than text are ignored.
bool SV_KeyboardLastChar(CInstance*, int32_t, RValue* value) {
  // A number written here leaves the last character as it was, unlike keyboard_string, where a
  // number clears the text.
  if (value->Kind() == KIND_STRING) IO_SetKeyboardLastChar(RValue_GetStringPointer(value));
  return true;
}
bool GV_KeyboardString(CInstance*, int32_t, RValue* result) {
  // The character pointer is used within this one call and not kept, because the input state's
  // string may change afterwards.
  SetText(result, IO_GetKeyboardString().c_str());
  return true;
}
// Other kinds than text empty it.
bool SV_KeyboardString(CInstance*, int32_t, RValue* value) {
  IO_SetKeyboardString(value->Kind() == KIND_STRING ? RValue_GetStringPointer(value) : nullptr);
  return true;
}

// ---- time and date ----

bool GV_CurrentTime(CInstance*, int32_t, RValue* result) {
  // The division comes before the conversion to double, so with an integer time the remainder is
  // dropped: 1999 gives 1.
  BuiltinVar_SetNumber(result, (double)(Timing_Time() / 1000));
  return true;
}
// One field of the current date in the time zone the date built-ins use.
template <int tm::*Field, int Offset>
bool GV_CurrentField(CInstance*, int32_t, RValue* result) {
  struct tm now {};
  // Offset turns the counting of struct tm into calendar numbers: tm_year counts from 1900, so 125
  // reads as 2025, and tm_mon counts from 0, so January reads as 1. Weekdays keep their 0 for
  // Sunday. If the time cannot be had, the result is a plain 0 without the offset.
  BuiltinVar_SetNumber(result, Date_CurrentTime(&now) ? (double)(now.*Field + Offset) : 0.0);
  return true;
}

// ---- game identity and folders ----

bool GV_GameGuid(CInstance*, int32_t, RValue* result) {
  SetText(result, "");
  return true;
}
// Text counterpart of GV_Global. The value named must convert to a character pointer; a null one
// reads as empty text.
template <auto* G, auto F = nullptr>
bool GV_GameText(CInstance*, int32_t, RValue* result) {
  SetText(result, RunValue<G, F>());
  return true;
}
bool GV_GameSaveId(CInstance*, int32_t, RValue* result) {
  SetText(result, SaveArea_GetSavePrePend());
  return true;
}
bool GV_TempDirectory(CInstance*, int32_t, RValue* result) {
  // A directory already kept by the support code is used as it is and not freed, since it is not
  // owned here.
  if (const char* kept = Support_TempDirectory()) {
    SetText(result, kept);
    return true;
  }
  // This folder, in contrast, is a fresh block that belongs to the caller, so it is freed once the
  // result is filled.
  char* folder = Support_GetTempDirectory();
  SetText(result, folder);
  MM_Free(folder);
  return true;
}
bool GV_ProgramDirectory(CInstance*, int32_t, RValue* result) {
  char* folder = Support_ExtractFileDir(Support_GetExecutablePath());
  const size_t n = std::strlen(folder);
  // Takes off one trailing separator of either kind, so "/opt/game/" reads as "/opt/game". The
  // length test keeps an empty folder from being indexed before its start.
  if (n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) folder[n - 1] = 0;
  SetText(result, folder);
  MM_Free(folder);
  return true;
}

// ---- errors and graphics ----

bool SV_ErrorOccurred(CInstance*, int32_t, RValue* value) {
  // A direct threshold instead of the rounded flag rule: 0.5 sets the flag and 0.49 clears it.
  g_ErrorOccurred = BuiltinVar_Real(value) >= 0.5 ? 1 : 0;
  return true;
}
// The side of the glyph pages of fonts made later, as the font built-ins
// set and read it.
bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeInt64(g_FontTexturePageSize);
  return true;
}
bool SV_FontTexturePageSize(CInstance*, int32_t, RValue* value) {
  // Read as a 64-bit integer and narrowed to 32 bits, so it does not pass through the rounding the
  // other integer variables use. The getter likewise returns a 64-bit integer value and not a
  // plain number.
  g_FontTexturePageSize = (int32_t)RValue_ToInt64(value);
  return true;
}

// The element count of the background and view variables. It is the same ROOM_SLOT_COUNT that
// SlotOf passes to BuiltinVar_Element, so the table and the field access agree on the range.
constexpr int32_t kSlots = ROOM_SLOT_COUNT;

// Registration order: the ids that follow the argument set.
const BuiltinVarDef kGlobalVariables[] = {
    {"room", GV_Room, SV_Room},
    {"room_first", GV_RoomFirst, nullptr},
    {"room_last", GV_RoomLast, nullptr},
    {"transition_kind", GV_Global<&g_RunState, &RunState::transitionKind>, SV_TransitionKind},
    {"transition_steps", GV_Constant<0>, SV_Ignore},
    {"score", GV_Global<&g_RunState, &RunState::score>, SV_GlobalRounded<&g_RunState, &RunState::score>},
    {"lives", GV_Global<&g_RunState, &RunState::lives>, SV_Lives},
    {"health", GV_Global<&g_RunState, &RunState::health>, SV_Health},
    {"game_id", GV_Global<&g_RunState, &RunState::gameId>, nullptr},
    {"game_guid", GV_GameGuid, nullptr},
    {"game_display_name", GV_GameText<&g_PackageFormat, &PackageFormatState::gameDisplayName>, nullptr},
    {"game_project_name", GV_GameText<&g_PackageFormat, &PackageFormatState::gameProjectName>, nullptr},
    {"game_save_id", GV_GameSaveId, nullptr},
    {"working_directory", GV_GameText<&g_WorkingDirectory>, nullptr},
    {"temp_directory", GV_TempDirectory, nullptr},
    {"program_directory", GV_ProgramDirectory, nullptr},
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    {"room_width", GV_Field<&CRoom::width>, SV_RoundedField<&CRoom::width>, 0, BUILTIN_VAR_PLAIN},
    {"room_height", GV_Field<&CRoom::height>, SV_RoundedField<&CRoom::height>, 0, BUILTIN_VAR_PLAIN},
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
    {"room_persistent", GV_Field<&CRoom::persistent>, SV_FlagField<&CRoom::persistent>},
    {"background_color", GV_Field<&CRoom::colour>, SV_RoundedField<&CRoom::colour>},
    {"background_showcolor", GV_Field<&CRoom::showColour>, SV_FlagField<&CRoom::showColour>},
    {"background_colour", GV_Field<&CRoom::colour>, SV_RoundedField<&CRoom::colour>},
    {"background_showcolour", GV_Field<&CRoom::showColour>, SV_FlagField<&CRoom::showColour>},
    {"background_visible", GV_Field<&CRoomBackground::visible>, SV_FlagField<&CRoomBackground::visible>, kSlots},
    {"background_foreground", GV_Field<&CRoomBackground::foreground>, SV_FlagField<&CRoomBackground::foreground>, kSlots},
    {"background_index", GV_Field<&CRoomBackground::index>, SV_RoundedField<&CRoomBackground::index>, kSlots},
    {"background_x", GV_Field<&CRoomBackground::x>, SV_FloatField<&CRoomBackground::x>, kSlots},
    {"background_y", GV_Field<&CRoomBackground::y>, SV_FloatField<&CRoomBackground::y>, kSlots},
    {"background_width", GV_BackgroundSize<true>, nullptr, kSlots},
    {"background_height", GV_BackgroundSize<false>, nullptr, kSlots},
    {"background_htiled", GV_Field<&CRoomBackground::htiled>, SV_FlagField<&CRoomBackground::htiled>, kSlots},
    {"background_vtiled", GV_Field<&CRoomBackground::vtiled>, SV_FlagField<&CRoomBackground::vtiled>, kSlots},
    {"background_xscale", GV_Field<&CRoomBackground::xscale>, SV_FloatField<&CRoomBackground::xscale>, kSlots},
    {"background_yscale", GV_Field<&CRoomBackground::yscale>, SV_FloatField<&CRoomBackground::yscale>, kSlots},
    {"background_hspeed", GV_Field<&CRoomBackground::hspeed>, SV_FloatField<&CRoomBackground::hspeed>, kSlots},
    {"background_vspeed", GV_Field<&CRoomBackground::vspeed>, SV_FloatField<&CRoomBackground::vspeed>, kSlots},
    {"background_blend", GV_Field<&CRoomBackground::blend>, SV_RoundedField<&CRoomBackground::blend>, kSlots},
    {"background_alpha", GV_Field<&CRoomBackground::alpha>, SV_FloatField<&CRoomBackground::alpha>, kSlots},
    {"view_enabled", GV_Field<&CRoom::viewsEnabled>, SV_FlagField<&CRoom::viewsEnabled>},
    {"view_current", GV_Global<&g_RunState, &RunState::viewCurrent>, nullptr},
    {"view_visible", GV_ViewVisible, SV_ViewVisible, kSlots},
    {"view_xview", GV_Field<&CRoomView::xview>, SV_FloatField<&CRoomView::xview>, kSlots},
    {"view_yview", GV_Field<&CRoomView::yview>, SV_FloatField<&CRoomView::yview>, kSlots},
    {"view_wview", GV_Field<&CRoomView::wview>, SV_FloatField<&CRoomView::wview>, kSlots},
    {"view_hview", GV_Field<&CRoomView::hview>, SV_FloatField<&CRoomView::hview>, kSlots},
    {"view_xport", GV_ViewXPort, SV_ViewXPort, kSlots},
    {"view_yport", GV_ViewYPort, SV_ViewYPort, kSlots},
    {"view_wport", GV_ViewWPort, SV_ViewWPort, kSlots},
    {"view_hport", GV_ViewHPort, SV_ViewHPort, kSlots},
    {"view_angle", GV_Field<&CRoomView::angle>, SV_FloatField<&CRoomView::angle>, kSlots},
    {"view_hborder", GV_Field<&CRoomView::hborder>, SV_RoundedField<&CRoomView::hborder>, kSlots},
    {"view_vborder", GV_Field<&CRoomView::vborder>, SV_RoundedField<&CRoomView::vborder>, kSlots},
    {"view_hspeed", GV_Field<&CRoomView::hspeed>, SV_RoundedField<&CRoomView::hspeed>, kSlots},
    {"view_vspeed", GV_Field<&CRoomView::vspeed>, SV_RoundedField<&CRoomView::vspeed>, kSlots},
    {"view_object", GV_Field<&CRoomView::object>, SV_RoundedField<&CRoomView::object>, kSlots},
    {"view_surface_id", GV_ViewSurfaceId, SV_ViewSurfaceId, kSlots},
    {"view_camera", GV_ViewCamera, SV_ViewCamera, kSlots},
    {"mouse_x", GV_MouseX, nullptr},
    {"mouse_y", GV_MouseY, nullptr},
    {"mouse_button", GV_MouseButton, SV_MouseButton},
    {"mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton},
    {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
    {"keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey},
    {"keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", GV_Global<&g_RunState, &RunState::cursorSprite>,
     SV_GlobalRounded<&g_RunState, &RunState::cursorSprite>},
    {"show_score", GV_Global<&g_RunState, &RunState::showScore>, SV_ShowScore},
    {"show_lives", GV_Global<&g_RunState, &RunState::showLives>, SV_GlobalFlag<&g_RunState, &RunState::showLives>},
    {"show_health", GV_Global<&g_RunState, &RunState::showHealth>, SV_GlobalFlag<&g_RunState, &RunState::showHealth>},
    {"caption_score", GV_StringVar<STRING_VAR_CAPTION_SCORE>, SV_CaptionScore},
    {"caption_lives", GV_StringVar<STRING_VAR_CAPTION_LIVES>, SV_CaptionLives},
    {"caption_health", GV_StringVar<STRING_VAR_CAPTION_HEALTH>, SV_CaptionHealth},
    {"fps", GV_Global<&g_GameClock, &GameClockState::fps>, nullptr},
    {"fps_real", GV_Global<&g_FrameTiming, &FrameTiming::fpsReal>, nullptr},
    {"current_time", GV_CurrentTime, nullptr},
    {"current_year", GV_CurrentField<&tm::tm_year, 1900>, nullptr},
    {"current_month", GV_CurrentField<&tm::tm_mon, 1>, nullptr},
    {"current_day", GV_CurrentField<&tm::tm_mday, 0>, nullptr},
    {"current_weekday", GV_CurrentField<&tm::tm_wday, 0>, nullptr},
    {"current_hour", GV_CurrentField<&tm::tm_hour, 0>, nullptr},
    {"current_minute", GV_CurrentField<&tm::tm_min, 0>, nullptr},
    {"current_second", GV_CurrentField<&tm::tm_sec, 0>, nullptr},
    {"event_type", GV_Global<&g_EventContext, &EventContextState::type>, nullptr},
    {"event_number", GV_Global<&g_EventContext, &EventContextState::number>, nullptr},
    {"event_object", GV_Global<&g_EventContext, &EventContextState::object>, nullptr},
    {"event_action", GV_Global<&g_EventContext, &EventContextState::action>, nullptr},
    {"secure_mode", GV_Constant<0>, nullptr},
    {"error_occurred", GV_Global<&g_ErrorReportState, &ErrorReportState::occurred>, SV_ErrorOccurred},
    {"error_last", GV_StringVar<STRING_VAR_ERROR_LAST>, SV_ErrorLast},
    {"application_surface", GV_Global<&g_AppSurfaceState, &AppSurfaceState::id>, nullptr},
    {"font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize},
};
// Ties the table to the count in the header: adding or removing a row needs
// GLOBAL_BUILTIN_VAR_COUNT changed with it. Since ids follow the row order, inserting a row in the
// middle shifts the ids of the rows after it. The color and colour spellings are separate rows
// over the same room field.
static_assert(sizeof(kGlobalVariables) / sizeof(kGlobalVariables[0]) == GLOBAL_BUILTIN_VAR_COUNT);

}  // namespace

// The view functions from here to SV_ViewCamera have external names because other built-ins call
// them. They forward to the field templates, so those callers and the table's rows follow the same
// rules for the slot and for a missing room.
bool GV_ViewVisible(CInstance* self, int32_t index, RValue* result) {
  return GV_Field<&CRoomView::visible>(self, index, result);
}
bool GV_ViewXPort(CInstance* self, int32_t index, RValue* result) {
  return GV_Field<&CRoomView::xport>(self, index, result);
}
bool GV_ViewYPort(CInstance* self, int32_t index, RValue* result) {
  return GV_Field<&CRoomView::yport>(self, index, result);
}
bool GV_ViewWPort(CInstance* self, int32_t index, RValue* result) {
  return GV_Field<&CRoomView::wport>(self, index, result);
}
bool GV_ViewHPort(CInstance* self, int32_t index, RValue* result) {
  return GV_Field<&CRoomView::hport>(self, index, result);
}
// Reads the surface id stored in the view; whether that surface still exists is not checked here.
bool GV_ViewSurfaceId(CInstance* self, int32_t index, RValue* result) {
  return GV_Field<&CRoomView::surfaceId>(self, index, result);
}
bool GV_ViewCamera(CInstance* self, int32_t index, RValue* result) {
  return GV_Field<&CRoomView::cameraId>(self, index, result);
}
// Uses the flag rule, while the port, surface and camera setters below round to an integer.
bool SV_ViewVisible(CInstance* self, int32_t index, RValue* value) {
  return SV_FlagField<&CRoomView::visible>(self, index, value);
}
bool SV_ViewXPort(CInstance* self, int32_t index, RValue* value) {
  return SV_RoundedField<&CRoomView::xport>(self, index, value);
}
bool SV_ViewYPort(CInstance* self, int32_t index, RValue* value) {
  return SV_RoundedField<&CRoomView::yport>(self, index, value);
}
bool SV_ViewWPort(CInstance* self, int32_t index, RValue* value) {
  return SV_RoundedField<&CRoomView::wport>(self, index, value);
}
bool SV_ViewHPort(CInstance* self, int32_t index, RValue* value) {
  return SV_RoundedField<&CRoomView::hport>(self, index, value);
}
bool SV_ViewSurfaceId(CInstance* self, int32_t index, RValue* value) {
  return SV_RoundedField<&CRoomView::surfaceId>(self, index, value);
}
// Stores the camera id alone; the view's own position and size fields are not changed by it.
bool SV_ViewCamera(CInstance* self, int32_t index, RValue* value) {
  return SV_RoundedField<&CRoomView::cameraId>(self, index, value);
}

// The id of the instance at position index of the active list, from its
// head; noone outside the list.
bool GV_InstanceId(CInstance*, int32_t index, RValue* result) {
  int32_t id = kNoOne;
  // Positions outside the list are not moved to element 0 as room slots are: with 3 active
  // instances, position 3 or -1 gives noone.
  if (g_CurrentRoom != nullptr && index >= 0 && index < g_CurrentRoom->activeInstances.count) {
    CInstance* p = g_CurrentRoom->activeInstances.head;
    // The list is linked, so reaching position n takes n steps, and a loop over every position
    // grows with the square of the count. The null test ends the walk if the links run out before
    // the count does.
    for (int32_t i = 0; i < index && p != nullptr; ++i) p = p->roomListNext;
    if (p != nullptr) id = p->i_id;
  }
  BuiltinVar_SetNumber(result, id);
  return true;
}

// Has to run after the argument set is registered, because the ids are given out in registration
// order.
void Variable_RegisterGlobalSet() {
  Builtins_RegisterVariables(kGlobalVariables);
}
