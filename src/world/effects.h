// Ready-made particle effects: twelve kinds that game code starts with one
// call at a point, in three sizes and a colour. They run in two particle
// systems of their own, one drawn behind the instances and one in front, with
// particle types of their own that are made on the first effect and set
// again on every call.
#pragma once
#include <cstdint>

enum EffectKind : int32_t {
  Effect_Explosion = 0,
  Effect_Ring = 1,
  Effect_Ellipse = 2,
  Effect_Firework = 3,
  Effect_Smoke = 4,
  Effect_SmokeUp = 5,
  Effect_Star = 6,
  Effect_Spark = 7,
  Effect_Flare = 8,
  Effect_Cloud = 9,
  Effect_Rain = 10,
  Effect_Snow = 11,
};

// The factor that keeps effects about as long in seconds at high frame
// rates: with a target speed and a measured rate both above 30, 30 / target
// when the game keeps up with its target (target / measured below 1.2), else
// 30 / measured; 1 otherwise. Speeds, increases and gravity are multiplied
// by it and lives divided by it.
double Effect_TimeFactor(int32_t targetSpeed, int32_t measuredFps);

// Starts an effect in the system below the instances or the one above. Size
// 0 is small, 2 large, anything else medium; the colour is 0xBBGGRR. A kind
// outside the twelve makes the systems and types but no particles. Rain and
// snow fall over the whole current room whatever x and y are.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour, double timeFactor);
// Makes each of the two systems that does not exist (persistent, at the
// depths of the package's kind), and the effect types once.
void Effect_EnsureSystems();
// The ids of the two systems, -1 before the first effect.
int32_t Effect_SystemBelow();
int32_t Effect_SystemAbove();
// Forgets the systems and types (a fresh run frees them with every other).
void Effect_Reset();
