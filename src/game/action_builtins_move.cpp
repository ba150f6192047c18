// The actions that move the calling instance, create, change and destroy
// instances, set its sprite, play sounds, change rooms, and drive alarms and
// timelines. Each acts on self; without a calling instance the actions that
// need one do nothing.
#include <cmath>
#include <cstring>
#include <string>

#include "audio/audio_engine.h"
#include "audio/legacy_sound.h"
#include "audio/sound_tables.h"
#include "core/clock.h"
#include "core/random.h"
#include "game/action_builtins.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/instance_commands.h"
#include "game/instance_moves.h"
#include "game/motion_planning.h"
#include "game/object.h"
#include "game/room_frame.h"
#include "game/room_instances.h"
#include "graphics/frame_services.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/room_services.h"

namespace {

// The shared signature of the action bodies. The other instance and the argument count are left
// unnamed, so a body can't check how many arguments came; it relies on the counts in its
// kMoveActions row matching the indexes it reads.
#define ACTION(name) void name(RValue& result, CInstance* self, CInstance*, int, RValue* args)

// The flag is global and outlives the action that set it. Nothing here clears it after use, so it
// holds for later actions until action_set_relative is called again.
bool Relative() { return g_ArgumentRelative != 0; }
void Answer(RValue& result, bool yes) { result = RValue_MakeReal(yes ? 1.0 : 0.0); }

// The arrow grid read row by row from the bottom left: the direction of each
// position; the centre (4) stops the instance.
constexpr float kGridDirections[9] = {225.0f, 270.0f, 315.0f, 180.0f, 0.0f, 0.0f, 135.0f, 90.0f, 45.0f};
// Position 4 is tested before the grid is read, so the 0.0 in the middle of kGridDirections is
// only a filler and never a direction to the right.
constexpr int32_t kGridStop = 4;

// Stores the flag as exactly 0 or 1. The actions below that call Relative() or Place() then add
// their values to the current ones instead of replacing them.
ACTION(F_ActionSetRelative) {
  (void)self, (void)result;
  g_ArgumentRelative = Arg_Bool(args, 0) ? 1 : 0;
}

// Takes nine characters, one for each grid position, and picks one of those marked '1' at random.
// "100000001" leaves positions 0 and 8, so the instance heads to 225 or 45 degrees.
ACTION(F_ActionMove) {
  (void)result;
  const char* directions = Arg_Text(args, 0);
  float speed = Arg_Float(args, 1);
  // The length must be exactly 9, because the position drawn below indexes both this text and the
  // nine directions.
  if (directions == nullptr || std::strlen(directions) != 9) {
    Error_ShowRuntime("Wrong argument to action_move().", false);
    return;
  }
  // A grid without any '1' has to leave here: the draw below repeats until it hits a marked
  // position and would never end.
  if (std::strchr(directions, '1') == nullptr || self == nullptr) return;
  if (Relative()) speed += self->i_speed;
  self->SetSpeed(speed);
  int32_t position;
  // Unmarked positions are drawn again, so the marked ones share the chance evenly. The number of
  // random draws used therefore varies from call to call.
  do position = (int32_t)Random_Int(9);
  while (directions[position] != '1');
  // The centre overrides the speed set above, including a relative one, so the instance stops
  // whatever speed was passed.
  if (position == kGridStop) {
    self->SetDirection(0.0f);
    self->SetSpeed(0.0f);
  } else {
    self->SetDirection(kGridDirections[position]);
  }
}

// When relative, direction and speed go together to AddMotion as one motion to add; the two
// numbers are not added separately to the current direction and speed.
ACTION(F_ActionSetMotion) {
  (void)result;
  const float direction = Arg_Float(args, 0), speed = Arg_Float(args, 1);
  if (self == nullptr) return;
  if (Relative()) {
    self->AddMotion(direction, speed);
  } else {
    self->SetDirection(direction);
    self->SetSpeed(speed);
  }
}

// A relative value is added to the current horizontal speed: 2 on top of -5 passes -3 to the
// setter.
ACTION(F_ActionSetHSpeed) {
  (void)result;
  const float hs = Arg_Float(args, 0);
  if (self != nullptr) self->SetHSpeed(Relative() ? hs + self->i_hspeed : hs);
}
ACTION(F_ActionSetVSpeed) {
  (void)result;
  const float vs = Arg_Float(args, 0);
  if (self != nullptr) self->SetVSpeed(Relative() ? vs + self->i_vspeed : vs);
}
// The relative flag applies to the direction as well as the strength. The sum of directions is not
// wrapped here: 300 plus 90 is stored as 390.
ACTION(F_ActionSetGravity) {
  (void)result;
  const float direction = Arg_Float(args, 0), amount = Arg_Float(args, 1);
  if (self == nullptr) return;
  self->i_gravitydir = Relative() ? self->i_gravitydir + direction : direction;
  self->i_gravity = Relative() ? self->i_gravity + amount : amount;
}
ACTION(F_ActionSetFriction) {
  (void)result;
  const float friction = Arg_Float(args, 0);
  if (self != nullptr) self->i_friction = Relative() ? self->i_friction + friction : friction;
}

// Offsets from the instance when the relative flag is set.
void Place(const CInstance* self, float* x, float* y) {
  // Without an instance the point is left as it is, even when the flag is set. For an instance at
  // (100, 50), the offset (16, -8) becomes (116, 42).
  if (Relative() && self != nullptr) *x += self->i_x, *y += self->i_y;
}

// Only the target point follows the relative flag; the speed is used as passed.
ACTION(F_ActionMovePoint) {
  (void)result;
  float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const float speed = Arg_Float(args, 2);
  if (self == nullptr) return;
  Place(self, &x, &y);
  Move_TowardsPoint(self, x, y, speed);
}
ACTION(F_ActionMoveTo) {
  (void)result;
  float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  if (self == nullptr) return;
  Place(self, &x, &y);
  self->SetPosition(x, y);
}
// Returns to the start position kept in the instance; the relative flag plays no part.
ACTION(F_ActionMoveStart) {
  (void)result, (void)args;
  if (self != nullptr) self->SetPosition(self->i_xstart, self->i_ystart);
}
ACTION(F_ActionMoveRandom) {
  (void)result;
  const int32_t hsnap = Arg_Int32(args, 0), vsnap = Arg_Int32(args, 1);
  if (self != nullptr) Move_Random(self, hsnap, vsnap, 99);
}
ACTION(F_ActionSnap) {
  (void)result;
  const float hsnap = Arg_Float(args, 0), vsnap = Arg_Float(args, 1);
  if (self != nullptr) Move_Snap(self, hsnap, vsnap);
}
// The choice 0 sets the first flag, 1 the second and 2 both. Any other number still makes the
// call, with both flags false.
ACTION(F_ActionWrap) {
  (void)result;
  const int32_t which = Arg_Int32(args, 0);
  if (self != nullptr) Move_WrapBySprite(self, which == 0 || which == 2, which == 1 || which == 2);
}
// Negates the horizontal part alone and leaves the vertical one to F_ActionReverseYDir; calling
// both turns the motion round.
ACTION(F_ActionReverseXDir) {
  (void)result, (void)args;
  if (self != nullptr) self->SetHSpeed(-self->i_hspeed);
}
ACTION(F_ActionReverseYDir) {
  (void)result, (void)args;
  if (self != nullptr) self->SetVSpeed(-self->i_vspeed);
}
ACTION(F_ActionMoveContact) {
  (void)result;
  const float direction = Arg_Float(args, 0), maxdist = Arg_Float(args, 1);
  const bool all = Arg_Bool(args, 2);
  if (self != nullptr) Move_Contact(self, direction, maxdist, all);
}
ACTION(F_ActionBounce) {
  (void)result;
  const bool advanced = Arg_Bool(args, 0), all = Arg_Bool(args, 1);
  if (self != nullptr) Move_Bounce(self, advanced, all);
}
// The last argument is inverted on its way: a true value here means absolute, while StartPath is
// given the opposite. The global relative flag is not consulted.
ACTION(F_ActionPath) {
  (void)result;
  const int32_t path = Arg_Int32(args, 0);
  const float speed = Arg_Float(args, 1);
  const int32_t endAction = Arg_Int32(args, 2);
  const bool absolute = Arg_Bool(args, 3);
  if (self != nullptr) self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}
// Ending a path goes through the same StartPath call, with -1 in place of a path index.
ACTION(F_ActionPathEnd) {
  (void)result, (void)args;
  if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}
// The sum is passed on without a clamp here: 0.75 relative to a position of 0.5 hands 1.25 to
// SetPathPosition.
ACTION(F_ActionPathPosition) {
  (void)result;
  const float position = Arg_Float(args, 0);
  if (self != nullptr) self->SetPathPosition(Relative() ? position + self->i_pathposition : position);
}
ACTION(F_ActionPathSpeed) {
  (void)result;
  const float speed = Arg_Float(args, 0);
  if (self != nullptr) self->SetPathSpeed(Relative() ? speed + self->i_pathspeed : speed);
}
// The planner is a template argument, so both step actions share the argument reading, the null
// check and the relative target. They differ only in the planner and in how the fourth argument
// becomes checkAll.
template <bool (*Step)(CInstance*, float, float, float, int32_t, bool)>
void PlannedStep(CInstance* self, RValue* args, bool checkAll) {
  float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const float speed = Arg_Float(args, 2);
  if (self == nullptr) return;
  Place(self, &x, &y);
  Step(self, x, y, speed, -3, checkAll);
}
ACTION(F_ActionLinearStep) {
  (void)result;
  PlannedStep<Motion_LinearStep>(self, args, Arg_Bool(args, 3));
}
// The fourth argument is read as a whole number and counts only when above zero, so -1 gives
// false.
ACTION(F_ActionPotentialStep) {
  (void)result;
  PlannedStep<Motion_PotentialStep>(self, args, Arg_Int32(args, 3) > 0);
}

// ---- instances ----

ACTION(F_ActionKillObject) {
  (void)result, (void)args;
  Command_DestroyInstance(self);
}

// A new instance of an existing object at (x, y) (offsets when relative),
// moving at speed and direction when given, before its create event runs.
void CreateObject(CInstance* self, int32_t object, float x, float y, const float* speed, const float* direction) {
  // The object is checked before the room, so a bad index is reported even when there is no
  // current room to create in.
  if (!Object_Exists(object)) {
    Error_ShowRuntime(("Creating instance for non-existing object: " + std::to_string(object)).c_str(), false);
    return;
  }
  if (g_CurrentRoom == nullptr) return;
  // The offset is taken from the creating instance, not from the new one, which doesn't exist yet.
  Place(self, &x, &y);
  CInstance* instance = Room_CreateInstance(g_CurrentRoom, x, y, object);
  if (instance == nullptr) return;
  // The motion is set before the create event so that the event can read it and replace it.
  // Setting it afterwards would overwrite whatever the event chose.
  if (speed != nullptr) instance->SetSpeed(*speed);
  if (direction != nullptr) instance->SetDirection(*direction);
  PerformInstanceEvent(instance, instance, EV_CREATE, 0);
  // Marked only once the create event has returned, so while that event runs the flag has not yet
  // been set here.
  instance->createDone = 1;
}

// The two null pointers tell CreateObject to leave the new instance's speed and direction as
// creation set them. That differs from passing zeros, which would be assigned.
ACTION(F_ActionCreateObject) {
  (void)result;
  const int32_t object = Arg_Int32(args, 0);
  const float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  CreateObject(self, object, x, y, nullptr, nullptr);
}
ACTION(F_ActionCreateObjectMotion) {
  (void)result;
  const int32_t object = Arg_Int32(args, 0);
  const float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  const float speed = Arg_Float(args, 3), direction = Arg_Float(args, 4);
  CreateObject(self, object, x, y, &speed, &direction);
}
// Chooses among four slots, not among distinct objects, so an object listed twice is twice as
// likely. With slots 5, 5, 7 and one that doesn't exist, 5 is chosen two times in three.
ACTION(F_ActionCreateObjectRandom) {
  (void)result;
  int32_t objects[4];
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    objects[i] = Arg_Int32(args, i);
    any = any || Object_Exists(objects[i]);
  }
  const float x = Arg_Float(args, 4), y = Arg_Float(args, 5);
  // The draw below skips objects that don't exist by drawing again, so at least one must exist or
  // it would never finish. Unlike CreateObject, this case ends without an error message.
  if (!any) return;
  int32_t chosen;
  do chosen = objects[Random_Int(4)];
  while (!Object_Exists(chosen));
  CreateObject(self, chosen, x, y, nullptr, nullptr);
}
ACTION(F_ActionChangeObject) {
  (void)result;
  const int32_t object = Arg_Int32(args, 0);
  const bool perform = Arg_Bool(args, 1);
  if (self != nullptr) Command_ChangeInstance(self, object, perform);
}
// This one also works without a calling instance: Place then leaves the coordinates alone and they
// are taken as room coordinates.
ACTION(F_ActionKillPosition) {
  (void)result;
  float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  Place(self, &x, &y);
  Command_DestroyAtPosition(x, y);
}

// ---- sprites ----

ACTION(F_ActionSetSprite) {
  (void)result;
  const int32_t sprite = Arg_Int32(args, 0);
  const float scale = Arg_Float(args, 1);
  if (self == nullptr) return;
  Command_SetSprite(self, sprite);
  // A scale of zero or less means that the present scale stays; a positive one is used for both
  // axes.
  if (scale > 0.0f) {
    self->SetImageXScale(scale);
    self->SetImageYScale(scale);
  }
}
// A negative subimage keeps the current image index, while the animation speed is replaced in
// every case, so passing 0 freezes the image.
ACTION(F_ActionSpriteSet) {
  (void)result;
  const int32_t sprite = Arg_Int32(args, 0);
  const float subimage = Arg_Float(args, 1), speed = Arg_Float(args, 2);
  if (self == nullptr) return;
  Command_SetSprite(self, sprite);
  if (subimage >= 0.0f) self->i_imageindex = subimage;
  self->i_imagespeed = speed;
}
// Mirror 1 flips the horizontal scale, 2 the vertical and 3 both; other values flip neither. The
// flip negates the scale passed in, so scales 2 and 3 with mirror 3 give -2 and -3, and an already
// negative scale turns positive.
ACTION(F_ActionSpriteTransform) {
  (void)result;
  const float xscale = Arg_Float(args, 0), yscale = Arg_Float(args, 1), angle = Arg_Float(args, 2);
  const int32_t mirror = Arg_Int32(args, 3);
  if (self == nullptr) return;
  self->SetImageXScale(mirror == 1 || mirror == 3 ? -xscale : xscale);
  self->SetImageYScale(mirror == 2 || mirror == 3 ? -yscale : yscale);
  self->SetImageAngle(angle);
}
// Both values go straight into the fields: nothing here clamps the alpha, and the relative flag is
// ignored.
ACTION(F_ActionSpriteColour) {
  (void)result;
  const uint32_t colour = Arg_UInt32(args, 0);
  const float alpha = Arg_Float(args, 1);
  if (self == nullptr) return;
  self->i_imageblend = colour;
  self->i_imagealpha = alpha;
}

// ---- sounds ----

ACTION(F_ActionSound) {
  (void)self, (void)result;
  const int32_t index = Arg_Int32(args, 0);
  const bool loop = Arg_Bool(args, 1);
  // The newer audio engine takes the index directly. The older path must first find the sound
  // record, since it plays by file name and slot.
  if (g_UseNewAudio) {
    Audio_PlaySimpleSound(index, 1.0, loop);
    return;
  }
  CSound* sound = Sound_Data(index);
  if (sound == nullptr) {
    Error_ShowRuntime("Trying to play non-existing sound.", false);
    return;
  }
  Sound_Play(sound->fileName.c_str(), LegacySound_GetSlot(sound), loop);
}
// Follows the same split as F_ActionSound, so the older path stops a sound under the same file
// name and slot it was started with.
ACTION(F_ActionEndSound) {
  (void)self, (void)result;
  const int32_t index = Arg_Int32(args, 0);
  if (g_UseNewAudio) {
    Audio_StopSound(index);
    return;
  }
  CSound* sound = Sound_Data(index);
  if (sound == nullptr) {
    Error_ShowRuntime("Trying to stop non-existing sound.", false);
    return;
  }
  Sound_Stop(sound->fileName.c_str(), LegacySound_GetSlot(sound));
}
ACTION(F_ActionIfSound) {
  (void)self;
  const int32_t index = Arg_Int32(args, 0);
  if (g_UseNewAudio) {
    Answer(result, Audio_IsPlaying(index));
    return;
  }
  CSound* sound = Sound_Data(index);
  // A sound that doesn't exist counts as not playing and raises no error, unlike in the play and
  // stop actions. The null test must come first because the second half reads the record.
  Answer(result, sound != nullptr && Sound_IsPlaying(sound->fileName.c_str(), LegacySound_GetSlot(sound)));
}

// ---- rooms ----

ACTION(F_ActionPreviousRoom) {
  (void)self, (void)result, (void)args;
  Command_PreviousRoom();
}
ACTION(F_ActionNextRoom) {
  (void)self, (void)result, (void)args;
  Command_NextRoom();
}
// The current room is started again rather than merely kept.
ACTION(F_ActionCurrentRoom) {
  (void)self, (void)result, (void)args;
  Command_RestartRoom();
}
ACTION(F_ActionAnotherRoom) {
  (void)self, (void)result;
  Command_GotoRoom(Arg_Int32(args, 0));
}
// True unless the current room is the first one. In a game with a single room this and
// F_ActionIfNextRoom both answer 0.
ACTION(F_ActionIfPreviousRoom) {
  (void)self, (void)args;
  Answer(result, Room_First() != g_CurrentRoomIndex);
}
ACTION(F_ActionIfNextRoom) {
  (void)self, (void)args;
  Answer(result, Room_Last() != g_CurrentRoomIndex);
}

// ---- timing ----

ACTION(F_ActionSetAlarm) {
  (void)result;
  int32_t steps = Arg_Int32(args, 0);
  const int32_t alarm = Arg_Int32(args, 1);
  if (self == nullptr) return;
  const int32_t current = self->GetAlarm(alarm);
  // The steps are added only to an alarm that is still counting. Adding 30 to one at 10 gives 40,
  // but one at -1 is set to 30, not 29. The sum is done unsigned because signed overflow is
  // undefined in C++.
  if (Relative() && current >= 0) steps = (int32_t)((uint32_t)steps + (uint32_t)current);
  self->SetAlarm(alarm, steps);
}
ACTION(F_ActionSleep) {
  (void)self, (void)result;
  const double milliseconds = Arg_Real(args, 0);
  const bool redraw = Arg_Bool(args, 1);
  // Draws and ends a frame before waiting so that the picture is up to date during the pause, then
  // opens a new frame for whatever the rest of the step draws.
  if (redraw) {
    DrawRoom();
    End_Frame(true);
    Start_Frame();
  }
  // Timing_Sleep waits at most three seconds; a negative or absurd wait is
  // bounded before it is turned into a whole number.
  double microseconds = std::nearbyint(milliseconds * 1000.0);
  // Written as a negated test so that NaN also becomes 0; a plain "less than" would let it through
  // to the integer conversion, which is undefined for it. A wait of 2.5 becomes 2500 microseconds
  // and one of 5000 is cut to 3000000.
  if (!(microseconds > 0.0)) microseconds = 0.0;
  if (microseconds > 3000000.0) microseconds = 3000000.0;
  Timing_Sleep((int64_t)microseconds);
}
// Choosing a timeline also starts it. Its speed and loop setting stay as they were, and the
// position is absolute even when the relative flag is set.
ACTION(F_ActionSetTimeline) {
  (void)result;
  const int32_t timeline = Arg_Int32(args, 0);
  const float position = Arg_Float(args, 1);
  if (self == nullptr) return;
  self->i_timelineindex = timeline;
  self->i_timelineposition = position;
  self->i_timelinerunning = 1;
}
ACTION(F_ActionSetTimelinePosition) {
  (void)result;
  const float position = Arg_Float(args, 0);
  if (self != nullptr) self->i_timelineposition = Relative() ? self->i_timelineposition + position : position;
}
ACTION(F_ActionSetTimelineSpeed) {
  (void)result;
  const float speed = Arg_Float(args, 0);
  if (self != nullptr) self->i_timelinespeed = Relative() ? self->i_timelinespeed + speed : speed;
}
// The start choice is reversed from what a flag suggests: 0 runs the timeline at once and any
// other number leaves it stopped. Looping is on only for exactly 1.
ACTION(F_ActionTimelineSet) {
  (void)result;
  const int32_t timeline = Arg_Int32(args, 0);
  const float position = Arg_Float(args, 1);
  const int32_t start = Arg_Int32(args, 2), loop = Arg_Int32(args, 3);
  if (self == nullptr) return;
  self->i_timelineindex = timeline;
  self->i_timelineposition = position;
  self->i_timelinerunning = start == 0 ? 1 : 0;
  self->i_timelineloop = loop == 1 ? 1 : 0;
}
// Continues from the stored position, so it resumes after a pause and begins again at 0 after a
// stop.
ACTION(F_ActionTimelineStart) {
  (void)result, (void)args;
  if (self != nullptr) self->i_timelinerunning = 1;
}
ACTION(F_ActionTimelinePause) {
  (void)result, (void)args;
  if (self != nullptr) self->i_timelinerunning = 0;
}
// Rewinds as well as halting, which is the difference from a pause. The timeline index is kept, so
// a later start plays the same timeline.
ACTION(F_ActionTimelineStop) {
  (void)result, (void)args;
  if (self == nullptr) return;
  self->i_timelineposition = 0.0f;
  self->i_timelinerunning = 0;
}

// Connects script names to the functions above; the two numbers should change together with the
// arguments a body reads. Both spellings of colour lead to one function.
const BuiltinDef kMoveActions[] = {
    {"action_set_relative", F_ActionSetRelative, 1, 1},
    {"action_move", F_ActionMove, 2, 2},
    {"action_set_motion", F_ActionSetMotion, 2, 2},
    {"action_set_hspeed", F_ActionSetHSpeed, 1, 1},
    {"action_set_vspeed", F_ActionSetVSpeed, 1, 1},
    {"action_set_gravity", F_ActionSetGravity, 2, 2},
    {"action_set_friction", F_ActionSetFriction, 1, 1},
    {"action_move_point", F_ActionMovePoint, 3, 3},
    {"action_move_to", F_ActionMoveTo, 2, 2},
    {"action_move_start", F_ActionMoveStart, 0, 0},
    {"action_move_random", F_ActionMoveRandom, 2, 2},
    {"action_snap", F_ActionSnap, 2, 2},
    {"action_wrap", F_ActionWrap, 1, 1},
    {"action_reverse_xdir", F_ActionReverseXDir, 0, 0},
    {"action_reverse_ydir", F_ActionReverseYDir, 0, 0},
    {"action_move_contact", F_ActionMoveContact, 3, 3},
    {"action_bounce", F_ActionBounce, 2, 2},
    {"action_path", F_ActionPath, 4, 4},
    {"action_path_end", F_ActionPathEnd, 0, 0},
    {"action_path_position", F_ActionPathPosition, 1, 1},
    {"action_path_speed", F_ActionPathSpeed, 1, 1},
    {"action_linear_step", F_ActionLinearStep, 4, 4},
    {"action_potential_step", F_ActionPotentialStep, 4, 4},
    {"action_kill_object", F_ActionKillObject, 0, 0},
    {"action_create_object", F_ActionCreateObject, 3, 3},
    {"action_create_object_motion", F_ActionCreateObjectMotion, 5, 5},
    {"action_create_object_random", F_ActionCreateObjectRandom, 6, 6},
    {"action_change_object", F_ActionChangeObject, 2, 2},
    {"action_kill_position", F_ActionKillPosition, 2, 2},
    {"action_set_sprite", F_ActionSetSprite, 2, 2},
    {"action_sprite_set", F_ActionSpriteSet, 3, 3},
    {"action_sprite_transform", F_ActionSpriteTransform, 4, 4},
    {"action_sprite_color", F_ActionSpriteColour, 2, 2},
    {"action_sprite_colour", F_ActionSpriteColour, 2, 2},
    {"action_sound", F_ActionSound, 2, 2},
    {"action_end_sound", F_ActionEndSound, 1, 1},
    {"action_if_sound", F_ActionIfSound, 1, 1},
    {"action_previous_room", F_ActionPreviousRoom, 0, 0},
    {"action_next_room", F_ActionNextRoom, 0, 0},
    {"action_current_room", F_ActionCurrentRoom, 0, 0},
    {"action_another_room", F_ActionAnotherRoom, 1, 1},
    {"action_if_previous_room", F_ActionIfPreviousRoom, 0, 0},
    {"action_if_next_room", F_ActionIfNextRoom, 0, 0},
    {"action_set_alarm", F_ActionSetAlarm, 2, 2},
    {"action_sleep", F_ActionSleep, 2, 2},
    {"action_set_timeline", F_ActionSetTimeline, 2, 2},
    {"action_set_timeline_position", F_ActionSetTimelinePosition, 1, 1},
    {"action_set_timeline_speed", F_ActionSetTimelineSpeed, 1, 1},
    {"action_timeline_set", F_ActionTimelineSet, 4, 4},
    {"action_timeline_start", F_ActionTimelineStart, 0, 0},
    {"action_timeline_pause", F_ActionTimelinePause, 0, 0},
    {"action_timeline_stop", F_ActionTimelineStop, 0, 0},
};

}  // namespace

// The one function here visible outside the file; the actions themselves are reached through the
// table it registers.
void Action_RegisterMoveFunctions() { Builtins_Register(kMoveActions); }
