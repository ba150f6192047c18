/*
 * Keeps 3-D models as command lists in a table of slots, turns them to and from text, and draws
 * them from cached vertex lists. Model_Draw looks for a recorder made for the same texture value;
 * when there is none it replays the commands with a new recorder set as the current one, then
 * draws that recorder's triangles, lines and points. Each recorder keeps its vertices in memory
 * beside the device buffers, so a new draw colour or a device reset costs a new upload and not a
 * new replay. Loading clears the model first and then parses line by line, carrying missing
 * numbers over from earlier lines. A model owns its recorders, and the table owns the models.
 */
#include "graphics/models_3d.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "core/buffer.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/matrix.h"
#include "core/memory_manager.h"
#include "graphics/device_buffers.h"
#include "graphics/draw_colour.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/vertex_batch.h"

namespace {

// Owns its recorders through raw links, so they are freed here and nowhere else. Model_Draw keeps
// at most one recorder for each texture value, as it appends only after finding no usable match.
struct C3DModel {
  std::vector<ModelCommand> commands;
  // The recorders, a doubly linked list in the order they were made.
  GraphicsRecorder* first = nullptr;
  GraphicsRecorder* last = nullptr;
  int32_t recorderCount = 0;

  ~C3DModel() { DeleteRecorders(); }
  void DeleteRecorders() {
    while (first != nullptr) Remove(first);
  }
  // Each conditional picks the pointer that leads to the recorder, either a neighbour's link or
  // the list's own end, so the first, last and sole recorder need no special case. Removing B from
  // A, B, C links A and C and takes the count from 3 to 2. The recorder is deleted, so a caller
  // must not read its next link afterwards.
  void Remove(GraphicsRecorder* recorder) {
    (recorder->previous != nullptr ? recorder->previous->next : first) = recorder->next;
    (recorder->next != nullptr ? recorder->next->previous : last) = recorder->previous;
    recorderCount--;
    delete recorder;
  }
  void Append(GraphicsRecorder* recorder) {
    recorder->previous = last;
    recorder->next = nullptr;
    (last != nullptr ? last->next : first) = recorder;
    last = recorder;
    recorderCount++;
  }
};

// An empty slot is null; slots are searched up to the table's size.
std::vector<std::unique_ptr<C3DModel>> s_Models;

// Null both for an index outside the table and for an empty slot, so callers need one test. The
// pointer is good until the model is destroyed or the table is reset.
C3DModel* Find(int32_t index) {
  if (index < 0 || (size_t)index >= s_Models.size()) return nullptr;
  return s_Models[(size_t)index].get();
}

// ---- Numbers in the model text ----
// Written and read the same whatever the process's locale: the decimal
// separator is always '.'.

// "%.4f" of a value, optionally right-aligned in `width` characters.
void AppendFixed(std::string* out, double value, int width) {
  // The longest finite double has 309 digits before the point; with a sign, the point and four
  // decimals that is 315 characters, so 400 hold any value.
  char digits[400];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4);
  const auto length = r.ec == std::errc() ? (int)(r.ptr - digits) : 0;
  // The width is a minimum: 1.5 becomes 1.5000, six characters, and gets four spaces at width 10,
  // while a longer number is written whole.
  if (length < width) out->append((size_t)(width - length), ' ');
  out->append(digits, (size_t)length);
}

// An int32_t fits a double exactly, so integer words reach the text without rounding: a step count
// of 24 is written as 24.0000.
double WordValue(const ModelCommand& command, int32_t word) {
  const ModelCommand::Word& w = command.value[word - 1];
  return Model_IsIntegerWord(command.type, word) ? (double)w.i : (double)w.f;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The "%d" of scanf: optional white space, a sign and at least one digit.
// Too large a number stops at the limit.
bool ScanInt(const char** at, const char* end, int32_t* out) {
  const char* p = *at;
  while (p < end && IsSpace(*p)) p++;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p >= end || *p < '0' || *p > '9') return false;
  int64_t value = 0;
  // Stopping at 2^32 keeps the next multiplication by ten far inside 64 bits however many digits
  // follow, and still lies beyond both int32_t limits. So 99999999999 ends as 2147483647 after the
  // clamp. The remaining digits are consumed too.
  for (; p < end && *p >= '0' && *p <= '9'; p++) value = std::min<int64_t>(value * 10 + (*p - '0'), INT64_C(1) << 32);
  value = negative ? -value : value;
  *out = (int32_t)std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
  *at = p;
  return true;
}

// The "%f" of scanf: optional white space, a sign, then a decimal number
// with an optional exponent, or inf or nan.
bool ScanFloat(const char** at, const char* end, float* out) {
  const char* p = *at;
  while (p < end && IsSpace(*p)) p++;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // std::from_chars takes a minus sign itself but no plus, so the sign is read by hand above. A
  // second sign is refused here; otherwise --1 would pass as 1.
  if (p >= end || *p == '+' || *p == '-') return false;
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ptr == p) return false;
  // The value is left unset by std::from_chars in this case, so it is chosen from the sign of the
  // exponent: 1e999 gives infinity and 1e-999 gives 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Past the double range: an exponent that is too large gives infinity,
    // one too small gives 0.
    const char* e = p;
    while (e < r.ptr && *e != 'e' && *e != 'E') e++;
    value = (e < r.ptr && e[1] == '-') ? 0.0 : std::numeric_limits<double>::infinity();
  }
  *out = (float)(negative ? -value : value);
  *at = r.ptr;
  return true;
}

// The next line of the text: CR, LF and NUL separate lines, and empty lines
// are skipped. False at the end.
bool NextLine(const char** at, const char* end, const char** lineStart, const char** lineEnd) {
  // The position is left on the separator that ended the line, and the next call skips it. A CR LF
  // pair therefore counts as one break, and a NUL between strings in a buffer does as well.
  const char* p = *at;
  auto separator = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  while (p < end && separator(*p)) p++;
  if (p >= end) return false;
  *lineStart = p;
  while (p < end && !separator(*p)) p++;
  *lineEnd = p;
  *at = p;
  return true;
}

// The numbers of the last lines read: a line that lacks values keeps those
// of the lines before as numbers (0 before the first line), so a word that
// was an integer of one type is the same number as a float word of the next.
struct LineNumbers {
  int32_t type = 0;
  float values[10] = {};
};

// Fills the command from "%d %f %f %f %f %f %f %f %f %f %f": the values the
// line lacks are those `numbers` kept, and every word is made from its number
// as the type says (integer words truncated).
void ParseCommand(const char* p, const char* end, LineNumbers* numbers, ModelCommand* command) {
  if (ScanInt(&p, end, &numbers->type)) {
    for (float& value : numbers->values) {
      if (!ScanFloat(&p, end, &value)) break;
    }
  }
  command->type = numbers->type;
  for (int32_t word = 1; word <= 10; word++) {
    const float value = numbers->values[word - 1];
    if (Model_IsIntegerWord(numbers->type, word)) {
      // Integer words arrive as text with decimals and pass through float; a 24-bit colour such as
      // 16777215 survives that exactly.
      command->value[word - 1].i = Crt_DoubleToInt32((double)value);
    } else {
      command->value[word - 1].f = value;
    }
  }
}

float Float(const ModelCommand& c, int32_t word) { return c.value[word - 1].f; }
int32_t Int(const ModelCommand& c, int32_t word) { return c.value[word - 1].i; }
uint32_t Colour(const ModelCommand& c, int32_t word) { return (uint32_t)c.value[word - 1].i; }

// The primitive kind is stored as a float word, so it is rounded to the nearest integer before
// use. One that does not fit an int32_t becomes 0.
int32_t RoundedKind(float kind) {
  const double rounded = std::nearbyint((double)kind);
  return Crt_TruncatesToInt32(rounded) ? (int32_t)rounded : 0;
}

// Replays one command through the 3-D primitives; true when it took the
// draw colour.
bool Replay(const ModelCommand& c, int32_t texture) {
  switch (c.type) {
    case kModelPrimitiveBegin:
      GR_3D_PrimitiveBegin(RoundedKind(Float(c, 1)), texture);
      return false;
    case kModelPrimitiveEnd:
      GR_3D_PrimitiveEnd();
      return false;
    case kModelVertex:
      GR_3D_Vertex(Float(c, 1), Float(c, 2), Float(c, 3));
      return true;
    case kModelVertexColour:
      GR_3D_VertexColour(Float(c, 1), Float(c, 2), Float(c, 3), Colour(c, 4), Float(c, 5));
      return false;
    case kModelVertexTexture:
      GR_3D_VertexTexture(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5));
      return true;
    case kModelVertexTextureColour:
      GR_3D_VertexTextureColour(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Colour(c, 6),
                                Float(c, 7));
      return false;
    case kModelVertexNormal:
      GR_3D_VertexNormal(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6));
      return true;
    case kModelVertexNormalColour:
      GR_3D_VertexNormalColour(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6),
                               Colour(c, 7), Float(c, 8));
      return false;
    case kModelVertexNormalTexture:
      GR_3D_VertexNormalTexture(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6),
                                Float(c, 7), Float(c, 8));
      return true;
    case kModelVertexNormalTextureColour:
      GR_3D_VertexNormalTextureColour(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6),
                                      Float(c, 7), Float(c, 8), Colour(c, 9), Float(c, 10));
      return false;
    case kModelBlock:
      GR_3D_DrawBlock(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6), texture,
                      Float(c, 7), Float(c, 8));
      return true;
    case kModelCylinder:
      GR_3D_DrawCylinder(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6), texture,
                         Float(c, 7), Float(c, 8), Int(c, 9) != 0, Int(c, 10));
      return true;
    case kModelCone:
      GR_3D_DrawCone(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6), texture,
                     Float(c, 7), Float(c, 8), Int(c, 9) != 0, Int(c, 10));
      return true;
    case kModelEllipsoid:
      GR_3D_DrawEllipsoid(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6), texture,
                          Float(c, 7), Float(c, 8), Int(c, 9));
      return true;
    case kModelWall:
      GR_3D_DrawWall(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6), texture,
                     Float(c, 7), Float(c, 8));
      return true;
    case kModelFloor:
      GR_3D_DrawFloor(Float(c, 1), Float(c, 2), Float(c, 3), Float(c, 4), Float(c, 5), Float(c, 6), texture,
                      Float(c, 7), Float(c, 8));
      return true;
    default:
      return false;
  }
}

// Relies on the shapes being consecutive in ModelCommandType, from block (10) to floor (15).
bool IsShape(int32_t type) { return type >= kModelBlock && type <= kModelFloor; }

// Room for `count` more vertices: the capacity starts at what is asked and
// doubles until it holds them all.
void Reserve(std::vector<Vertex3D>* list, size_t count) {
  const size_t needed = list->size() + count;
  // A count of 0 always returns here, so the doubling below never starts from a capacity of 0,
  // which would loop for ever.
  if (needed <= list->capacity()) return;
  // With room for 36 vertices, all used, asking for 6 more needs 42 and doubles the capacity to
  // 72.
  size_t capacity = list->capacity() == 0 ? count : list->capacity();
  while (capacity < needed) capacity *= 2;
  list->reserve(capacity);
}

void DrawList(GraphicsRecorder::List* list, int32_t kind, CTexture* texture) {
  if (list->vertices.empty()) return;
  const auto count = (int32_t)list->vertices.size();
  // The buffer is made on the first draw and again after ReleaseList. The vertices stay in memory
  // after the upload, because SetColour edits them and a rebuild copies from them.
  if (list->device == nullptr) {
    list->vertices.shrink_to_fit();
    auto* device = new CDeviceVertexBuffer();
    device->Create(kVertexType3d, count, 0);
    // With no device memory the list keeps a null device, so this draw is skipped and the next one
    // tries again.
    if (device->memory == nullptr) {
      delete device;
      return;
    }
    device->Update(list->vertices.data(), count * (int32_t)sizeof(Vertex3D));
    list->device = device;
  }
  Graphics_DrawVertexBuffer(kind, count, kVertexType3d, texture, list->device);
}

void ReleaseList(GraphicsRecorder::List* list) {
  delete list->device;
  list->device = nullptr;
}

// The same id can come to stand for another texture, so the id alone is not enough; all three
// fields must match for a recording to be reused.
bool SameTexture(const Texture3D& a, const Texture3D& b) {
  return a.id == b.id && a.native == b.native && a.item == b.item;
}

}  // namespace

// Decides how WordValue writes and ParseCommand stores a word. The colour follows the position,
// normal and texture values, so with all of them it is word 3 + 3 + 2 + 1 = 9.
bool Model_IsIntegerWord(int32_t type, int32_t word) {
  switch (type) {
    case kModelVertexColour:
      return word == 4;
    case kModelVertexTextureColour:
      return word == 6;
    case kModelVertexNormalColour:
      return word == 7;
    case kModelVertexNormalTextureColour:
      return word == 9;
    case kModelCylinder:
    case kModelCone:
      return word == 9 || word == 10;
    case kModelEllipsoid:
      return word == 9;
    default:
      return false;
  }
}

// ---- GraphicsRecorder ----

void GraphicsRecorder::AddPrimitive(int32_t kind, int32_t count, const Vertex3D* v) {
  if (count <= 0) return;
  switch (kind) {
    case kPrimitiveLineList: {
      // Cuts the count to whole pairs: 5 vertices add 4.
      const int32_t n = count - count % 2;
      Reserve(&lines.vertices, (size_t)n);
      lines.vertices.insert(lines.vertices.end(), v, v + n);
      return;
    }
    case kPrimitiveLineStrip:
      if (count < 2) return;
      // A strip of n vertices has n - 1 segments of two vertices each, so 4 vertices add 6. Inner
      // vertices are stored twice.
      Reserve(&lines.vertices, 2 * (size_t)(count - 1));
      for (int32_t i = 0; i + 1 < count; i++) {
        lines.vertices.push_back(v[i]);
        lines.vertices.push_back(v[i + 1]);
      }
      return;
    case kPrimitiveTriangleList: {
      const int32_t n = count - count % 3;
      Reserve(&triangles.vertices, (size_t)n);
      triangles.vertices.insert(triangles.vertices.end(), v, v + n);
      return;
    }
    case kPrimitiveTriangleStrip:
      if (count < 3) return;
      Reserve(&triangles.vertices, 3 * (size_t)(count - 2));
      for (int32_t i = 0; i + 2 < count; i++) {
        // Neighbouring triangles of a strip wind in opposite directions, so odd ones swap their
        // ends to face the same way in a plain list. Vertices 0 to 4 give 0 1 2, then 3 2 1, then
        // 2 3 4.
        const bool odd = (i % 2) != 0;
        triangles.vertices.push_back(odd ? v[i + 2] : v[i]);
        triangles.vertices.push_back(v[i + 1]);
        triangles.vertices.push_back(odd ? v[i] : v[i + 2]);
      }
      return;
    case kPrimitiveTriangleFan:
      if (count < 3) return;
      Reserve(&triangles.vertices, 3 * (size_t)(count - 2));
      // Every triangle of a fan shares vertex 0: five vertices give 0 1 2, 0 2 3 and 0 3 4.
      for (int32_t i = 1; i + 1 < count; i++) {
        triangles.vertices.push_back(v[0]);
        triangles.vertices.push_back(v[i]);
        triangles.vertices.push_back(v[i + 1]);
      }
      return;
    default:
      Reserve(&points.vertices, (size_t)count);
      points.vertices.insert(points.vertices.end(), v, v + count);
      return;
  }
}

void GraphicsRecorder::SetColour(uint32_t drawColour) {
  if (colour & 1u) return;
  // Bit 0 stays clear so that the recorder can still be recoloured later: 0xFF00FF01 is stored as
  // 0xFF00FF00. Vertices are found by comparing with the old colour, so the recorder's own colour
  // may change only after all three lists are done.
  const uint32_t next = drawColour & ~1u;
  for (List* list : {&triangles, &lines, &points}) {
    for (Vertex3D& vertex : list->vertices) {
      if (vertex.colour == colour) vertex.colour = next;
    }
    ReleaseList(list);
  }
  colour = next;
}

void GraphicsRecorder::ReleaseDevice() {
  for (List* list : {&triangles, &lines, &points}) ReleaseList(list);
}

void GraphicsRecorder::Free() {
  for (List* list : {&triangles, &lines, &points}) {
    ReleaseList(list);
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<Vertex3D>().swap(list->vertices);
  }
}

void GraphicsRecorder::Draw(float x, float y, float z) {
  // The flush must come before the matrix and the repeat setting change, so that geometry still
  // batched is not drawn with this model's state.
  GraphicsFlush();
  Matrix world, translated, translation;
  Graphics_GetMatrix(kMatrixWorld, world.m);
  Matrix::BuildIdentity(translation);
  translation.At(3, 0) = x;
  translation.At(3, 1) = y;
  translation.At(3, 2) = z;
  // The translation is applied before the world matrix and is transformed by it: with a world
  // matrix that scales by 2, a model drawn at x = 10 lands at 20.
  Matrix::Multiply(translated, translation, world);
  Graphics_SetMatrix(kMatrixWorld, translated);
  const bool repeat = GR_Texture_GetRepeat();
  // Repeating is forced on only for recordings that hold a shape, and the caller's setting and
  // world matrix are put back after the draws.
  if (repeats) GR_Texture_SetRepeat(true);
  DrawList(&triangles, kPrimitiveTriangleList, texture.native);
  DrawList(&lines, kPrimitiveLineList, texture.native);
  DrawList(&points, kPrimitivePointList, texture.native);
  if (repeats) GR_Texture_SetRepeat(repeat);
  Graphics_SetMatrix(kMatrixWorld, world);
}

// ---- The model table ----

int32_t Model_Create() {
  // The lowest empty slot is taken, so the index of a destroyed model is handed out again.
  size_t slot = 0;
  while (slot < s_Models.size() && s_Models[slot] != nullptr) slot++;
  if (slot == s_Models.size()) {
    // The table grows 16 slots at a time. Growing moves only the owning pointers, so the models
    // keep their addresses.
    if (s_Models.size() == s_Models.capacity()) s_Models.reserve(s_Models.capacity() + 16);
    s_Models.emplace_back();
  }
  s_Models[slot] = std::make_unique<C3DModel>();
  return (int32_t)slot;
}

void Model_Destroy(int32_t index) {
  // The slot is emptied but not erased, so the indexes of the other models stay valid.
  if (Find(index) != nullptr) s_Models[(size_t)index].reset();
}

void Model_Clear(int32_t index) {
  C3DModel* model = Find(index);
  if (model == nullptr) return;
  std::vector<ModelCommand>().swap(model->commands);
  model->DeleteRecorders();
}

bool Model_Exists(int32_t index) { return Find(index) != nullptr; }

// Recorders are left alone here: one made earlier keeps what it recorded until it is removed, as
// Model_Clear does.
void Model_AddCommand(int32_t index, const ModelCommand& command) {
  C3DModel* model = Find(index);
  if (model == nullptr) return;
  if (model->commands.size() == model->commands.capacity()) {
    // Capacity starts at 32 commands and doubles when full; after a load that reserved 5, the next
    // append makes it 10.
    model->commands.reserve(model->commands.empty() ? 32 : model->commands.capacity() * 2);
  }
  model->commands.push_back(command);
}

// The vector still belongs to the model, so the pointer must not be kept past Model_Destroy or
// Model_ResetRunState.
const std::vector<ModelCommand>* Model_Commands(int32_t index) {
  const C3DModel* model = Find(index);
  return model != nullptr ? &model->commands : nullptr;
}

int32_t Model_RecorderCount(int32_t index) {
  const C3DModel* model = Find(index);
  return model != nullptr ? model->recorderCount : 0;
}

void Model_Draw(int32_t index, float x, float y, float z, int32_t texture) {
  C3DModel* model = Find(index);
  // Does nothing while another recording is running, since the current recorder is a single shared
  // setting that this call would replace and then clear.
  if (model == nullptr || GR_3D_Recorder() != nullptr) return;
  const Texture3D resolved = GR_3D_ResolveTexture(texture);
  const uint32_t drawColour = g_DrawColour & ~1u;
  for (GraphicsRecorder* r = model->first; r != nullptr; r = r->next) {
    if (r->textureValue != texture) continue;
    // A texture id that has come to hold another texture (or none) since
    // the recording is recorded afresh.
    if (!SameTexture(r->texture, resolved)) {
      // The recorder is deleted here, so the loop must end before it reads the next link. Control
      // then falls through to a new recording.
      model->Remove(r);
      break;
    }
    // A recorder with an odd colour always differs from the even draw colour, but SetColour then
    // returns at once.
    if (r->colour != drawColour) r->SetColour(g_DrawColour);
    r->Draw(x, y, z);
    return;
  }
  auto* recorder = new GraphicsRecorder();
  // Set before the replay, as this is the value SetColour later searches for among the recorded
  // vertices.
  recorder->colour = drawColour;
  recorder->textureValue = texture;
  recorder->texture = resolved;
  model->Append(recorder);
  GR_3D_SetRecorder(recorder);
  bool tookDrawColour = false;
  for (const ModelCommand& command : model->commands) {
    // Replay must stand on the left of the ||. On the right it would be skipped once a command had
    // taken the draw colour, and the rest of the model would not be recorded.
    tookDrawColour = Replay(command, texture) || tookDrawColour;
    recorder->repeats = recorder->repeats || IsShape(command.type);
  }
  // Recording must end before the function returns, or later Model_Draw calls would all stop at
  // the check at the top.
  GR_3D_SetRecorder(nullptr);
  // No vertex carries the draw colour: nothing is ever rewritten.
  if (!tookDrawColour) recorder->colour = 1u;
  recorder->Draw(x, y, z);
}

// ---- The model text ----

std::string Model_FileText(int32_t index) {
  const C3DModel* model = Find(index);
  if (model == nullptr) return {};
  // The number of commands follows the 100 line, and Model_LoadText reads no more commands than it
  // says.
  std::string text = "100\n" + std::to_string(model->commands.size()) + "\n";
  for (const ModelCommand& command : model->commands) {
    text += std::to_string(command.type);
    for (int32_t word = 1; word <= 10; word++) {
      text += ' ';
      AppendFixed(&text, WordValue(command, word), 10);
    }
    text += '\n';
  }
  return text;
}

// Same content as the file form without the padding, split so that Model_SaveBuffer can write one
// string for each line.
std::vector<std::string> Model_BufferLines(int32_t index) {
  const C3DModel* model = Find(index);
  if (model == nullptr) return {};
  std::vector<std::string> lines = {"100\n", std::to_string(model->commands.size()) + "\n"};
  for (const ModelCommand& command : model->commands) {
    std::string line = std::to_string(command.type);
    for (int32_t word = 1; word <= 10; word++) {
      line += ' ';
      AppendFixed(&line, WordValue(command, word), 0);
    }
    lines.push_back(line + "\n");
  }
  return lines;
}

bool Model_LoadText(int32_t index, const char* text, size_t size) {
  C3DModel* model = Find(index);
  if (model == nullptr) return false;
  // Clearing comes before any check of the text, so a failed load leaves an empty model and not
  // the old one.
  Model_Clear(index);
  if (text == nullptr || size == 0) return false;
  const char* at = text;
  const char* end = text + size;
  const char *start = nullptr, *stop = nullptr;
  // The comparison is exact: 100 followed by a space is refused.
  if (!NextLine(&at, end, &start, &stop) || std::string_view(start, (size_t)(stop - start)) != "100") return false;
  if (!NextLine(&at, end, &start, &stop)) return true;
  // atoi: white space, a sign, the digits; nothing else counts.
  int32_t count = 0;
  const char* p = start;
  if (!ScanInt(&p, stop, &count)) count = 0;
  if (count < 1) return true;
  // The commands are sized by the lines the text really holds, never by the
  // count it claims nor by its length (empty lines and separators make none).
  size_t lines = 0;
  // Scans with its own position so that the parse below still starts at the first command. A count
  // of 1000000 over three lines reserves three commands.
  for (const char* scan = at; lines < (size_t)count && NextLine(&scan, end, &start, &stop);) lines++;
  model->commands.reserve(lines);
  // Shared by all the lines of one load, which is what lets a short line take over earlier values.
  // It starts at zero for each load.
  LineNumbers numbers;
  for (int32_t i = 0; i < count && NextLine(&at, end, &start, &stop); i++) {
    ModelCommand command;
    ParseCommand(start, stop, &numbers, &command);
    model->commands.push_back(command);
  }
  return true;
}

bool Model_Save(int32_t index, const char* name) {
  if (Find(index) == nullptr || name == nullptr) return false;
  const std::string text = Model_FileText(index);
  return LoadSave_WriteSaveFile(name, text.data(), text.size());
}

int32_t Model_Load(int32_t index, const char* name) {
  if (name == nullptr) return -1;
  size_t size = 0;
  uint8_t* bytes = nullptr;
  // The save area is asked first, so a saved file hides a game file of the same name.
  if (LoadSave_SaveFileExists(name)) {
    bytes = LoadSave_ReadSaveFile(name, &size);
  } else if (LoadSave_GameFileExists(name)) {
    bytes = LoadSave_ReadGameFile(name, &size);
  } else {
    return -1;
  }
  // A file that exists but cannot be read leaves the model as it was.
  if (bytes == nullptr) return 0;
  const bool loaded = Model_LoadText(index, reinterpret_cast<const char*>(bytes), size);
  // The commands hold their own copies of the numbers, so the file bytes can go as soon as the
  // parse returns.
  MM_Free(bytes);
  return loaded ? 1 : 0;
}

bool Model_SaveBuffer(int32_t index, int32_t bufferId) {
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer == nullptr || Find(index) == nullptr) return false;
  bool written = true;
  for (const std::string& line : Model_BufferLines(index)) {
    // A failed write is remembered but does not end the loop, and the seek below happens either
    // way.
    if (buffer->WriteString(line.c_str()) != BUFFER_OK) written = false;
  }
  buffer->Seek(0, 0);
  return written;
}

bool Model_LoadBuffer(int32_t index, int32_t bufferId) {
  if (Find(index) == nullptr) return false;
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer == nullptr) {
    // A missing buffer still empties an existing model, as unreadable text does.
    Model_Clear(index);
    return false;
  }
  // The used size is held between 0 and the buffer's size, so the parser is never given a length
  // past the buffer's stated end.
  const int32_t used = std::clamp(buffer->GetUsedSize(), 0, buffer->size);
  return Model_LoadText(index, reinterpret_cast<const char*>(buffer->GetData()), (size_t)used);
}

// Vertices and commands are kept, so the next draw uploads the lists again without a replay.
void Model_ReleaseDeviceBuffers() {
  for (const std::unique_ptr<C3DModel>& model : s_Models) {
    if (model == nullptr) continue;
    for (GraphicsRecorder* r = model->first; r != nullptr; r = r->next) r->ReleaseDevice();
  }
}

void Model_ResetRunState() {
  // Cleared before the models go, so that the current recorder cannot point to one that is about
  // to be deleted.
  GR_3D_SetRecorder(nullptr);
  std::vector<std::unique_ptr<C3DModel>>().swap(s_Models);
}
