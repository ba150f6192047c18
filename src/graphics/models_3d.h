// 3-D models: lists of drawing commands (begin a primitive, add a vertex of
// one of eight kinds, end it, add a block, cylinder, cone, ellipsoid, wall
// or floor) kept in a table by index, written to and read from the model
// text (a file or a binary buffer), and drawn at a position with a texture.
//
// Drawing does not replay the commands each time: the first draw with a
// texture value replays them through the 3-D primitives into a recorder,
// which keeps plain triangle, line and point lists in device buffers; later
// draws with that value draw those in three calls. A recorder remembers
// which vertices took the draw colour (bit 0 clear) and rewrites them once
// when the model is drawn in another draw colour.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/primitives_3d.h"

class CDeviceVertexBuffer;

// The command types, in the order of their built-ins.
enum ModelCommandType : int32_t {
  kModelPrimitiveBegin = 0,
  kModelPrimitiveEnd = 1,
  kModelVertex = 2,
  kModelVertexColour = 3,
  kModelVertexTexture = 4,
  kModelVertexTextureColour = 5,
  kModelVertexNormal = 6,
  kModelVertexNormalColour = 7,
  kModelVertexNormalTexture = 8,
  kModelVertexNormalTextureColour = 9,
  kModelBlock = 10,
  kModelCylinder = 11,
  kModelCone = 12,
  kModelEllipsoid = 13,
  kModelWall = 14,
  kModelFloor = 15,
};

// A command: its type and ten value words (word 1 is value[0]); each word is
// a float or an integer by the type (Model_IsIntegerWord). Words a type
// does not name are 0.
struct ModelCommand {
  int32_t type = 0;
  union Word {
    float f;
    int32_t i;
  } value[10] = {};
};
// Whether word `word` (1..10) of the type holds an integer: the colours,
// the closed flags and the step counts.
bool Model_IsIntegerWord(int32_t type, int32_t word);

// One recorder per texture value a model was drawn with.
class GraphicsRecorder {
 public:
  struct List {
    std::vector<Vertex3D> vertices;
    CDeviceVertexBuffer* device = nullptr;
  };

  GraphicsRecorder* next = nullptr;
  GraphicsRecorder* previous = nullptr;
  // The colour the recorded draw-colour vertices carry; odd when none of
  // them did (nothing to rewrite).
  uint32_t colour = 0xFFFFFFFEu;
  // The texture value drawn with and what it stood for when recorded.
  int32_t textureValue = -1;
  Texture3D texture;
  // Whether a shape was recorded: shapes draw with texture repeating on.
  bool repeats = false;
  List triangles, lines, points;

  ~GraphicsRecorder() { Free(); }
  // A finished primitive: point lists (and unknown kinds) to the points,
  // line lists and strips (as pairs) to the lines, triangle lists, strips
  // (every odd triangle turned round) and fans to the triangles. A list's
  // unfinished last primitive is dropped.
  void AddPrimitive(int32_t kind, int32_t count, const Vertex3D* vertices);
  // The vertices that carry the recorder's colour take `drawColour` (bit 0
  // cleared); the device buffers are made again at the next draw. Nothing
  // while the colour is odd.
  void SetColour(uint32_t drawColour);
  // Lets the device buffers and the lists go.
  void Free();
  // Lets the device buffers go (a device reset); made again when drawn.
  void ReleaseDevice();
  // Draws the lists with the world matrix translated by (x, y, z) first.
  void Draw(float x, float y, float z);
};

// ---- The model table ----

// A new empty model in the first empty slot; its index.
int32_t Model_Create();
// Nothing for an index that names no model.
void Model_Destroy(int32_t index);
// Deletes every command and recorder; the model stays.
void Model_Clear(int32_t index);
bool Model_Exists(int32_t index);
// Appends a command (nothing for an index that names no model).
void Model_AddCommand(int32_t index, const ModelCommand& command);
// The model's commands (null for an index that names none) and recorders.
const std::vector<ModelCommand>* Model_Commands(int32_t index);
int32_t Model_RecorderCount(int32_t index);
// Draws the model at (x, y, z) with the texture value (-1, a texture id or
// an item handle), recording it first for a texture value not drawn before.
void Model_Draw(int32_t index, float x, float y, float z, int32_t texture);

// ---- The model text ----

// The text of the file form (each word " %10.4f") or the buffer form (each
// line "%d %.4f ..."), numbers always with a '.' whatever the locale.
// Empty for an index that names no model.
std::string Model_FileText(int32_t index);
std::vector<std::string> Model_BufferLines(int32_t index);
// Clears the model, then reads the text; false for text that is not model
// text (empty, or a first line other than "100"). The count line is bounded
// by the lines the text holds: reading stops at the text's end.
bool Model_LoadText(int32_t index, const char* text, size_t size);

// The file form through the save area (the folders of the name are made);
// false when the model does not exist or the file could not be written.
bool Model_Save(int32_t index, const char* name);
// Reads a file of the save area, else of the game folder. -1 when found in
// neither, 0 when found but not read as model text, 1 when loaded.
int32_t Model_Load(int32_t index, const char* name);
// The buffer form at the buffer's position, then the buffer seeks to its
// start; false for a buffer id that names none or a buffer that is full.
bool Model_SaveBuffer(int32_t index, int32_t buffer);
// Reads the used bytes of the buffer from its start; false for a missing
// buffer or text that is not model text (the model is left empty).
bool Model_LoadBuffer(int32_t index, int32_t buffer);

// Every recorder's device buffers go (the device's buffers are all freed).
void Model_ReleaseDeviceBuffers();
// Every model goes; the table is empty (a new run).
void Model_ResetRunState();
