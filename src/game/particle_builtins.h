// The particle built-ins: particle types, systems, particles, emitters and
// the ready-made effects (the particle group).
#pragma once

// Registers the particle and effect built-ins in their fixed order.
void Particle_RegisterFunctions();
