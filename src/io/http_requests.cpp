// HTTP requests: records, the worker threads and their queue.
#include "io/http_requests.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <system_error>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "data/ds_services.h"
#include "io/http_back_end.h"

// A response body as it arrives: one managed block that grows (a large one
// is resized where it lies when the C library can) and is handed to the
// record as it is, never copied. Room is kept for the terminating NUL.
struct HttpBody {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  HttpBody() = default;
  HttpBody(const HttpBody&) = delete;
  HttpBody& operator=(const HttpBody&) = delete;
  ~HttpBody() { Clear(); }

  void Clear() {
    MM_Free(bytes);
    bytes = nullptr;
    size = capacity = 0;
  }

  // Room for `want` bytes and the NUL; false when it cannot be had. The
  // block doubles; with a length announced it goes straight to that length
  // once the bytes that came are an eighth of it (fewer moves of a large
  // body), never further on the claim alone.
  bool Reserve(size_t want, size_t limit, int64_t announced = -1) {
    if (want + 1 <= capacity) return true;
    size_t grown = std::max(want + 1, capacity * 2);
    if (announced >= (int64_t)want) {
      const size_t whole = (size_t)announced + 1;
      grown = size >= whole / 8 ? std::max(grown, whole) : std::min(grown, whole);
    }
    grown = std::min(grown, limit + 1);
    if (grown < want + 1) return false;
    void* block = MM_Grow(bytes, grown, size);
    if (block == nullptr) return false;
    bytes = (uint8_t*)block;
    capacity = grown;
    return true;
  }
  bool Append(const uint8_t* from, size_t n, size_t limit, int64_t announced) {
    if (!Reserve(size + n, limit, announced)) return false;
    if (n > 0) std::memcpy(bytes + size, from, n);
    size += n;
    return true;
  }
  // The block (NUL-terminated) for its new owner; the body is empty after.
  uint8_t* Take(size_t* sizeOut, size_t* capacityOut) {
    if (!Reserve(size, size)) return nullptr;
    bytes[size] = 0;
    uint8_t* block = bytes;
    *sizeOut = size;
    *capacityOut = capacity;
    bytes = nullptr;
    size = capacity = 0;
    return block;
  }
};

// One transfer: what it sends, and what its worker thread reports. The
// worker writes the plain fields before it sets `finished`; the main thread
// reads them only after it has seen `finished` and joined the thread.
struct HttpJob {
  HttpTransferRequest request;
  HttpTransferResult (*transfer)(const HttpTransferRequest&, const HttpTransferCallbacks&) = nullptr;
  std::unique_ptr<LoadSaveReplacement> file;  // the download's new file, or null
  int64_t limit = HTTP_MAX_BODY;

  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> receiving{false};
  std::atomic<int32_t> received{0};
  std::atomic<int32_t> contentLength{-1};
  std::atomic<bool> overLimit{false};

  std::string headers;
  HttpBody body;
  bool fileFailed = false;
  HttpTransferResult result;
};

namespace {

// The most bytes reserved ahead from an announced length: a server's claim
// alone never makes a large block, the bytes that arrive do.
constexpr int64_t kReserveAhead = 8 << 20;

struct Worker {
  std::thread thread;
  std::shared_ptr<HttpJob> job;
  HttpRequestRecord* record;  // null once the record has gone
};

struct HttpState {
  std::vector<Worker> workers;
  bool reportErrors = false;
  HttpThreadStarter starter = nullptr;
};

// Never destroyed: a thread still running when the process ends must not
// meet a destroyed std::thread.
HttpState& State() {
  static HttpState* state = new HttpState();
  return *state;
}

std::thread StartStdThread(std::function<void()> body) { return std::thread(std::move(body)); }

// ---- On the worker thread ----

void OnReceiving(void* context, int32_t, int64_t contentLength, const std::string& headers) {
  auto* job = static_cast<HttpJob*>(context);
  job->headers = headers;
  job->contentLength = (int32_t)std::clamp<int64_t>(contentLength, -1, 0x7FFFFFFF);
  if (contentLength > job->limit) {
    job->overLimit = true;
  } else if (contentLength > 0 && job->file == nullptr) {
    job->body.Reserve((size_t)std::min(contentLength, kReserveAhead), (size_t)job->limit);
  }
  job->receiving = true;
}

bool OnBody(void* context, const uint8_t* bytes, size_t size) {
  auto* job = static_cast<HttpJob*>(context);
  if (job->cancelled || job->overLimit) return false;
  const int64_t total = (int64_t)job->received.load() + (int64_t)size;
  if (total > job->limit) {
    job->overLimit = true;
    return false;
  }
  if (job->file != nullptr) {
    if (!job->file->Write(bytes, size)) {
      job->fileFailed = true;
      return false;
    }
  } else if (!job->body.Append(bytes, size, (size_t)job->limit, job->contentLength.load())) {
    job->overLimit = true;
    return false;
  }
  job->received = (int32_t)total;
  return true;
}

bool OnCancelled(void* context) {
  auto* job = static_cast<HttpJob*>(context);
  return job->cancelled || job->overLimit;
}

void RunJob(const std::shared_ptr<HttpJob>& job) {
  HttpTransferCallbacks callbacks;
  callbacks.context = job.get();
  callbacks.receiving = OnReceiving;
  callbacks.body = OnBody;
  callbacks.cancelled = OnCancelled;
  job->result = job->transfer(job->request, callbacks);
  job->finished.store(true, std::memory_order_release);
}

// ---- On the main thread ----

void LogError(const HttpRequestRecord* record) {
  if (!record->error.empty() && State().reportErrors)
    g_DebugConsole->Output("HttpError:%s\n", record->error.c_str());
}

// Parses the raw header lines into the record's header map: "Name: value"
// lines, the first of equal names kept; the status line and lines without
// ": " are skipped.
void ParseResponseHeaders(HttpRequestRecord* record, const std::string& raw) {
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find_first_of("\r\n", start);
    if (end == std::string::npos) end = raw.size();
    const std::string line = raw.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(": ");
    if (line.empty() || colon == std::string::npos) continue;
    DsMap_AddStringDirect(record->headerMap, line.substr(0, colon).c_str(), line.substr(colon + 2).c_str());
  }
}

// Gives the record the body's block, NUL-terminated (an empty block for no
// body).
void TakeBody(HttpRequestRecord* record, HttpBody* body) {
  MM_Free(record->data);
  size_t size = 0, capacity = 0;
  uint8_t* block = body != nullptr ? body->Take(&size, &capacity) : nullptr;
  if (block == nullptr) {
    block = (uint8_t*)MM_Alloc(1);
    block[0] = 0;
    size = 0;
    capacity = 1;
  }
  record->data = block;
  record->dataCapacity = (int32_t)std::min<size_t>(capacity, 0x7FFFFFFF);
  record->received = (int32_t)size;
}

// Ends a request that never ran: it keeps its id and its event arrives at
// the next pass, with nothing received.
void FailAtOnce(HttpRequestRecord* record, const std::string& why) {
  record->error = why;
  g_DebugConsole->Output("%s\n", why.c_str());
  record->job.reset();
  record->received = 0;
  record->state = REQ_STATE_DONE;
}

void Finish(HttpRequestRecord* record, HttpJob& job) {
  const HttpTransferResult& result = job.result;
  if (job.overLimit) {
    record->error = "the response is larger than " + std::to_string(job.limit) + " bytes";
  } else if (job.fileFailed) {
    record->error = "the downloaded file could not be written";
  } else if (!result.complete) {
    record->error = result.error;
  }
  LogError(record);
  if (result.status != 0) record->httpStatus = result.status;
  ParseResponseHeaders(record, job.headers);
  record->contentLength = job.contentLength.load();
  if (job.file != nullptr) {
    const bool whole = result.complete && !job.overLimit && !job.fileFailed && result.status >= 200 &&
                       result.status < 300;
    record->fileWritten = whole && job.file->Commit();
    job.file.reset();  // an uncommitted new file is removed; the old one stays
    record->received = job.received.load();
  } else {
    TakeBody(record, job.overLimit ? nullptr : &job.body);
  }
  job.body.Clear();
  record->job.reset();
  record->state = REQ_STATE_DONE;
}

// Starts the record's job on a new thread; a refusal ends the record.
void Launch(HttpRequestRecord* record) {
  HttpState& state = State();
  record->state = REQ_STATE_RUNNING;
  std::shared_ptr<HttpJob> job = record->job;
  try {
    std::thread thread = state.starter([job] { RunJob(job); });
    state.workers.push_back({std::move(thread), job, record});
  } catch (const std::system_error& e) {
    FailAtOnce(record, std::string("Create Http Thread: ") + e.what());
  }
}

// The queued record that has waited longest: HTTP records are linked at the
// head, so the last queued one of the list.
HttpRequestRecord* OldestQueued() {
  HttpRequestRecord* oldest = nullptr;
  CDsLock lock;
  for (HTTP_REQ_CONTEXT* record = g_AsyncRequests; record; record = record->next) {
    const int32_t s = record->state;
    if (!record->active || (s != REQ_STATE_QUEUED_POST && s != REQ_STATE_QUEUED_GET && s != REQ_STATE_QUEUED_REQUEST))
      continue;
    if (auto* http = dynamic_cast<HttpRequestRecord*>(record); http && http->job) oldest = http;
  }
  return oldest;
}

// Fills every free place with a waiting request, oldest first.
void StartQueued() {
  while ((int32_t)State().workers.size() < HTTP_MAX_THREADS) {
    HttpRequestRecord* record = OldestQueued();
    if (record == nullptr) return;
    Launch(record);
  }
}

bool IsHexDigit(char c) { return std::isxdigit((unsigned char)c) != 0; }

// The URL as it is sent: bytes that cannot stand in a URL (controls, space,
// bytes above 127) percent-encoded, a lone '%' too; an "http" URL whose
// port is 443 speaks TLS.
std::string SendableUrl(const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = (unsigned char)url[i];
    const bool escapedPercent = c == '%' && i + 2 < url.size() && IsHexDigit(url[i + 1]) && IsHexDigit(url[i + 2]);
    if (c <= 0x20 || c >= 0x7F || (c == '%' && !escapedPercent)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += (char)c;
    }
  }
  if (out.compare(0, 7, "http://") == 0) {
    const size_t hostEnd = out.find_first_of("/?#", 7);
    const std::string authority = out.substr(7, hostEnd == std::string::npos ? std::string::npos : hostEnd - 7);
    const size_t at = authority.rfind('@');
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    if (hostPort.size() > 4 && hostPort.compare(hostPort.size() - 4, 4, ":443") == 0)
      out = "https://" + out.substr(7);
  }
  return out;
}

}  // namespace

HttpRequestRecord::HttpRequestRecord(const char* urlText, AsyncProcessCallback processCallback,
                                     AsyncRecordCallback cleanupCallback, void* user, bool append)
    : HTTP_REQ_CONTEXT(urlText, 0, processCallback, cleanupCallback, user, append) {}

HttpRequestRecord::~HttpRequestRecord() {
  if (job) job->cancelled = true;
  for (Worker& worker : State().workers)
    if (worker.record == this) worker.record = nullptr;
}

int32_t HTTP_Start(HttpRequestSpec spec, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData) {
  HttpState& state = State();
  if (state.starter == nullptr) state.starter = StartStdThread;
  const HttpBackEnd& form = Http_BackEnds().Chosen();
  if (form.transfer == nullptr) {
    // No networking: the request fails at once, after those made before it.
    auto* record = new HttpRequestRecord(spec.url.c_str(), process, cleanup, userData, true);
    record->httpStatus = 0;
    record->state = REQ_STATE_DONE;
    return record->id;
  }
  auto* record = new HttpRequestRecord(spec.url.c_str(), process, cleanup, userData, false);
  const int32_t id = record->id;
  record->savePath = spec.savePath;
  std::string why;
  if (!form.start(&why)) {
    FailAtOnce(record, "InternetOpen: " + why);
    return id;
  }
  auto job = std::make_shared<HttpJob>();
  job->transfer = form.transfer;
  job->request.url = SendableUrl(spec.url);
  job->request.verb = std::move(spec.verb);
  job->request.headers = std::move(spec.headers);
  job->request.body = std::move(spec.body);
  job->request.sendBody = spec.sendBody;
  if (!spec.savePath.empty()) {
    job->limit = HTTP_MAX_FILE_BODY;
    job->file = std::make_unique<LoadSaveReplacement>(spec.savePath.c_str());
    if (!job->file->IsOpen()) {
      FailAtOnce(record, "Cannot create the file " + spec.savePath);
      return id;
    }
  }
  record->job = std::move(job);
  if ((int32_t)state.workers.size() < HTTP_MAX_THREADS) {
    Launch(record);
  } else {
    record->state = spec.queuedState;
  }
  return id;
}

int32_t HTTP_Get(const char* url, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData) {
  HttpRequestSpec spec;
  spec.url = url ? url : "";
  return HTTP_Start(std::move(spec), process, cleanup, userData);
}

void HTTP_PollThreads() {
  HttpState& state = State();
  for (size_t i = 0; i < state.workers.size();) {
    Worker& worker = state.workers[i];
    HttpJob& job = *worker.job;
    HttpRequestRecord* record = worker.record;
    if (record != nullptr) {
      record->received = job.received.load();
      record->contentLength = job.contentLength.load();
      if (job.receiving && record->state != REQ_STATE_RECEIVING) record->state = REQ_STATE_RECEIVING;
    }
    if (!job.finished.load(std::memory_order_acquire)) {
      ++i;
      continue;
    }
    worker.thread.join();
    if (record != nullptr) Finish(record, job);
    state.workers[i] = std::move(state.workers.back());
    state.workers.pop_back();
  }
  StartQueued();
}

void HTTP_ReportErrors() { State().reportErrors = true; }

void HTTP_ResetRunState() {
  HttpState& state = State();
  for (Worker& worker : state.workers) worker.job->cancelled = true;
  for (Worker& worker : state.workers) {
    worker.thread.join();
    if (worker.record != nullptr) worker.record->job.reset();
  }
  state.workers.clear();
  state.reportErrors = false;
}

int32_t HTTP_RunningCount() { return (int32_t)State().workers.size(); }

HttpThreadStarter HTTP_SetThreadStarter(HttpThreadStarter starter) {
  HttpState& state = State();
  HttpThreadStarter previous = state.starter ? state.starter : StartStdThread;
  state.starter = starter ? starter : StartStdThread;
  return previous;
}
