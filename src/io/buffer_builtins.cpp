// The buffer built-ins: the buffer table as scripts see it, and saving and
// loading buffers in asynchronous groups.
#include "io/buffer_builtins.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/memory_manager.h"
#include "core/buffer.h"
#include "io/ds_value_access.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"

namespace {

constexpr const char* kIllegalIndex = "Illegal Buffer Index";

// The buffer named by argument i, or null after the message.
IBuffer* ArgBuffer(RValue* args, int i, const char* message = kIllegalIndex) {
  IBuffer* buffer = Buffer_Get(KvGI32(args, i));
  if (!buffer) Error_ShowRuntime(message, false);
  return buffer;
}

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// buffer_exists and its siblings take only number-like and string arguments.
IBuffer* LookUpQuietly(RValue* args) {
  // Kinds outside this list do not reach KvGI32 and no message is shown: buffer_exists answers
  // false, and the type and alignment getters answer -1.
  switch (args[0].Kind()) {
    case KIND_NUMBER:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: return Buffer_Get(KvGI32(args, 0));
    default: return nullptr;
  }
}

// A size beyond the largest buffer is refused at once and said in one line;
// a size is read whole, so 2^32 + 16 is not taken for 16.
bool WithinLargestBuffer(const char* name, int64_t size) {
  // Tests only the upper end. Create and resize refuse sizes below 1 before they call this, so
  // afterwards their cast to int32_t loses nothing.
  if (size <= BUFFER_MAX_SIZE) return true;
  Console_ReportWarning(Crt_Format("%s: a size of %lld bytes is beyond the largest buffer (%d bytes); refused\n", name,
                                   (long long)size, BUFFER_MAX_SIZE)
                            .c_str());
  return false;
}

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The answer is set first, so each refusal below can simply return and leave -1.
  SetReal(result, -1);
  const int64_t size = KvGI64(args, 0);
  int32_t kind = KvGI32(args, 1);
  int32_t alignment = KvGI32(args, 2);
  if (size <= 0) {
    Error_ShowRuntime("buffer_create: Illegal size", false);
    return;
  }
  if (!WithinLargestBuffer("buffer_create", size)) return;
  // Alignments 1 to 1024 pass; powers of two are not asked for here. The kind goes to
  // Buffer_Create unchecked.
  if (alignment <= 0 || alignment > 1024) {
    Error_ShowRuntime("buffer_create: Illegal alignment size", false);
    return;
  }
  SetReal(result, Buffer_Create((int32_t)size, kind, alignment));
}

void F_BufferDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t id = KvGI32(args, 0);
  IBuffer* buffer = Buffer_Get(id);
  // An id without a buffer is passed over silently, unlike in the built-ins that use ArgBuffer.
  // Deleting the same id twice therefore shows no message, as long as the id has not been given to
  // another buffer.
  if (!buffer) return;
  // A count above 0 means that the storage is held elsewhere, so freeing it here would pull it
  // away from its user.
  if (buffer->inUseCount > 0) {
    Error_ShowRuntime("Cannot delete buffer, it's in use", false);
    return;
  }
  Buffer_Free(id);
}

void F_BufferWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  IBuffer* buffer = ArgBuffer(args, 0);
  if (!buffer) return;
  // The value goes in as the whole RValue, so the conversion to the type in argument 1 is left to
  // Write. The script receives Write's status.
  SetReal(result, buffer->Write(KvGI32(args, 1), &args[2]));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (!buffer) return;
  int32_t status = buffer->Read(KvGI32(args, 1), &result);
  if (status == BUFFER_OK) return;
  // Reading past the end shows itself in two ways: as the BUFFER_NO_ROOM status, or as another
  // failure status with the number BUFFER_READ_PAST_END in the result. The number is looked at
  // only after a failure, so a successful read that happens to yield the same value is returned as
  // it is. Other failures give 0 without the message.
  bool pastEnd = status == BUFFER_NO_ROOM ||
                 (result.Kind() == KIND_NUMBER && result.val == BUFFER_READ_PAST_END);
  if (pastEnd) Error_ShowRuntime("Attempting to read from outside the buffer, returning 0", false);
  // Read may have left a value in the result; it is released before the 0 overwrites it.
  RValue_Release(&result);
  SetReal(result, 0);
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (!buffer) return;
  buffer->Peek(KvGI32(args, 1), KvGI32(args, 2), &result);
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) buffer->Poke(KvGI32(args, 1), KvGI32(args, 2), &args[3]);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) SetReal(result, buffer->Seek(KvGI32(args, 1), KvGI32(args, 2)));
}

void F_BufferTell(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) SetReal(result, buffer->position);
}

void F_BufferGetSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) SetReal(result, buffer->size);
}

void F_BufferResize(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (!buffer) return;
  const int64_t size = KvGI64(args, 1);
  if (size < 1) {
    Error_ShowRuntime("buffer_resize: Illegal size", false);
    return;
  }
  if (!WithinLargestBuffer("buffer_resize", size)) return;
  // The size is already known to be valid, so a false answer from Resize is reported as the buffer
  // being in use.
  if (!buffer->Resize((int32_t)size)) Error_ShowRuntime("Cannot resize buffer, it's in use", false);
}

void F_BufferExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeBool(LookUpQuietly(args) != nullptr);
}

void F_BufferGetType(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = LookUpQuietly(args);
  SetReal(result, buffer ? buffer->kind : -1);
}

void F_BufferGetAlignment(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = LookUpQuietly(args);
  SetReal(result, buffer ? buffer->alignment : -1);
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, Buffer_SizeOfType(KvGI32(args, 0)));
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  // The order differs between script and method: argument 4 is Fill's second parameter, and
  // argument 2 its third. The fill value is passed as an RValue.
  if (buffer) buffer->Fill(KvGI32(args, 1), KvGI32(args, 4), KvGI32(args, 2), &args[3], -1, true);
}

void F_BufferCopy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* source = Buffer_Get(KvGI32(args, 0));
  IBuffer* dest = Buffer_Get(KvGI32(args, 3));
  // Both ids are looked up before anything is copied, and one message serves for either of them.
  if (!source || !dest) {
    Error_ShowRuntime("Illegal Source Buffer Index", false);
    return;
  }
  if (source == dest) {
    Error_ShowRuntime("Source and Destination buffers can't be the same", false);
    return;
  }
  source->Copy(KvGI32(args, 1), KvGI32(args, 2), dest, KvGI32(args, 4));
}

void F_BufferSave(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  // Passes the fixed values 0 and -1 where buffer_save_ext passes its arguments 2 and 3.
  if (buffer) buffer->Save(KvGS(args, 1), 0, -1);
}

void F_BufferSaveExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) buffer->Save(KvGS(args, 1), KvGI32(args, 2), KvGI32(args, 3));
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  // The new buffer has no id yet and belongs to this function: a failed load must delete it, and a
  // successful one hands it to the table through Buffer_Adopt, whose id is the answer.
  IBuffer* buffer = new Buffer_Standard();
  if (!buffer->Load(KvGS(args, 0), 0, -1, 0)) {
    delete buffer;
    Error_ShowRuntime("Cannot load buffer file", false);
    return;
  }
  SetReal(result, Buffer_Adopt(buffer));
}

void F_BufferLoadExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  // Loads into a buffer that already has an id, so nothing is created or adopted. Load's last
  // parameter is argument 2 here and argument 4 in buffer_load_partial.
  if (buffer) buffer->Load(KvGS(args, 1), 0, -1, KvGI32(args, 2));
}

void F_BufferLoadPartial(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) buffer->Load(KvGS(args, 1), KvGI32(args, 2), KvGI32(args, 3), KvGI32(args, 4));
}

void F_BufferMD5(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) buffer->MD5(&result, KvGI32(args, 1), KvGI32(args, 2));
}

void F_BufferSHA1(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) buffer->SHA1(&result, KvGI32(args, 1), KvGI32(args, 2));
}

void F_BufferBase64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) buffer->Base64Encode(&result, KvGI32(args, 1), KvGI32(args, 2));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  const char* text = KvGS(args, 0);
  // Tested before the buffer is made, so this return has nothing to free.
  if (!text) {
    Error_ShowRuntime("Cannot load buffer file", false);
    return;
  }
  IBuffer* buffer = new Buffer_Standard();
  buffer->Base64Decode(text, 0, -1);
  SetReal(result, Buffer_Adopt(buffer));
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0);
  if (buffer) buffer->Base64Decode(KvGS(args, 1), KvGI32(args, 2), -1);
}

void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  IBuffer* buffer = ArgBuffer(args, 0, "buffer_get_address: Illegal Buffer Index");
  if (!buffer) return;
  // Fills the result by hand as a pointer value. The address leads into the buffer's own storage
  // and the call does not raise inUseCount, so a script must fetch it again after resizing the
  // buffer and drop it once the buffer is deleted.
  result.v64 = 0;
  result.ptr = buffer->GetData();
  result.flags = 0;
  result.kind = KIND_PTR;
}

// ---- Surfaces and vertex buffers ----

BufferGraphicsHooks s_GraphicsHooks;

// The buffer (argument 0) and the surface (argument 1) of a surface copy
// with the surface's size; null after the report (`name` is the built-in's).
IBuffer* SurfaceCopyArgs(RValue* args, const char* name, int32_t* surface, int32_t* width, int32_t* height) {
  const std::string prefix = std::string("Error in ") + name + "(): ";
  IBuffer* buffer = ArgBuffer(args, 0, (prefix + kIllegalIndex).c_str());
  if (!buffer) return nullptr;
  *surface = KvGI32(args, 1);
  // A surface without width or height counts as not existing. Callers may use the three outputs
  // only when a buffer is returned, because a refusal can leave them partly filled.
  if (s_GraphicsHooks.surfaceSize == nullptr || !s_GraphicsHooks.surfaceSize(*surface, width, height) ||
      *width <= 0 || *height <= 0) {
    Error_ShowRuntime((prefix + "surface does not exist").c_str(), false);
    return nullptr;
  }
  return buffer;
}

// The surface's pixels go into the buffer from the offset, each row of
// width x 4 bytes followed by a gap of rowGap bytes; nothing when the rows
// with their gaps do not fit. The mode is not used.
void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t surface = -1, width = 0, height = 0;
  IBuffer* buffer = SurfaceCopyArgs(args, "buffer_get_surface", &surface, &width, &height);
  if (!buffer) return;
  const int64_t offset = KvGI32(args, 3);
  const int64_t gap = KvGI32(args, 4);
  const int64_t row = (int64_t)width * 4;
  // Worked out in 64 bits, with the gap after the last row included. A 64 x 32 surface with a gap
  // of 4 takes (256 + 4) * 32 = 8320 bytes, so from offset 16 the buffer must hold at least 8336.
  // The test comes before the read, so a refused copy costs no transfer and leaves no block to
  // free.
  if (offset < 0 || gap < 0 || offset + (row + gap) * height > buffer->size) return;
  uint8_t* pixels = s_GraphicsHooks.readSurface != nullptr ? s_GraphicsHooks.readSurface(surface) : nullptr;
  if (pixels == nullptr) return;
  for (int32_t y = 0; y < height; ++y) {
    // The source rows lie close together while the target rows are row + gap apart. The gap bytes
    // keep what they held before.
    std::memcpy(buffer->GetData() + offset + (row + gap) * y, pixels + row * y, (size_t)row);
  }
  // The block from readSurface belongs to the caller, so it must be a managed one.
  MM_Free(pixels);
}

// Width x height x 4 bytes from the offset become the surface's pixels when
// the buffer holds them all. The mode and the row gap are not used.
void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t surface = -1, width = 0, height = 0;
  IBuffer* buffer = SurfaceCopyArgs(args, "buffer_set_surface", &surface, &width, &height);
  if (!buffer) return;
  const int64_t offset = KvGI32(args, 3);
  // The cast comes first so that the product is formed in 64 bits. A 16 x 16 surface needs 1024
  // bytes after the offset. The hook gets just a pointer, with no length, so this test is what
  // keeps its read inside the buffer.
  if (offset < 0 || offset + (int64_t)width * height * 4 > buffer->size) return;
  if (s_GraphicsHooks.writeSurface != nullptr) s_GraphicsHooks.writeSurface(surface, buffer->GetData() + offset);
}

// The vertices a vertex-buffer built-in copies, after its checks (each
// failure reported with the built-in's name in front); false after a report.
struct VertexRange {
  // Points into the vertex buffer's own memory and owns nothing, so the range must be used before
  // that buffer can change. The built-ins here copy it out within the same call.
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
};

constexpr const char* kMissingVertexBuffer = "Specified vertex buffer doesn't exist.";

// Answers false so that a failed check can report and return in one statement.
bool VertexReport(const char* name, const char* message) {
  Error_ShowRuntime((std::string(name) + ": " + message).c_str(), false);
  return false;
}

// The first checks: the buffer exists (`missing` is said when it does not),
// is not frozen and is not empty; `verb` names what the built-in does.
bool ReadableVertexBuffer(const char* name, int32_t id, const char* missing, const char* verb,
                          VertexBufferView* view) {
  // Fills the view that the later checks and VertexPart work from; the view means nothing when
  // this function answers false.
  if (s_GraphicsHooks.vertexBuffer == nullptr || !s_GraphicsHooks.vertexBuffer(id, view))
    return VertexReport(name, missing);
  // Asked before the count, so a frozen buffer is reported as frozen even when it holds no
  // vertices.
  if (view->frozen) return VertexReport(name, (std::string("Can't ") + verb + " frozen vertex buffer.").c_str());
  // Vertices without a format count as empty too, since their size in bytes would be unknown.
  if (view->vertexCount <= 0 || !view->hasFormat)
    return VertexReport(name, (std::string("Can't ") + verb + " empty vertex buffer.").c_str());
  return true;
}

// The vertices from `first`, at most `count` of them.
bool VertexPart(const char* name, const VertexBufferView& view, int32_t first, int32_t count, VertexRange* range) {
  if (count <= 0) return VertexReport(name, "Specified number of verts invalid.");
  if (first < 0 || first >= view.vertexCount) return VertexReport(name, "Specified start vertex out of range.");
  // The start is already known to lie inside the buffer, so at least one vertex remains. With 100
  // vertices, a start of 90 and a count of 50, the count becomes 10; at a stride of 24 the range
  // begins at byte 2160 and is 240 bytes long. Asking for too many vertices is therefore no error,
  // unlike a bad start.
  count = std::min(count, view.vertexCount - first);
  if (view.stride <= 0 || view.data == nullptr) return VertexReport(name, "vertex format is invalid.");
  range->bytes = view.data + (size_t)first * (size_t)view.stride;
  // The product is formed in 64 bits and capped, so that a huge range cannot turn into a negative
  // size.
  range->size = (int32_t)std::min<int64_t>((int64_t)count * view.stride, INT32_MAX);
  return true;
}

bool ValidAlignment(const char* name, int32_t alignment) {
  // The report is made only when the range test fails, and its false becomes the answer.
  return (alignment > 0 && alignment <= 1024) || VertexReport(name, "Illegal alignment size");
}

// A new buffer of the kind and alignment holding the vertices; its id, or -1.
int32_t BufferOfVertices(const VertexRange& range, int32_t kind, int32_t alignment) {
  const int32_t id = Buffer_Create(range.size, kind, alignment);
  // Creation is judged by looking the id up again, which also yields the pointer needed for the
  // copy.
  IBuffer* buffer = Buffer_Get(id);
  if (buffer == nullptr) {
    Error_ShowRuntime("buffer_create_from_vertex_buffer: Error occurred created buffer", false);
    return -1;
  }
  // Goes straight into the storage and not through Write, so the vertices stay packed whatever the
  // alignment is. The buffer was created with this very size, so the copy fits.
  std::memcpy(buffer->GetData(), range.bytes, (size_t)range.size);
  return id;
}

void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  constexpr const char* kName = "buffer_create_from_vertex_buffer";
  SetReal(result, -1);
  VertexBufferView view;
  if (!ReadableVertexBuffer(kName, KvGI32(args, 0), kMissingVertexBuffer, "create buffer from", &view)) return;
  const int32_t kind = KvGI32(args, 1), alignment = KvGI32(args, 2);
  VertexRange range;
  // The whole buffer is the range from vertex 0. The alignment is checked first, so of two faults
  // that one is reported.
  if (!ValidAlignment(kName, alignment) || !VertexPart(kName, view, 0, view.vertexCount, &range)) return;
  SetReal(result, BufferOfVertices(range, kind, alignment));
}

void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  constexpr const char* kName = "buffer_create_from_vertex_buffer_ext";
  SetReal(result, -1);
  VertexBufferView view;
  if (!ReadableVertexBuffer(kName, KvGI32(args, 0), kMissingVertexBuffer, "create buffer from", &view)) return;
  const int32_t kind = KvGI32(args, 1), alignment = KvGI32(args, 2);
  VertexRange range;
  // Arguments 3 and 4 are the first vertex and the number of vertices; VertexPart shortens a
  // number that runs past the end.
  if (!ValidAlignment(kName, alignment) || !VertexPart(kName, view, KvGI32(args, 3), KvGI32(args, 4), &range))
    return;
  SetReal(result, BufferOfVertices(range, kind, alignment));
}

// The vertices go into the destination at the offset: a grow (or empty)
// buffer grows, a wrap buffer wraps.
void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
  constexpr const char* kName = "buffer_copy_from_vertex_buffer";
  VertexBufferView view;
  if (!ReadableVertexBuffer(kName, KvGI32(args, 0), "Illegal Vertex Buffer Index", "copy from", &view))
    return;
  VertexRange range;
  if (!VertexPart(kName, view, KvGI32(args, 1), KvGI32(args, 2), &range)) return;
  // Looked up after the vertex checks, so a bad source is reported before a bad destination, and
  // nothing is written until both have passed.
  IBuffer* dest = Buffer_Get(KvGI32(args, 3));
  if (dest == nullptr) {
    VertexReport(kName, "Illegal Destination Buffer Index");
    return;
  }
  // VertexPart has already cut the range, so the copy starts at 0 in it and takes its full size.
  // Argument 4 is the offset in the destination. A non-empty buffer of another kind is told
  // neither to grow nor to wrap.
  Buffer_CopyFromMemory(dest, range.bytes, range.size, 0, range.size, KvGI32(args, 4),
                        dest->kind == BUFFER_GROW || dest->size == 0, dest->kind == BUFFER_WRAP, false);
}

// ---- Asynchronous groups ----

struct GroupOptions {
  // Both texts are owned copies: KeepText replaces them and BufferAsync_Reset frees them.
  char* subtitle = nullptr;
  char* slotTitle = nullptr;
  bool showDialog = false;
  int32_t savePadIndex = 0;
  int32_t saveSlotSize = 0;
};

// The run's asynchronous groups: the files queued for the next save or load,
// the open group and its options. BufferAsync_Reset frees them.
struct BufferGroupState {
  // At most one of the two lists holds entries, because the save and load built-ins each refuse to
  // queue while the other list is in use. Group end relies on this when it picks a list.
  AsyncFileEntry* pendingSaves = nullptr;
  AsyncFileEntry* pendingLoads = nullptr;
  char* groupName = nullptr;  // the open group, or null
  GroupOptions options;
} s_GroupState;

// Short names for the members of s_GroupState. They are references, so they stay valid when the
// reset assigns the whole struct.
AsyncFileEntry*& s_PendingSaves = s_GroupState.pendingSaves;
AsyncFileEntry*& s_PendingLoads = s_GroupState.pendingLoads;
char*& s_GroupName = s_GroupState.groupName;
GroupOptions& s_Options = s_GroupState.options;

void FreeEntries(AsyncFileEntry* entry) {
  while (entry) {
    // Read before the entry is freed, since the link lies inside it.
    AsyncFileEntry* next = entry->next;
    MM_Free(entry->fileName);
    MM_Free(entry->data);
    MM_Free(entry);
    entry = next;
  }
}

AsyncFileEntry* NewEntry(AsyncFileEntry** list, const char* fileName) {
  // The cleared block starts with no data and with size and offset 0, so an entry can be freed
  // before its caller has filled it.
  AsyncFileEntry* entry = (AsyncFileEntry*)MM_AllocClear(sizeof(AsyncFileEntry));
  entry->fileName = VM_DuplicateString(fileName ? fileName : "");
  // Means no buffer, which is how save entries stay: they carry their bytes in data, while load
  // entries put their target id here.
  entry->buffer = -1;
  // New entries go in front: queueing a, b and c gives the list c, b, a.
  entry->next = *list;
  *list = entry;
  return entry;
}

int32_t StartPending(bool save, const char* group, bool grouped) {
  AsyncFileEntry* entries = save ? s_PendingSaves : s_PendingLoads;
  // Both lists are emptied before the start because the entries change hands here:
  // AsyncSaveLoad_Start either gives them to a record or frees them. Leaving them listed would get
  // them freed a second time by the reset.
  s_PendingSaves = nullptr;
  s_PendingLoads = nullptr;
  return AsyncSaveLoad_Start(save, entries, group, grouped);
}

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  // A group goes one way only. This test and its counterpart in F_BufferLoadAsync must both run
  // before an entry is queued.
  if (s_PendingLoads) {
    VM_FatalError("mixing async save and loads in the same group");
    return;
  }
  IBuffer* buffer = ArgBuffer(args, 0);
  if (!buffer) return;
  AsyncFileEntry* entry = NewEntry(&s_PendingSaves, KvGS(args, 1));
  // The region is taken now, clipped to the buffer.
  entry->data = buffer->CopyOut(KvGI32(args, 2), KvGI32(args, 3), &entry->size);
  // Outside a group the single file starts as its own request and its id is the answer. Inside one
  // the answer stays -1, and the id comes from buffer_async_group_end.
  if (!s_GroupName) SetReal(result, StartPending(true, "default", false));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  if (s_PendingSaves) {
    VM_FatalError("mixing async save and loads in the same group");
    return;
  }
  int32_t id = KvGI32(args, 0);
  if (!Buffer_Get(id)) {
    Error_ShowRuntime(kIllegalIndex, false);
    return;
  }
  AsyncFileEntry* entry = NewEntry(&s_PendingLoads, KvGS(args, 1));
  // The id is kept and not the pointer, because the file is read in a later pass and the buffer
  // may have been deleted by then. AsyncSaveLoad_Process looks it up again.
  entry->buffer = id;
  entry->offset = KvGI32(args, 2);
  entry->size = KvGI32(args, 3);
  if (!s_GroupName) SetReal(result, StartPending(false, "default", false));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The open group is told by the pointer and not by the text, so a group with an empty name
  // counts as open too.
  if (s_GroupName) {
    VM_FatalError("only one buffer group at a time");
    return;
  }
  const char* name = KvGS(args, 0);
  if (!name) name = "";
  // The name becomes the folder part of "group/file", so a slash in it would change the folder
  // depth.
  if (std::strpbrk(name, " \t\r\n\\/")) {
    VM_FatalError("Group name should not contain whitespace or slash characters.");
    return;
  }
  s_GroupName = VM_DuplicateString(name);
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, -1);
  if (!s_GroupName) {
    VM_FatalError("no matching buffer_group_begin");
    return;
  }
  if (s_PendingLoads) {
    // The request makes its own copy of the name, which is why the name can be freed below.
    SetReal(result, StartPending(false, s_GroupName, true));
  } else if (s_PendingSaves) {
    SetReal(result, StartPending(true, s_GroupName, true));
  } else {
    VM_FatalError("no content in group to save");
  }
  // Also reached for an empty group, so the name is released there as well and a new group can
  // begin.
  MM_Free(s_GroupName);
  s_GroupName = nullptr;
}

void KeepText(char** slot, const char* text) {
  // The old text goes first, so the new text must not point into it.
  MM_Free(*slot);
  *slot = VM_DuplicateString(text ? text : "");
}

void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The answer turns to 1 for subtitle, slottitle and showdialog; the other options, known or not,
  // leave 0.
  SetReal(result, 0);
  const char* name = KvGS(args, 0);
  if (!name) name = "";
  if (std::strcmp(name, "subtitle") == 0) {
    KeepText(&s_Options.subtitle, KvGS(args, 1));
    SetReal(result, 1);
  } else if (std::strcmp(name, "slottitle") == 0) {
    KeepText(&s_Options.slotTitle, KvGS(args, 1));
    SetReal(result, 1);
  } else if (std::strcmp(name, "showdialog") == 0) {
    s_Options.showDialog = KvGB(args, 1);
    SetReal(result, 1);
  } else if (std::strcmp(name, "temprloc") == 0) {
    // A script may name a further folder for saves, but only one inside the
    // save area: the save area is never widened to the rest of the disk.
    // A folder of the save area is the one name the save layer keeps as it
    // is; anything else it moves into the save area or refuses.
    const char* folder = KvGS(args, 1);
    char resolved[LOADSAVE_PATH_MAX];
    LoadSave_ResolveSavePath(resolved, folder);
    std::string wanted = folder && *folder ? Path_Lexical(folder) : std::string();
    // A null or empty folder gives an empty wanted, and an empty resolved path is refused too.
    // Otherwise the two spellings must match exactly before the folder is added.
    if (!wanted.empty() && *resolved && wanted == resolved) {
      LoadSave_AddAllowedPath(&g_SaveDialogFiles, wanted.c_str(), true);
    } else if (g_DebugConsole) {
      g_DebugConsole->Output("temprloc refused: '%s' is not inside the save area\n", folder ? folder : "");
    }
  } else if (std::strcmp(name, "savepadindex") == 0) {
    s_Options.savePadIndex = KvGI32(args, 1);
  } else if (std::strcmp(name, "saveslotsize") == 0) {
    s_Options.saveSlotSize = KvGI32(args, 1);
  } else if (g_DebugConsole) {
    g_DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", name);
  }
}

// Reads name from the save area, else from the game's own files.
uint8_t* ReadEitherPlace(const char* name, size_t* size) {
  // The save area comes first, so a saved file hides a game file of the same name. The caller
  // frees the returned block; null means that neither place has the file.
  if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
  if (LoadSave_GameFileExists(name)) return LoadSave_ReadGameFile(name, size);
  return nullptr;
}

// Each row gives the script name, the function and its lowest and highest argument count. The
// functions index args without looking at the count they are passed, so a row must cover the
// highest index used: F_BufferFill reads args[4] and needs 5.
const BuiltinDef kBufferFunctions[] = {
    {"buffer_create", F_BufferCreate, 3, 3},
    {"buffer_delete", F_BufferDelete, 1, 1},
    {"buffer_write", F_BufferWrite, 3, 3},
    {"buffer_read", F_BufferRead, 2, 2},
    {"buffer_peek", F_BufferPeek, 3, 3},
    {"buffer_poke", F_BufferPoke, 4, 4},
    {"buffer_seek", F_BufferSeek, 3, 3},
    {"buffer_tell", F_BufferTell, 1, 1},
    {"buffer_get_size", F_BufferGetSize, 1, 1},
    {"buffer_resize", F_BufferResize, 2, 2},
    {"buffer_exists", F_BufferExists, 1, 1},
    {"buffer_get_type", F_BufferGetType, 1, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1, 1},
    {"buffer_sizeof", F_BufferSizeof, 1, 1},
    {"buffer_fill", F_BufferFill, 5, 5},
    {"buffer_copy", F_BufferCopy, 5, 5},
    {"buffer_save", F_BufferSave, 2, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4, 4},
    {"buffer_load", F_BufferLoad, 1, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5, 5},
    {"buffer_md5", F_BufferMD5, 3, 3},
    {"buffer_sha1", F_BufferSHA1, 3, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3, 3},
    {"buffer_get_address", F_BufferGetAddress, 1, 1},
    {"buffer_get_surface", F_BufferGetSurface, 5, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5, 5},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5, 5},
    {"buffer_save_async", F_BufferSaveAsync, 4, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2, 2},
};

}  // namespace

void Buffer_SetGraphicsHooks(const BufferGraphicsHooks& hooks) { s_GraphicsHooks = hooks; }
const BufferGraphicsHooks& Buffer_GraphicsHooks() { return s_GraphicsHooks; }

// Takes ownership of the entries and copies the group name. The final false links the record at
// the head of the list, ahead of waiting posts. No cleanup callback is given, since the destructor
// frees what the record owns.
ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(bool isSave, AsyncFileEntry* list, const char* group,
                                                         bool isGrouped)
    : HTTP_REQ_CONTEXT(nullptr, 0, AsyncSaveLoad_Result, nullptr, nullptr, false),
      entries(list),
      groupName(VM_DuplicateString(group ? group : "default")),
      save(isSave ? 1 : 0),
      grouped(isGrouped ? 1 : 0) {
  // The base constructor takes no poll callback, so it is set here, when the record is already
  // listed. The record must therefore be made on the thread that runs the pass.
  poll = AsyncSaveLoad_Process;
}

// Reached through the virtual destructor when the pass or the reset deletes the record by its base
// pointer; the base then frees the header map.
ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
  FreeEntries(entries);
  MM_Free(groupName);
}

int32_t AsyncSaveLoad_Start(bool save, AsyncFileEntry* entries, const char* groupName, bool grouped) {
  if (!save) {
    int32_t files = 0, bundled = 0;
    for (AsyncFileEntry* e = entries; e; e = e->next) {
      if (g_DebugConsole) g_DebugConsole->Output("LOAD: checking file %s\n", e->fileName);
      ++files;
      // Looks for the plain file name, without the group folder in front.
      if (LoadSave_GameFileExists(e->fileName)) ++bundled;
    }
    if (g_DebugConsole) g_DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", files, bundled);
    // A load must find either none or all of its files among the game's own. With 3 files, a count
    // of 0 or 3 goes on, while 1 or 2 is refused. Saves skip the check.
    if (bundled > 0 && bundled < files) {
      // The entries were handed over by the caller, so a refusal has to free them here.
      FreeEntries(entries);
      VM_FatalError("Do not mix buffer loads from bundle and savedata in one group.");
      return -1;
    }
  }
  // The list keeps the record until it is delivered or reset; the caller gets just the id, which
  // the event's map repeats under "id".
  return (new ASYNC_SAVE_LOAD_REQ_CONTEXT(save, entries, groupName, grouped))->id;
}

// Runs as the record's poll and does the whole group in one call, file access included. The pass
// holds its lock meanwhile, so this code must not wait for another thread that needs the same
// lock.
void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* base) {
  auto* record = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
  if (record->state == REQ_STATE_DONE) return;
  for (AsyncFileEntry* e = record->entries; e; e = e->next) {
    // A file "a.sav" of the group "default" becomes "default/a.sav".
    std::string path = std::string(record->groupName) + "/" + e->fileName;
    if (record->save) {
      // Where there is no data block the empty literal gives the writer a pointer that is not
      // null. A failed file clears success, and the loop goes on with the others.
      if (!LoadSave_WriteSaveFile(path.c_str(), e->data ? e->data : (const uint8_t*)"", (size_t)e->size))
        record->success = 0;
      continue;
    }
    size_t length = 0;
    uint8_t* bytes = ReadEitherPlace(path.c_str(), &length);
    // The second try drops the group folder, so up to four places are searched: the grouped name
    // in the save area and in the game's files, then the plain name in both.
    if (!bytes) bytes = ReadEitherPlace(e->fileName, &length);
    if (!bytes) {
      record->success = 0;
      continue;
    }
    // Looked up only now. If the buffer has been deleted since the request, the bytes are dropped
    // and success is left as it is; an empty file likewise changes nothing.
    IBuffer* buffer = Buffer_Get(e->buffer);
    if (buffer && buffer->inUseCount > 0) {
      record->success = 0;  // its storage is held elsewhere: it may not move
    } else if (buffer && length > 0) {
      // Copies from the start of the file to the entry's offset, with growing allowed, so the
      // target may be smaller than the file.
      Buffer_CopyFromMemory(buffer, bytes, (int32_t)length, 0, e->size, e->offset, true, false, false);
    }
    MM_Free(bytes);
  }
  // The pass reads the state right after the poll, so the event follows in the same pass.
  record->state = REQ_STATE_DONE;
}

// Called by the pass once the record is done. The one map stands for the whole group, so "status"
// does not tell which file failed.
int32_t AsyncSaveLoad_Result(HTTP_REQ_CONTEXT* base, void*, int32_t* outMap) {
  auto* record = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
  *outMap = DsMap_CreateFromPairs(3, "id", (double)record->id, (const char*)nullptr, "status",
                                  (double)record->success, (const char*)nullptr, "error", (double)record->error,
                                  (const char*)nullptr);
  return ASYNC_EVENT_SAVE_LOAD;
}

void BufferAsync_Reset() {
  FreeEntries(s_PendingSaves);
  FreeEntries(s_PendingLoads);
  MM_Free(s_GroupName);
  MM_Free(s_Options.subtitle);
  MM_Free(s_Options.slotTitle);
  // Comes last, because the frees above still need the old pointers; without it a second reset
  // would free them again. Groups already started are not touched, as their entries belong to the
  // request records.
  s_GroupState = BufferGroupState{};
}

void Buffer_RegisterFunctions() { Builtins_Register(kBufferFunctions); }
