#include "graphics/vertex_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/buffer.h"
#include "core/colour.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"

namespace {

using graphics_args::Fixed;

// ---- Vertex formats ----

// The format under construction (null when none) and the bit its next
// element gets (0 once 32 elements have been added).
CVertexFormat* s_Building = nullptr;
uint32_t s_NextBit = 0;

void Report(const char* message) { Error_ShowRuntime(message, false); }

void AddElement(uint32_t type, uint32_t usage) {
  s_Building->AddElement(type, usage, s_NextBit);
  s_NextBit <<= 1;
}

// The shape of the fixed adders: `name` is the one their reports carry.
void AddFixed(const char* name, uint32_t type, uint32_t usage) {
  char message[128];
  if (s_Building == nullptr) {
    std::snprintf(message, sizeof message, "%s(): haven't started a new format.", name);
    Report(message);
  } else if (s_NextBit == 0) {
    std::snprintf(message, sizeof message, "%s(): Too many elements", name);
    Report(message);
  } else {
    AddElement(type, usage);
  }
}

GRAPHICS_BUILTIN(F_VertexFormatBegin) {
  result = RValue_MakeReal(-1);
  if (argc != 0) {
    Report("vertex_format_begin(): Illegal argument count");
  } else if (s_Building != nullptr) {
    Report("vertex_format_begin(): Can't start a new format, still creating another one.");
  } else {
    s_Building = new CVertexFormat();
    s_NextBit = 1;
  }
}

GRAPHICS_BUILTIN(F_VertexFormatAddPosition) { AddFixed("vertex_format_add_position", kVertexFloat2, kUsagePosition); }
GRAPHICS_BUILTIN(F_VertexFormatAddPosition3d) {
  AddFixed("vertex_format_add_position_3d", kVertexFloat3, kUsagePosition);
}
GRAPHICS_BUILTIN(F_VertexFormatAddNormal) { AddFixed("vertex_format_add_normal", kVertexFloat3, kUsageNormal); }
GRAPHICS_BUILTIN(F_VertexFormatAddColour) { AddFixed("vertex_format_add_colour", kVertexColour, kUsageColour); }
GRAPHICS_BUILTIN(F_VertexFormatAddTexcoord) {
  AddFixed("vertex_format_add_textcoord", kVertexFloat2, kUsageTexcoord);
}

GRAPHICS_BUILTIN(F_VertexFormatAddCustom) {
  const int32_t type = Arg_Int32(args, 0);
  const int32_t usage = Arg_Int32(args, 1);
  if (s_Building == nullptr) {
    Report("vertex_format_add_custom(): haven't started a new format.");
  } else if (type < (int32_t)kVertexFloat1 || type > (int32_t)kVertexUByte4) {
    Report("vertex_format_add_custom(): illegal types");
  } else if (usage < (int32_t)kUsagePosition || usage > (int32_t)kUsageSample) {
    Report("vertex_format_add_custom(): illegal usage");
  } else {
    // Past 32 elements the element bit is 0: such elements never count
    // towards a complete vertex.
    AddElement((uint32_t)type, (uint32_t)usage);
  }
}

GRAPHICS_BUILTIN(F_VertexFormatEnd) {
  if (s_Building == nullptr) {
    Report("vertex_format_end(): Can't end format, you haven't started one yet.");
    return;
  }
  result = RValue_MakeReal(VertexFormat_Add(s_Building));
  s_Building = nullptr;
  s_NextBit = 0;
}

GRAPHICS_BUILTIN(F_VertexFormatDelete) { VertexFormat_Delete((int32_t)Arg_UInt32(args, 0)); }

// ---- Vertex buffers ----

void Fatal(const char* message) { VM_FatalError("%s", message); }

// A buffer that is not frozen, or null.
CVertexBuffer* OpenBuffer(int32_t index) {
  CVertexBuffer* buffer = VertexBuffer_Get(index);
  return buffer != nullptr && !buffer->frozen ? buffer : nullptr;
}

// The buffer of argument 0 when the call passes `count` arguments and names
// an open buffer being built; else null with the builder's fatal report.
CVertexBuffer* WritableBuffer(int argc, RValue* args, int count) {
  if (argc != count) {
    Fatal("VERTEX BUILDER: Illegal argument count");
    return nullptr;
  }
  CVertexBuffer* buffer = OpenBuffer(Arg_Int32(args, 0));
  if (buffer == nullptr) {
    Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
  } else if (buffer->buildingFormat == -1) {
    Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    buffer = nullptr;
  }
  return buffer;
}

// Writes the element bytes into the first unwritten element of the format
// with the type (and the usage, unless `anyUsage`); the vertex is counted
// once all its elements are written, in whatever order they came.
void PutElement(CVertexBuffer* buffer, uint32_t usage, uint32_t type, bool anyUsage, const void* bytes) {
  const CVertexFormat* format = VertexFormat_Find(buffer->buildingFormat);
  if (format == nullptr) {
    Fatal("VERTEX BUILDER: vertex format invalid\n\n");
    return;
  }
  if (buffer->writtenMask == 0) buffer->Reserve((uint32_t)format->stride, (uint32_t)format->stride);
  if ((uint64_t)buffer->writeOffset + (uint32_t)format->stride > buffer->capacity) return;
  bool matched = false;
  for (const VertexElement& e : format->elements) {
    if (e.type != type || (!anyUsage && e.usage != usage)) continue;
    matched = true;
    if (e.bit == 0 || (buffer->writtenMask & e.bit)) continue;
    std::memcpy(buffer->data + buffer->writeOffset + e.offset, bytes, (size_t)VertexFormat_TypeSize(type));
    buffer->writtenMask |= e.bit;
    if (buffer->writtenMask == format->bitMask) {
      buffer->writtenMask = 0;
      buffer->vertexCount++;
      buffer->writeOffset += (uint32_t)format->stride;
    }
    return;
  }
  Fatal(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
}

// The release-mode form: the buffer of argument 0 when it names an open
// buffer being built and the call passes its arguments; else null, silently.
CVertexBuffer* FastBuffer(int argc, RValue* args, int count) {
  if (argc < count) return nullptr;
  CVertexBuffer* buffer = OpenBuffer(Arg_Int32(args, 0));
  return buffer != nullptr && buffer->buildingFormat != -1 ? buffer : nullptr;
}

// Appends the element bytes at the write offset, trusting the calls to come
// in the format's order.
void AppendElement(CVertexBuffer* buffer, const void* bytes, uint32_t size) {
  buffer->Reserve(std::max<uint32_t>(size, (uint32_t)buffer->buildingStride), (uint32_t)buffer->buildingStride);
  if ((uint64_t)buffer->writeOffset + size > buffer->capacity) return;
  std::memcpy(buffer->data + buffer->writeOffset, bytes, size);
  buffer->writeOffset += size;
  if (++buffer->elementsWritten >= buffer->elementsPerVertex) {
    buffer->vertexCount++;
    buffer->elementsWritten = 0;
  }
}

// The element bytes each writer takes from its arguments (after the buffer).
struct ElementBytes {
  uint8_t bytes[16];
  uint32_t size;
};

ElementBytes Floats(RValue* args, int count) {
  ElementBytes out{{}, (uint32_t)count * 4};
  for (int i = 0; i < count; i++) {
    const float value = Arg_Float(args, i + 1);
    std::memcpy(out.bytes + 4 * i, &value, 4);
  }
  return out;
}

ElementBytes Word(uint32_t value) {
  ElementBytes out{{}, 4};
  std::memcpy(out.bytes, &value, 4);
  return out;
}

// A script colour and an alpha 0..1 as 0xAARRGGBB; the alpha byte is the
// alpha times 255 cut towards zero, kept within 0..255.
ElementBytes ColourWord(RValue* args) {
  const double alpha = Arg_Real(args, 2) * 255.0;
  const uint32_t byte = alpha >= 255.0 ? 255u : alpha > 0.0 ? (uint32_t)alpha : 0u;
  return Word(Colour_ToVertex(Arg_UInt32(args, 1), byte));
}

ElementBytes UBytes(RValue* args) {
  ElementBytes out{{}, 4};
  for (int i = 0; i < 4; i++) out.bytes[i] = (uint8_t)Arg_UInt32(args, i + 1);
  return out;
}

// One writer: its argument count, the element it fills and how its bytes
// are read. vertex_float1..4 and vertex_ubyte4 take the element by type
// alone.
struct Writer {
  int count;
  uint32_t usage;
  uint32_t type;
  bool anyUsage;
  ElementBytes (*read)(RValue* args);
};

template <const Writer& W>
GRAPHICS_BUILTIN(F_Checked) {
  CVertexBuffer* buffer = WritableBuffer(argc, args, W.count);
  if (buffer == nullptr) return;
  const ElementBytes element = W.read(args);
  PutElement(buffer, W.usage, W.type, W.anyUsage, element.bytes);
}

template <const Writer& W>
GRAPHICS_BUILTIN(F_Unchecked) {
  CVertexBuffer* buffer = FastBuffer(argc, args, W.count);
  if (buffer == nullptr) return;
  const ElementBytes element = W.read(args);
  AppendElement(buffer, element.bytes, element.size);
}

constexpr Writer kPosition{3, kUsagePosition, kVertexFloat2, false, [](RValue* a) { return Floats(a, 2); }};
constexpr Writer kPosition3d{4, kUsagePosition, kVertexFloat3, false, [](RValue* a) { return Floats(a, 3); }};
constexpr Writer kColour{3, kUsageColour, kVertexColour, false, ColourWord};
constexpr Writer kArgb{2, kUsageColour, kVertexColour, false, [](RValue* a) { return Word(Arg_UInt32(a, 1)); }};
constexpr Writer kTexcoord{3, kUsageTexcoord, kVertexFloat2, false, [](RValue* a) { return Floats(a, 2); }};
constexpr Writer kNormal{4, kUsageNormal, kVertexFloat3, false, [](RValue* a) { return Floats(a, 3); }};
constexpr Writer kFloat1{2, 0, kVertexFloat1, true, [](RValue* a) { return Floats(a, 1); }};
constexpr Writer kFloat2{3, 0, kVertexFloat2, true, [](RValue* a) { return Floats(a, 2); }};
constexpr Writer kFloat3{4, 0, kVertexFloat3, true, [](RValue* a) { return Floats(a, 3); }};
constexpr Writer kFloat4{5, 0, kVertexFloat4, true, [](RValue* a) { return Floats(a, 4); }};
constexpr Writer kUByte4{5, 0, kVertexUByte4, true, UBytes};

// The texture a submit draws with: a texture id in use, the page of an item
// handle that names a live item, or none, for -1 and for every other value
// (a freed texture, a forgotten or made-up handle), which is never followed.
CTexture* SubmitTexture(RValue* args, int i) {
  const int32_t value = KvGIntOrPointer(args, i);
  if (!TextureItem_IsHandleValue(value)) return GR_Texture_GetNative(value);
  const TPageEntry* item = TextureItem_FromHandle(value);
  return item != nullptr ? GR_Texture_GetNative(item->texturePage) : nullptr;
}

GRAPHICS_BUILTIN(F_VertexSubmit) {
  result = RValue_MakeReal(-1);
  if (argc != 3) return Fatal("vertex_submit: Illegal argument count");
  CVertexBuffer* buffer = VertexBuffer_Get(Arg_Int32(args, 0));
  if (buffer == nullptr) return Fatal("vertex_submit: Illegal vertex buffer specified.");
  if (buffer->contentsFormat == -1) return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
  const int32_t kind = Arg_Int32(args, 1);
  const int32_t last = buffer->frozen ? kPrimitiveTriangleStrip : kPrimitiveTriangleFan;
  if (kind < kPrimitivePointList || kind > last) return Fatal("vertex_submit: Primitive type error.");
  if (!VertexBuffer_Submit(buffer, kind, SubmitTexture(args, 2))) Fatal("vertex_submit: vertex format invalid");
}

GRAPHICS_BUILTIN(F_VertexSubmitUnchecked) {
  result = RValue_MakeReal(-1);
  if (argc < 3) return;
  CVertexBuffer* buffer = VertexBuffer_Get(Arg_Int32(args, 0));
  if (buffer != nullptr) VertexBuffer_Submit(buffer, Arg_Int32(args, 1), SubmitTexture(args, 2));
}

GRAPHICS_BUILTIN(F_VertexFreeze) {
  result = RValue_MakeReal(-1);
  if (argc != 1) return Fatal("vertex_freeze: Illegal argument count");
  CVertexBuffer* buffer = OpenBuffer(Arg_Int32(args, 0));
  if (buffer == nullptr) return Fatal("vertex_freeze: Illegal vertex buffer specified.");
  if (buffer->buildingFormat != -1) return Fatal("vertex_freeze: must end the vertex builder first");
  VertexBuffer_Freeze(buffer);
}

GRAPHICS_BUILTIN(F_VertexFreezeUnchecked) {
  result = RValue_MakeReal(-1);
  if (argc < 1) return;
  CVertexBuffer* buffer = OpenBuffer(Arg_Int32(args, 0));
  if (buffer != nullptr && buffer->buildingFormat == -1) VertexBuffer_Freeze(buffer);
}

GRAPHICS_BUILTIN(F_VertexCreateBuffer) {
  if (argc != 0) {
    result = RValue_MakeReal(-1);
    return Fatal("vertex_create_buffer: Illegal argument count");
  }
  result = RValue_MakeReal(VertexBuffer_Create(32768));
}

// The starting size is read whole: one beyond what a vertex buffer can hold
// (a negative one, as an unsigned size, included) is refused at once with a
// line, never cut to fit. Its bytes are cleared as they are made, not written.
GRAPHICS_BUILTIN(F_VertexCreateBufferExt) {
  result = RValue_MakeReal(-1);
  const int64_t size = Arg_Int64(args, 0);
  if (size < 0 || size > (int64_t)VERTEX_BUFFER_MAX_BYTES) {
    Console_ReportWarning(Crt_Format("vertex_create_buffer_ext: a size of %lld bytes is beyond the largest vertex "
                                     "buffer (%u bytes); refused\n",
                                     (long long)size, VERTEX_BUFFER_MAX_BYTES)
                              .c_str());
    return;
  }
  result = RValue_MakeReal(VertexBuffer_Create((uint32_t)std::max<int64_t>(size, 256)));
}

GRAPHICS_BUILTIN(F_VertexBegin) {
  if (argc != 2) return Fatal("vertex_begin: Illegal argument count");
  CVertexBuffer* buffer = OpenBuffer(Arg_Int32(args, 0));
  if (buffer == nullptr) return Fatal("vertex_begin: Illegal vertex buffer specified.");
  const CVertexFormat* format = VertexFormat_Find(Arg_Int32(args, 1));
  if (format == nullptr) return Fatal("vertex_create_buffer: Illegal vertex format specified");
  buffer->writeOffset = 0;
  buffer->elementsWritten = 0;
  buffer->writtenMask = 0;
  buffer->vertexCount = 0;
  buffer->elementsPerVertex = (int32_t)format->elements.size();
  buffer->buildingStride = format->stride;
  buffer->buildingFormat = format->id;
}

GRAPHICS_BUILTIN(F_VertexEnd) {
  if (argc != 1) return Fatal("vertex_end: Illegal argument count");
  CVertexBuffer* buffer = OpenBuffer(Arg_Int32(args, 0));
  if (buffer == nullptr) return Fatal("vertex_end: Illegal vertex buffer specified.");
  if (buffer->writtenMask != 0 || buffer->elementsWritten != 0) {
    return Fatal("vertex_end: Must finish writing vertex before end.");
  }
  buffer->contentsFormat = buffer->buildingFormat;
  buffer->buildingFormat = -1;
}

GRAPHICS_BUILTIN(F_VertexGetNumber) {
  if (argc != 1) return Fatal("vertex_get_number: Illegal argument count");
  const CVertexBuffer* buffer = VertexBuffer_Get(Arg_Int32(args, 0));
  if (buffer == nullptr) return Fatal("vertex_get_number: specified vertex buffer doesn't exists");
  result = RValue_MakeReal(buffer->vertexCount);
}

GRAPHICS_BUILTIN(F_VertexGetBufferSize) {
  const CVertexBuffer* buffer = VertexBuffer_Get(Arg_Int32(args, 0));
  if (buffer == nullptr) {
    result = RValue_MakeReal(-1);
    return Fatal("Vertex Buffer index is out of range");
  }
  result = RValue_MakeReal(buffer->capacity);
}

// A new buffer of `capacity` bytes whose contents, finished in the format,
// are `count` whole vertices; the caller fills them.
int32_t BufferOfContents(const CVertexFormat* format, uint32_t capacity, int32_t count) {
  const int32_t index = VertexBuffer_Create(capacity);
  CVertexBuffer* buffer = VertexBuffer_Get(index);
  buffer->contentsFormat = format->id;
  buffer->elementsPerVertex = (int32_t)format->elements.size();
  buffer->buildingStride = format->stride;
  buffer->vertexCount = count;
  return index;
}

GRAPHICS_BUILTIN(F_VertexCreateBufferFromBuffer) {
  result = RValue_MakeReal(-1);
  if (argc != 2) return Fatal("vertex_create_buffer_from_buffer: Illegal argument count");
  const IBuffer* source = Buffer_Get(Arg_Int32(args, 0));
  if (source == nullptr) return Fatal("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
  const CVertexFormat* format = VertexFormat_Find(Arg_Int32(args, 1));
  if (format == nullptr) return Fatal("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
  const int32_t used = std::max(source->GetUsedSize(), 0);
  const int32_t count = format->stride > 0 ? used / format->stride : 0;
  const int32_t index = BufferOfContents(format, (uint32_t)std::max(used, 256), count);
  CVertexBuffer* buffer = VertexBuffer_Get(index);
  if (used > 0) std::memcpy(buffer->data, source->GetData(), (size_t)used);
  buffer->writeOffset = (uint32_t)used;
  result = RValue_MakeReal(index);
}

GRAPHICS_BUILTIN(F_VertexCreateBufferFromBufferExt) {
  result = RValue_MakeReal(-1);
  if (argc != 4) return Fatal("vertex_create_buffer_from_buffer_ext: Illegal argument count");
  IBuffer* source = Buffer_Get(Arg_Int32(args, 0));
  if (source == nullptr) return Fatal("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
  const CVertexFormat* format = VertexFormat_Find(Arg_Int32(args, 1));
  if (format == nullptr) {
    return Fatal("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
  }
  const int32_t offset = Arg_Int32(args, 2);
  const int32_t count = Arg_Int32(args, 3);
  const int64_t bytes = (int64_t)format->stride * count;
  if (count < 0 || bytes > 0x7FFFFFFF) {
    return Fatal("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
  }
  const int32_t index = BufferOfContents(format, (uint32_t)bytes, count);
  CVertexBuffer* buffer = VertexBuffer_Get(index);
  // A wrap buffer's offset and copy run on round its size; any other's
  // offset is clamped into it and the copy stops at its end.
  Buffer_CopyMemoryWrapped(buffer->data, (int32_t)bytes, source->GetData(), source->size, offset, (int32_t)bytes, 0,
                           false, source->kind == BUFFER_WRAP);
  buffer->writeOffset = (uint32_t)bytes;
  result = RValue_MakeReal(index);
}

GRAPHICS_BUILTIN(F_VertexDeleteBuffer) {
  result = RValue_MakeReal(-1);
  if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
  const uint32_t index = Arg_UInt32(args, 0);
  if (index > 0x7FFFFFFF || VertexBuffer_Get((int32_t)index) == nullptr) {
    return Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
  }
  VertexBuffer_Delete((int32_t)index);
}

// A built-in that checks its own argument count: any count reaches it.
constexpr BuiltinDef Counted(const char* name, BuiltinRoutine routine) {
  return {name, routine, 0, BUILTIN_ARGS_ANY};
}

const BuiltinDef kFormatFunctions[] = {
    Counted("vertex_format_begin", F_VertexFormatBegin),
    Fixed("vertex_format_add_position", F_VertexFormatAddPosition, 0),
    Fixed("vertex_format_add_position_3d", F_VertexFormatAddPosition3d, 0),
    Fixed("vertex_format_add_normal", F_VertexFormatAddNormal, 0),
    Fixed("vertex_format_add_colour", F_VertexFormatAddColour, 0),
    Fixed("vertex_format_add_color", F_VertexFormatAddColour, 0),
    Fixed("vertex_format_add_textcoord", F_VertexFormatAddTexcoord, 0),
    Fixed("vertex_format_add_texcoord", F_VertexFormatAddTexcoord, 0),
    Fixed("vertex_format_add_custom", F_VertexFormatAddCustom, 2),
    Fixed("vertex_format_end", F_VertexFormatEnd, 0),
    Fixed("vertex_format_delete", F_VertexFormatDelete, 1),
};

// The buffer built-ins in their order: these, the writers of kSwitchable,
// then kBufferFunctionsAfter.
const BuiltinDef kBufferFunctionsBefore[] = {
    Counted("vertex_create_buffer", F_VertexCreateBuffer),
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1, BUILTIN_ARGS_ANY},
    Counted("vertex_begin", F_VertexBegin),
    Counted("vertex_end", F_VertexEnd),
};

const BuiltinDef kBufferFunctionsAfter[] = {
    Counted("vertex_get_number", F_VertexGetNumber),
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1, BUILTIN_ARGS_ANY},
    Counted("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer),
    Counted("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt),
    Counted("vertex_delete_buffer", F_VertexDeleteBuffer),
};

// The routines the release-mode switch exchanges, checked and unchecked.
struct Switchable {
  const char* name;
  BuiltinRoutine checked;
  BuiltinRoutine unchecked;
};

const Switchable kSwitchable[] = {
    {"vertex_position", F_Checked<kPosition>, F_Unchecked<kPosition>},
    {"vertex_position_3d", F_Checked<kPosition3d>, F_Unchecked<kPosition3d>},
    {"vertex_colour", F_Checked<kColour>, F_Unchecked<kColour>},
    {"vertex_color", F_Checked<kColour>, F_Unchecked<kColour>},
    {"vertex_argb", F_Checked<kArgb>, F_Unchecked<kArgb>},
    {"vertex_texcoord", F_Checked<kTexcoord>, F_Unchecked<kTexcoord>},
    {"vertex_normal", F_Checked<kNormal>, F_Unchecked<kNormal>},
    {"vertex_float1", F_Checked<kFloat1>, F_Unchecked<kFloat1>},
    {"vertex_float2", F_Checked<kFloat2>, F_Unchecked<kFloat2>},
    {"vertex_float3", F_Checked<kFloat3>, F_Unchecked<kFloat3>},
    {"vertex_float4", F_Checked<kFloat4>, F_Unchecked<kFloat4>},
    {"vertex_ubyte4", F_Checked<kUByte4>, F_Unchecked<kUByte4>},
    {"vertex_submit", F_VertexSubmit, F_VertexSubmitUnchecked},
    {"vertex_freeze", F_VertexFreeze, F_VertexFreezeUnchecked},
};

}  // namespace

void VertexFormat_RegisterFunctions() { Builtins_Register(kFormatFunctions); }
void VertexBuffer_RegisterFunctions() {
  Builtins_Register(kBufferFunctionsBefore);
  // The writers, submit and freeze check their calls until release mode
  // swaps them.
  BuiltinDef switchable[std::size(kSwitchable)];
  for (size_t i = 0; i < std::size(kSwitchable); i++) {
    switchable[i] = Counted(kSwitchable[i].name, kSwitchable[i].checked);
  }
  Builtins_Register(switchable);
  Builtins_Register(kBufferFunctionsAfter);
}

void VertexBuffer_UseCheckedWriters(bool checked) {
  for (const Switchable& s : kSwitchable) Function_Replace(s.name, checked ? s.checked : s.unchecked);
}

void Vertex_ResetRunState() {
  VertexBuffer_FreeAll();
  VertexFormat_DeleteAll();
  delete s_Building;
  s_Building = nullptr;
  s_NextBit = 0;
}
