// The particle work of the graphics benchmarks: a system that an emitter
// feeds 50 disks a step over the whole 640 x 480 area, each living 100 steps,
// moving at 1 to 3 pixels a step in any direction, 16 pixels across,
// shrinking, turning and fading from one colour to another; run for 100 steps
// so that it holds its full 5,000 particles.
#pragma once
#include <cstdint>

#include "graphics/builtin_images.h"
#include "world/particle_systems.h"

// The system, on the layer of that id in the current room (-1: at depth 0).
inline int32_t BenchParticles_Start(int32_t layerId, int width, int height) {
  Common_SetBuiltinImages(BuiltinImages_Table());
  const int32_t type = ParticleType_Create();
  ParticleType_Shape(type, ParticleShape_Disk);
  ParticleType_Size(type, 0.25f, 0.25f, -0.001f, 0.0f);
  ParticleType_Speed(type, 1.0f, 3.0f, 0.0f, 0.0f);
  ParticleType_Direction(type, 0.0f, 360.0f, 0.0f, 0.0f);
  ParticleType_Orientation(type, 0.0f, 360.0f, 2.0f, 0.0f, false);
  ParticleType_Colour2(type, 0x40C0FF, 0xFF4020);
  ParticleType_Alpha2(type, 1.0f, 0.0f);
  ParticleType_Life(type, 100, 100);
  const int32_t system = ParticleSystem_Create(layerId, true);
  const int32_t emitter = ParticleEmitter_Create(system);
  ParticleEmitter_Region(system, emitter, 0, (float)width, 0, (float)height, ParticleRegion_Rectangle,
                         ParticleDistribution_Linear);
  ParticleEmitter_Stream(system, emitter, type, 50);
  for (int i = 0; i < 100; ++i) ParticleSystem_Update(system);
  return system;
}
