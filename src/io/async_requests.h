// Asynchronous requests: work that finishes outside game code (a transfer on
// a worker thread, a dialog, a save or load group, a callback of another
// subsystem) waits in one list as a request record until the game step's
// asynchronous pass delivers it to game code as an "other" event 60..75 with
// the id of a map in `async_load`.
#pragma once
#include <atomic>
#include <cstdint>

class CInstance;
struct RValue;

enum : int32_t {
  REQ_STATE_RUNNING = 1,
  REQ_STATE_RECEIVING = 3,
  REQ_STATE_SENT = 5,
  REQ_STATE_SENDING_BODY = 6,
  REQ_STATE_DONE = 7,
  REQ_STATE_QUEUED_POST = 8,
  REQ_STATE_QUEUED_GET = 9,
  REQ_STATE_QUEUED_REQUEST = 10,
};

// Asynchronous event numbers (ev_other).
enum : int32_t {
  ASYNC_EVENT_IMAGE_LOADED = 60,
  ASYNC_EVENT_HTTP = 62,
  ASYNC_EVENT_DIALOG = 63,
  ASYNC_EVENT_IAP = 66,
  ASYNC_EVENT_NETWORKING = 68,
  ASYNC_EVENT_SAVE_LOAD = 72,
  ASYNC_EVENT_AUDIO_RECORDING = 73,
  ASYNC_EVENT_SYSTEM = 75,
};

struct HTTP_REQ_CONTEXT;

// Builds the event's map (its id into *outMap) and answers the event number;
// below 60 performs no event.
using AsyncProcessCallback = int32_t (*)(HTTP_REQ_CONTEXT* record, void* userData, int32_t* outMap);
using AsyncRecordCallback = void (*)(HTTP_REQ_CONTEXT* record);

struct HTTP_REQ_CONTEXT {
  HTTP_REQ_CONTEXT* next = nullptr;
  uint8_t active = 1;
  // Written by worker threads without the lock; read by the main thread.
  std::atomic<int32_t> state{REQ_STATE_RUNNING};
  AsyncProcessCallback process = nullptr;
  AsyncRecordCallback cleanup = nullptr;  // after delivery, before deletion
  AsyncRecordCallback poll = nullptr;     // on every pass while listed
  void* userData = nullptr;
  char* url = nullptr;  // managed copy or null
  int32_t id = 0;
  int32_t httpStatus = 200;
  int32_t headerMap = -1;  // map of the response headers, owned
  uint8_t* data = nullptr;  // managed block, owned
  int32_t dataCapacity = 0;
  std::atomic<int32_t> received{0};
  std::atomic<int32_t> contentLength{-1};

  // Under "DsMutex": takes the next id, makes the header map and a data block
  // of dataSize bytes (0xFF each) when dataSize is above 0, and links the
  // record at the tail (append) or the head of the list.
  HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, AsyncProcessCallback process, AsyncRecordCallback cleanup,
                   void* userData, bool append);
  HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
  HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;
  virtual ~HTTP_REQ_CONTEXT();
};

// The run's asynchronous requests.
struct AsyncRequestState {
  // The head of the request list.
  HTTP_REQ_CONTEXT* requests = nullptr;
  // The one id counter of every kind of request.
  int32_t nextId = 0;
  // The `async_load` variable: the map of the event being delivered, else -1.
  int32_t loadMap = -1;
};
extern AsyncRequestState g_AsyncRequestState;

inline HTTP_REQ_CONTEXT*& g_AsyncRequests = g_AsyncRequestState.requests;
inline int32_t& g_NextAsyncId = g_AsyncRequestState.nextId;
inline int32_t& g_AsyncLoadMap = g_AsyncRequestState.loadMap;

// The user data of a posted event.
struct AsyncEventData {
  int32_t map;
  int32_t number;
  int32_t buffer;  // deleted after delivery; -1 for none
};

// Queues an event with a ready map (appended, so posts arrive in order).
// The map belongs to the event system from here on. Any thread.
HTTP_REQ_CONTEXT* AsyncEvent_PostMap(int32_t map, int32_t number);
// The same with a buffer that is freed after the event.
HTTP_REQ_CONTEXT* AsyncEvent_PostMapWithBuffer(int32_t map, int32_t buffer, int32_t number);
int32_t AsyncEvent_MapCallback(HTTP_REQ_CONTEXT* record, void* userData, int32_t* outMap);
void AsyncEvent_MapCleanup(HTTP_REQ_CONTEXT* record);
// The progress map of a receiving transfer: "id", "status" 1, "url",
// "contentLength", "sizeDownloaded"; answers 62.
int32_t HTTP_BuildProgressMap(HTTP_REQ_CONTEXT* record, void* userData, int32_t* outMap);

// Performs an asynchronous event number on the game's instances.
using AsyncEventPerformer = void (*)(int32_t number);
// The walk of the asynchronous pass: polls every record, delivers one
// progress event per receiving transfer and delivers and deletes every
// finished record, each once, in list order. The list is walked under
// "DsMutex" once; the events themselves run without it, so that other
// threads can keep building maps while game code runs. Records added during
// the events wait for the next pass.
void AsyncRequests_Deliver(AsyncEventPerformer perform);
// Deletes the requests not yet delivered (their cleanup runs first) and puts
// the state back as a fresh run has it (Runner_ResetRunState).
void AsyncRequests_ResetRunState();

// Getter of the built-in variable async_load: the id of the map of the
// asynchronous event being performed, -1 outside one.
bool AsyncLoad_Get(CInstance* self, int32_t index, RValue* result);
