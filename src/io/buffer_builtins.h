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

// Registers the buffer group.
void Buffer_RegisterFunctions();
