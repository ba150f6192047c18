// Particles: particle types (how particles look and behave), particle systems
// (which own live particles and emitters and are stepped and drawn as a
// whole) and emitters (which make particles of a type over a region, in
// bursts or as a steady stream). A type or system id is its slot in its
// table; a freed slot is reused by the next one made. In newer packages each
// system is drawn through a particle-system element of the current room that
// holds its id; older packages draw systems at their depth among the
// instances and legacy tiles.
//
// Every operation ignores an id outside its table or naming an empty slot
// (and an emitter index outside the system's emitter slots), unless its
// comment says otherwise.
#pragma once
#include <cstdint>
#include <vector>

// Built-in particle shapes.
enum ParticleShape : int32_t {
  ParticleShape_Pixel = 0,
  ParticleShape_Disk = 1,
  ParticleShape_Square = 2,
  ParticleShape_Line = 3,
  ParticleShape_Star = 4,
  ParticleShape_Circle = 5,
  ParticleShape_Ring = 6,
  ParticleShape_Sphere = 7,
  ParticleShape_Flare = 8,
  ParticleShape_Spark = 9,
  ParticleShape_Explosion = 10,
  ParticleShape_Cloud = 11,
  ParticleShape_Smoke = 12,
  ParticleShape_Snow = 13,
};
constexpr int32_t PARTICLE_SHAPE_COUNT = 14;

enum ParticleColourMode : int32_t {
  PartColourMode_One = 0,
  PartColourMode_Two = 1,
  PartColourMode_Three = 2,
  PartColourMode_RGB = 3,
  PartColourMode_HSV = 4,
  PartColourMode_Mix = 5,
};

// Emitter distributions and region shapes.
enum ParticleDistribution : int32_t {
  ParticleDistribution_Linear = 0,
  ParticleDistribution_Gaussian = 1,
  ParticleDistribution_InverseGaussian = 2,
};
enum ParticleRegionShape : int32_t {
  ParticleRegion_Rectangle = 0,
  ParticleRegion_Ellipse = 1,
  ParticleRegion_Diamond = 2,
  ParticleRegion_Line = 3,
};

struct ParticleType {
  int32_t sprite = -1;  // -1: the built-in shape
  bool animate = true;
  bool stretch = false;
  bool randomFrame = false;
  int32_t shape = ParticleShape_Pixel;
  float sizeMin = 1.0f, sizeMax = 1.0f, sizeIncrease = 0.0f, sizeWiggle = 0.0f;
  float xscale = 1.0f, yscale = 1.0f;
  int32_t lifeMin = 100, lifeMax = 100;
  int32_t deathType = 0, deathNumber = 0;
  // A negative step number n spawns one particle with a chance of 1 in -n.
  int32_t stepType = 0, stepNumber = 0;
  float speedMin = 0.0f, speedMax = 0.0f, speedIncrease = 0.0f, speedWiggle = 0.0f;
  float directionMin = 0.0f, directionMax = 0.0f, directionIncrease = 0.0f, directionWiggle = 0.0f;
  float gravityAmount = 0.0f, gravityDirection = 270.0f;
  float orientationMin = 0.0f, orientationMax = 0.0f, orientationIncrease = 0.0f, orientationWiggle = 0.0f;
  bool orientationRelative = false;
  int32_t colourMode = PartColourMode_One;
  // Modes one to three and mix: colours (0xBBGGRR) in the first slots; RGB:
  // red, green and blue ranges; HSV: hue, saturation and value ranges.
  int32_t colours[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
  float alpha1 = 1.0f, alpha2 = 1.0f, alpha3 = 1.0f;
  int32_t additive = 0;
};

struct Particle {
  bool alive = false;
  int32_t type = 0;
  int32_t age = 0;
  int32_t life = 0;
  float x = 0.0f, y = 0.0f;
  float xprevious = 0.0f, yprevious = 0.0f;
  float speed = 0.0f;
  float direction = 0.0f;
  float angle = 0.0f;
  int32_t colour = 0;
  float alpha = 0.0f;
  float size = 0.0f;
  int32_t startFrame = 0;
  int32_t wiggleSeed = 0;
};

struct ParticleEmitter {
  bool exists = false;
  int32_t streamNumber = 0;
  float xmin = 0.0f, xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
  int32_t distribution = ParticleDistribution_Linear;
  int32_t shape = ParticleRegion_Rectangle;
  int32_t streamType = 0;
};

struct ParticleSystem {
  // The live particles are the first `count` records, oldest first; records
  // past count are spent and are overwritten when their slot is reused.
  std::vector<Particle> particles;
  int32_t count = 0;
  std::vector<ParticleEmitter> emitters;
  bool oldestFirst = true;
  float depth = 0.0f;
  float x = 0.0f, y = 0.0f;  // added to every particle when drawn
  bool automaticUpdate = true;
  bool automaticDraw = true;
  int32_t elementId = -1;  // its particle-system element (newer packages)
  int32_t layerId = -1;    // the layer it was asked for, -1 for one placed by depth
  bool destroyAtRoomEnd = false;
};

// ---- types ----
int32_t ParticleType_Create();
bool ParticleType_Exists(int32_t id);
void ParticleType_Destroy(int32_t id);
// Back to the defaults, except the last three colour values and the additive
// flag, which keep theirs.
void ParticleType_Clear(int32_t id);
void ParticleType_FreeAll();
// Null for a bad id.
ParticleType* ParticleType_Get(int32_t id);
// Sets the shape and drops the sprite.
void ParticleType_Shape(int32_t id, int32_t shape);
void ParticleType_Sprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool randomFrame);
// The setters below store their values as given (no clamping, no ordering).
void ParticleType_Size(int32_t id, float min, float max, float increase, float wiggle);
void ParticleType_Scale(int32_t id, float x, float y);
void ParticleType_Life(int32_t id, int32_t min, int32_t max);
void ParticleType_Step(int32_t id, int32_t number, int32_t type);
void ParticleType_Death(int32_t id, int32_t number, int32_t type);
void ParticleType_Speed(int32_t id, float min, float max, float increase, float wiggle);
void ParticleType_Direction(int32_t id, float min, float max, float increase, float wiggle);
void ParticleType_Orientation(int32_t id, float min, float max, float increase, float wiggle, bool relative);
void ParticleType_Gravity(int32_t id, float amount, float direction);
// Each colour setter also selects its colour mode; slots it does not name
// keep their values.
void ParticleType_Colour1(int32_t id, int32_t c1);
void ParticleType_Colour2(int32_t id, int32_t c1, int32_t c2);
void ParticleType_Colour3(int32_t id, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_ColourRGB(int32_t id, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax);
void ParticleType_ColourHSV(int32_t id, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax);
void ParticleType_ColourMix(int32_t id, int32_t c1, int32_t c2);
void ParticleType_Alpha1(int32_t id, float a);
// The middle alpha is halfway between the two.
void ParticleType_Alpha2(int32_t id, float a1, float a2);
void ParticleType_Alpha3(int32_t id, float a1, float a2, float a3);
void ParticleType_Blend(int32_t id, bool additive);

// ---- systems ----
// A new system, -1 when it cannot be placed. In newer packages, with layer
// -1 it gets an element at depth 0 of the current room; else the layer is
// looked up in the layer target room (-1 when missing). A system that is not
// persistent is destroyed when the room ends.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
bool ParticleSystem_Exists(int32_t id);
// The number of slots of the system table (some may be empty).
int32_t ParticleSystem_TableLength();
// Null for a bad id.
ParticleSystem* ParticleSystem_Get(int32_t id);
// Frees its particles and emitters and restores the settings; in newer
// packages its element leaves the current room.
void ParticleSystem_Clear(int32_t id);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_FreeAll();
// The layer id, -1 for a bad id.
int32_t ParticleSystem_GetLayer(int32_t id);
// Newer packages: the system's element moves to that layer of the current
// room (when the layer target room is the current room); else it waits for
// the next room start.
void ParticleSystem_SetLayer(int32_t id, int32_t layerId);
// Stores the depth; in newer packages the element moves to that depth.
void ParticleSystem_Depth(int32_t id, float depth);
void ParticleSystem_DrawOrder(int32_t id, bool oldestFirst);
void ParticleSystem_Position(int32_t id, float x, float y);
void ParticleSystem_AutomaticUpdate(int32_t id, bool on);
void ParticleSystem_AutomaticDraw(int32_t id, bool on);
// count particles of the type at (x, y); a bad system or type is reported on
// the console and nothing is made. The colour variant then gives each new
// particle the colour.
void ParticleSystem_CreateParticles(int32_t id, float x, float y, int32_t type, int32_t count);
void ParticleSystem_CreateParticlesColour(int32_t id, float x, float y, int32_t type, int32_t colour, int32_t count);
void ParticleSystem_ClearParticles(int32_t id);
// Live particles, 0 for a bad id.
int32_t ParticleSystem_ParticleCount(int32_t id);
// Room start: every system without an element gets one, on its layer when
// the current room has it, else at its depth (newer packages).
void ParticleSystem_AttachToRoom();
// Room end: every system's element leaves the room; systems not kept across
// rooms are destroyed.
void ParticleSystem_RoomEnd();
// Frees every system and type (a fresh run).
void Particle_ResetAll();

// ---- emitters ----
// A new emitter of the system (the first free slot, else one more), -1 for a
// bad system.
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution);
// Made every update of the system; a negative number makes one with a chance
// of 1 in -number. A bad system or index is reported on the console.
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
// number particles of the type now, spread over the emitter's region.
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);

// ---- update ----
// The game step's pass: every system with automatic update, in table order.
void ParticleSystem_UpdateAll();
// One step of a system: ageing with death and step spawns, motion, looks,
// then the emitters' streams.
void ParticleSystem_Update(int32_t id);

// ---- drawing ----
// Makes the textures of the built-in shapes (once a graphics device exists)
// and finds the package's own shape images; frees them.
void Particle_CreateTextures();
void Particle_InitShapes();
void Particle_FreeTextures();
// Draws the system's live particles (oldest first or newest first).
void ParticleSystem_Draw(int32_t id);
// Draws the system when it exists and draws automatically: what a
// particle-system layer element draws.
void ParticleSystem_DrawIfAutomatic(int32_t id);
// For rooms drawn by depth: the highest depth among the systems drawn
// automatically, the highest strictly below `depth`, -1e9 when there is
// none; and the drawing of every such system within 0.01 of a depth.
float ParticleSystem_MaxDrawDepth();
float ParticleSystem_NextDrawDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);
