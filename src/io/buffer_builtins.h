// The buffer built-ins and asynchronous saving and loading of buffers.
#pragma once
#include <cstdint>

#include "io/async_requests.h"

struct AsyncFileEntry {
  AsyncFileEntry* next;
  int32_t buffer;   // loads: looked up again when the work is done
  char* fileName;   // managed copy
  uint8_t* data;    // saves: a copy of the region taken at the call
  int32_t size;
  int32_t offset;
};

// A save or load group: all its file work is done by the poll callback in
// the next asynchronous pass, which then delivers event 72.
struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
  AsyncFileEntry* entries;
  char* groupName;
  uint8_t save;
  int32_t success = 1;
  int32_t error = 0;
  uint8_t grouped;

  ASYNC_SAVE_LOAD_REQ_CONTEXT(bool save, AsyncFileEntry* entries, const char* groupName, bool grouped);
  ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;
};

// Takes over the entry list; the new request's id, or -1 when a load group
// mixes the game's own files with files of the save area.
int32_t AsyncSaveLoad_Start(bool save, AsyncFileEntry* entries, const char* groupName, bool grouped);
void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* record);
int32_t AsyncSaveLoad_Result(HTTP_REQ_CONTEXT* record, void* userData, int32_t* outMap);

// Closes an open group and frees pending entries and the group's options
// (Runner_ResetRunState, tests).
void BufferAsync_Reset();

// A vertex buffer as the buffer built-ins copy it.
struct VertexBufferView {
  const uint8_t* data = nullptr;  // its bytes; null once frozen
  int32_t vertexCount = 0;        // whole vertices the bytes hold
  int32_t stride = 0;             // bytes per vertex; 0 when its format is gone
  bool hasFormat = false;         // finished with a format (which may be gone)
  bool frozen = false;
};

// What the buffer built-ins reach of surfaces and vertex buffers, which the
// graphics subsystem keeps; filled at start-up. An empty hook answers that
// the surface or vertex buffer does not exist.
struct BufferGraphicsHooks {
  // The size of a surface; false for an id that names none.
  bool (*surfaceSize)(int32_t id, int32_t* width, int32_t* height) = nullptr;
  // The surface's width x height pixels, 4 bytes each (blue, green, red,
  // alpha), rows from the top, as a new block (MM_Free); null when they
  // cannot be read.
  uint8_t* (*readSurface)(int32_t id) = nullptr;
  // Writes width x height pixels of that layout over the whole surface;
  // false when nothing was written.
  bool (*writeSurface)(int32_t id, const uint8_t* pixels) = nullptr;
  // The vertex buffer of an id; false for an id that names none.
  bool (*vertexBuffer)(int32_t id, VertexBufferView* view) = nullptr;
};
void Buffer_SetGraphicsHooks(const BufferGraphicsHooks& hooks);
const BufferGraphicsHooks& Buffer_GraphicsHooks();

// Registers the buffer group.
void Buffer_RegisterFunctions();
