// Vertex formats: the layout of one vertex of a script vertex buffer, an
// ordered list of elements (a data type and a usage each) packed without
// padding. Scripts build one element by element; when it ends it gets an id
// (0x1000000 | serial, so that it never equals the built-in vertex types 16,
// 24 and 36) and the back end builds the attribute layout it is drawn with
// (device_buffers.h). Finished formats live until deleted or shutdown; a
// vertex buffer keeps only the id and looks its format up again on use, so a
// deleted format is found missing rather than followed.
#pragma once

#include <cstdint>
#include <vector>

// Element types: the codes scripts pass to vertex_format_add_custom.
enum VertexElementType : uint32_t {
  kVertexFloat1 = 1,
  kVertexFloat2 = 2,
  kVertexFloat3 = 3,
  kVertexFloat4 = 4,
  kVertexColour = 5,  // one 32-bit word 0xAARRGGBB
  kVertexUByte4 = 6,
};

// Element usages 1..14.
enum VertexElementUsage : uint32_t {
  kUsagePosition = 1,
  kUsageColour = 2,
  kUsageNormal = 3,
  kUsageTexcoord = 4,
  kUsageBlendWeight = 5,
  kUsageBlendIndices = 6,
  kUsagePointSize = 7,
  kUsageTangent = 8,
  kUsageBinormal = 9,
  kUsageTessellationFactor = 10,
  kUsageTransformedPosition = 11,
  kUsageFog = 12,
  kUsageDepth = 13,
  kUsageSample = 14,
};

// The id bit of a script format: codes with it set are formats, the others
// built-in vertex types.
constexpr int32_t kVertexFormatIdBit = 0x1000000;

// Bytes of an element type; 0 for a type outside 1..6.
int32_t VertexFormat_TypeSize(uint32_t type);

struct VertexElement {
  uint32_t offset;  // bytes from the start of the vertex
  uint32_t type;
  uint32_t usage;
  // The one bit that marks this element in a builder's written-elements
  // mask; 0 for the elements added past the 32nd, which never count.
  uint32_t bit;
};

struct VertexDeclaration;

class CVertexFormat {
 public:
  int32_t id = 0;
  std::vector<VertexElement> elements;
  // Built by the back end when the format ends; null when none could be made.
  VertexDeclaration* declaration = nullptr;
  // The OR of all element bits: a vertex is complete when its written mask
  // equals it.
  uint32_t bitMask = 0;
  int32_t stride = 0;
  // Bit (usage & 31) for every usage present.
  uint32_t usageMask = 0;

  // Appends an element after the ones before it.
  void AddElement(uint32_t type, uint32_t usage, uint32_t bit);
};

// The finished format of an id, or null.
CVertexFormat* VertexFormat_Find(int32_t id);
// Gives the format its id (the next serial; serials are never reused) and
// keeps it; the format's layout is built. Returns the id.
int32_t VertexFormat_Add(CVertexFormat* format);
// Flushes the batch, then forgets and deletes the format of the id with its
// layout; nothing for an id no format has.
void VertexFormat_Delete(int32_t id);
// Every format deleted (shutdown); the serials go on.
void VertexFormat_DeleteAll();
