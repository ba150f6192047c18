// HTTP requests: each is a record of the asynchronous list (io/async_requests.h)
// whose transfer runs on a worker thread of its own through the chosen back
// end (io/http_back_end.h). At most HTTP_MAX_THREADS run at once; later
// requests wait in the list, queued, and start oldest first as threads end.
// Once a step, before the list is walked, HTTP_PollThreads copies each
// running transfer's progress into its record (a record receiving a body
// gets a progress event every pass), finishes the records whose threads have
// ended and starts waiting ones into the free places. The completion routine
// then runs on the main thread with the record: its URL, HTTP status, the
// header map, the received bytes in `data` (NUL-terminated) and their count
// in `received`.
//
// Worker threads never touch a record: they fill a job that the record
// shares, and a record that goes (a run reset) only marks its job cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/async_requests.h"
#include "platform/http_transfer.h"

class LoadSaveReplacement;

constexpr int32_t HTTP_MAX_THREADS = 8;
// The most bytes of one response body held in memory; a larger one stops
// the transfer and the request ends as failed, with nothing received.
constexpr int64_t HTTP_MAX_BODY = 512ll << 20;
// The most bytes of one response streamed into a file.
constexpr int64_t HTTP_MAX_FILE_BODY = 0x7FFFFFFF;

struct HttpJob;

struct HttpRequestRecord : HTTP_REQ_CONTEXT {
  HttpRequestRecord(const char* url, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData,
                    bool append);
  ~HttpRequestRecord() override;

  std::shared_ptr<HttpJob> job;
  std::string error;                           // why the transfer failed; "" when it did not
  std::string savePath;                        // the file a download goes to; "" for none
  bool fileWritten = false;                    // the download is in place
};

// What a request sends; the URL must start with "http://" or "https://".
struct HttpRequestSpec {
  std::string url;
  std::string verb = "GET";
  std::vector<std::string> headers;  // "Name: value"
  std::vector<uint8_t> body;
  bool sendBody = false;
  int32_t queuedState = REQ_STATE_QUEUED_GET;  // 8 POST, 9 GET, 10 general
  // A save-area path: the body is streamed into a new file that replaces
  // this one only when the whole body of a 2xx response arrived.
  std::string savePath;
};

// Starts the request, or queues it when every thread is busy, and answers
// its id. A request that cannot start (the back end cannot run, no thread)
// still takes its id and ends in its failed event at the next pass.
int32_t HTTP_Start(HttpRequestSpec spec, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData);
// A GET (images added from a URL use it).
int32_t HTTP_Get(const char* url, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData);

// Notices ended transfers and starts waiting ones (main thread, once a step,
// before the asynchronous list is walked).
void HTTP_PollThreads();
// Turns on the "HttpError:" line for failed requests (the http built-ins and
// the URL forms of the image loaders do before they start one).
void HTTP_ReportErrors();
// Cancels every transfer and waits for its thread, forgetting the records it
// served (Runner_ResetRunState, before the list goes).
void HTTP_ResetRunState();
// Threads running now (tests).
int32_t HTTP_RunningCount();

// How a worker thread is started: as std::thread does, throwing
// std::system_error when none can be made (a test's refusing starter shows
// that such a request still ends in its event). Answers the previous one.
using HttpThreadStarter = std::thread (*)(std::function<void()> body);
HttpThreadStarter HTTP_SetThreadStarter(HttpThreadStarter starter);
