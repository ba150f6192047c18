// Movements of one instance that game code asks for by name: random
// placement, snapping, heading for a point, moving into contact with or out
// of other instances, bouncing, wrapping round the room, and the gap between
// two instances' boxes. The motion built-ins and the movement actions share
// them. "Free" tests against solid instances only, "empty" against all
// (againstAll); neither ever counts the instance itself.
#pragma once
#include <cstdint>

class CInstance;

// Up to `tries` random places inside the room (kept inside by the box when
// the instance has a sprite or a mask), snapped down to the grid; the first
// free one is taken, else the instance stays.
void Move_Random(CInstance* instance, int32_t hsnap, int32_t vsnap, int32_t tries);
// To the nearest grid point (a snap of 0 or less leaves that axis alone).
void Move_Snap(CInstance* instance, float hsnap, float vsnap);
// Heads for (x, y) at the given speed.
void Move_TowardsPoint(CInstance* instance, float x, float y, float speed);
// One-pixel steps along the direction while the next place passes the test,
// at most maxdist of them (1000 for maxdist <= 0); nothing when the current
// place already fails.
void Move_Contact(CInstance* instance, float direction, float maxdist, bool againstAll);
// One-pixel steps along the direction while the place fails the test, at most
// maxdist of them (1000 for maxdist <= 0); whether the last place passes.
bool Move_Outside(CInstance* instance, float direction, float maxdist, bool againstAll);
// Turns the motion away from what the instance runs into.
void Move_Bounce(CInstance* instance, bool advanced, bool againstAll);
// Puts an instance that left the room by more than the margin on the other side.
void Move_Wrap(CInstance* instance, bool horizontal, bool vertical, float margin);
// The same by the size of the instance's sprite, in the direction it moves.
void Move_WrapBySprite(CInstance* instance, bool horizontal, bool vertical);
// The gap between the candidate's box and the instance's box (adjacent edges
// are 1 apart); 1000000 for an absent, destroyed or deactivated candidate or
// for the instance itself.
float Move_BoxDistance(CInstance* candidate, CInstance* instance);
