// Asynchronous requests and their delivery.
#include "io/async_requests.h"

#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "data/ds_services.h"
#include "core/buffer.h"
#include "io/ds_value_access.h"
#include "script/builtin_table.h"

AsyncRequestState g_AsyncRequestState;

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* urlText, int32_t dataSize, AsyncProcessCallback processCallback,
                                   AsyncRecordCallback cleanupCallback, void* user, bool append) {
  // Held to the end of the body, because the record is linked below before its callbacks, id and
  // header map are set.
  CDsLock lock;
  if (dataSize > 0) {
    data = (uint8_t*)MM_Alloc((size_t)dataSize);
    std::memset(data, 0xFF, (size_t)dataSize);
    dataCapacity = dataSize;
  }
  // With A, B listed, appending C gives A, B, C; otherwise C goes in front. Appending to an empty
  // list takes the head branch.
  if (append && g_AsyncRequests) {
    HTTP_REQ_CONTEXT* tail = g_AsyncRequests;
    while (tail->next) tail = tail->next;
    tail->next = this;
  } else {
    next = g_AsyncRequests;
    g_AsyncRequests = this;
  }
  process = processCallback;
  cleanup = cleanupCallback;
  userData = user;
  url = urlText ? VM_DuplicateString(urlText) : nullptr;
  id = g_NextAsyncId++;
  headerMap = DsMap_Create();
}

// Does not unlink the record; whoever deletes it must have detached it from the list first, as the
// pass and the reset do.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
  MM_Free(data);
  MM_Free(url);
  if (headerMap != -1) DsMap_Destroy(headerMap);
}

HTTP_REQ_CONTEXT* AsyncEvent_PostMapWithBuffer(int32_t map, int32_t buffer, int32_t number) {
  AsyncEventData* eventData = (AsyncEventData*)MM_Alloc(sizeof(AsyncEventData));
  eventData->map = map;
  eventData->number = number;
  eventData->buffer = buffer;
  HTTP_REQ_CONTEXT* record =
      new HTTP_REQ_CONTEXT(nullptr, 0, AsyncEvent_MapCallback, AsyncEvent_MapCleanup, eventData, true);
  // Until this store the record counts as running, and a pass leaves it listed. Afterwards the
  // next pass delivers and deletes it, so callers must not keep the pointer.
  record->state = REQ_STATE_DONE;
  return record;
}

HTTP_REQ_CONTEXT* AsyncEvent_PostMap(int32_t map, int32_t number) {
  return AsyncEvent_PostMapWithBuffer(map, -1, number);
}

int32_t AsyncEvent_MapCallback(HTTP_REQ_CONTEXT*, void* userData, int32_t* outMap) {
  AsyncEventData* eventData = (AsyncEventData*)userData;
  *outMap = eventData->map;
  return eventData->number;
}

void AsyncEvent_MapCleanup(HTTP_REQ_CONTEXT* record) {
  AsyncEventData* eventData = (AsyncEventData*)record->userData;
  if (!eventData) return;
  // Still needed for a post that the reset drops before its delivery.
  DsMap_Destroy(eventData->map);  // normally gone already
  if (eventData->buffer >= 0) Buffer_Free(eventData->buffer);
  MM_Free(eventData);
  record->userData = nullptr;
}

int32_t HTTP_BuildProgressMap(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
  *outMap = DsMap_CreateFromPairs(5, "id", (double)record->id, (const char*)nullptr, "status", 1.0,
                                  (const char*)nullptr, "url", 0.0, record->url ? record->url : "",
                                  "contentLength", (double)record->contentLength.load(), (const char*)nullptr,
                                  "sizeDownloaded", (double)record->received.load(), (const char*)nullptr);
  return ASYNC_EVENT_HTTP;
}

namespace {

// Performs the answered event and destroys its map, which lives exactly as
// long as the event.
void DeliverEvent(AsyncEventPerformer perform, int32_t number) {
  // A number below 60, such as the -1 of a record without a process callback, performs nothing,
  // but its map is still destroyed below.
  if (number >= 60 && perform) perform(number);
  if (g_AsyncLoadMap >= 0) DsMap_Destroy(g_AsyncLoadMap);
  g_AsyncLoadMap = -1;
}

struct PendingDelivery {
  HTTP_REQ_CONTEXT* record;
  bool finished;  // unlinked, delivered and deleted; else a progress event
};

}  // namespace

void AsyncRequests_Deliver(AsyncEventPerformer perform) {
  std::vector<PendingDelivery> work;
  {
    CDsLock lock;
    // Points at the link that leads to the current record, so unlinking works the same for the
    // head and for later records.
    HTTP_REQ_CONTEXT** link = &g_AsyncRequests;
    while (*link) {
      HTTP_REQ_CONTEXT* record = *link;
      if (!record->active) {
        link = &record->next;
        continue;
      }
      // Polled before the state is read, so a record that its poll finishes is delivered in this
      // same pass. The poll runs under the lock.
      if (record->poll) record->poll(record);
      int32_t state = record->state;
      if (state == REQ_STATE_DONE) {
        *link = record->next;
        record->next = nullptr;
        work.push_back({record, true});
        continue;
      }
      if (state == REQ_STATE_RECEIVING && record->process) work.push_back({record, false});
      link = &record->next;
    }
  }
  // Only the main thread deletes records, so the receiving ones stay valid
  // while the events run.
  for (const PendingDelivery& item : work) {
    HTTP_REQ_CONTEXT* record = item.record;
    // A callback that builds no map then leaves -1, and DeliverEvent has nothing to destroy.
    g_AsyncLoadMap = -1;
    if (!item.finished) {
      DeliverEvent(perform, HTTP_BuildProgressMap(record, record->userData, &g_AsyncLoadMap));
      continue;
    }
    int32_t number = -1;
    if (record->process) number = record->process(record, record->userData, &g_AsyncLoadMap);
    DeliverEvent(perform, number);
    if (record->cleanup) record->cleanup(record);
    delete record;
  }
}

void AsyncRequests_ResetRunState() {
  HTTP_REQ_CONTEXT* record = nullptr;
  {
    CDsLock lock;
    record = g_AsyncRequests;
    // Detaches the list and restarts the ids at 0. The g_Async names are references to members, so
    // they stay bound. The old records can then be cleaned up without the lock.
    g_AsyncRequestState = AsyncRequestState{};
  }
  while (record) {
    HTTP_REQ_CONTEXT* next = record->next;
    if (record->cleanup) record->cleanup(record);
    delete record;
    record = next;
  }
}

bool AsyncLoad_Get(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeReal((double)g_AsyncLoadMap);
  return true;
}
