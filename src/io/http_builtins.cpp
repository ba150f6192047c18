// The http built-ins: GET, GET into a file, POST of a text and the general
// request, each answered by event 62 (ev_async) with the request's id.
#include "io/http_builtins.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "io/file_paths.h"
#include "io/http_requests.h"
#include "script/builtin_table.h"

namespace {

bool IsHttpUrl(const char* url) {
  return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

const char* UrlOf(const HTTP_REQ_CONTEXT* record) { return record->url ? record->url : ""; }

double Status(const HTTP_REQ_CONTEXT* record) { return record->received > 0 ? 0.0 : -1.0; }

// The response as text: the received bytes up to the first NUL. The
// record's block, which nothing reads after this event, becomes the text's
// storage as it is (a body of many megabytes is not copied again).
RefString* TakeText(HTTP_REQ_CONTEXT* record) {
  const int32_t received = record->received.load();
  if (record->data == nullptr || received <= 0) return RefString_Create("");
  const char* bytes = (const char*)record->data;
  const size_t length = strnlen(bytes, (size_t)received);
  if (length == (size_t)received && (record->dataCapacity <= received || bytes[received] != '\0'))
    return RefString_CreateLength(bytes, length);
  RefString* text = RefString_CreateUninitialised(0);
  text->text = (char*)record->data;
  text->length = (int32_t)length;
  text->capacityAndMark = (uint32_t)record->dataCapacity;  // within 31 bits: an int32_t
  record->data = nullptr;
  record->dataCapacity = 0;
  return text;
}

int32_t TextResult(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
  const double status = Status(record);
  // Filled as DsMap_CreateFromPairs fills an event map, with the text put
  // in place rather than copied.
  auto* map = new CDS_Map(DS_MAP_DEFAULT_BUCKETS);
  map->AddPair("id", (double)record->id, nullptr);
  map->AddPair("url", 0.0, UrlOf(record));
  RValue key = RValue_MakeUndefined();
  RValue_InitString(&key, "result");
  RValue text = RValue_MakeString(TakeText(record));
  map->Add(&key, &text);
  RValue_Release(&key);
  RValue_Release(&text);
  map->AddPair("http_status", (double)record->httpStatus, nullptr);
  map->AddPair("response_headers", (double)record->headerMap, nullptr);
  map->AddPair("status", status, nullptr);
  CDsLock lock;
  *outMap = g_DsMaps.Store(map);
  return ASYNC_EVENT_HTTP;
}

// A download into a file of the save area: "result" is its path, "status" 0
// only when the whole body of a successful response replaced the file.
int32_t FileResult(HTTP_REQ_CONTEXT* base, void*, int32_t* outMap) {
  auto* record = static_cast<HttpRequestRecord*>(base);
  *outMap = DsMap_CreateFromPairs(6, "id", (double)record->id, (const char*)nullptr, "url", 0.0, UrlOf(record),
                                  "result", 0.0, record->savePath.c_str(), "http_status",
                                  (double)record->httpStatus, (const char*)nullptr, "response_headers",
                                  (double)record->headerMap, (const char*)nullptr, "status",
                                  record->fileWritten ? 0.0 : -1.0, (const char*)nullptr);
  return ASYNC_EVENT_HTTP;
}

// The buffer a general request's response goes into; marked in use while
// the request runs, so a script cannot delete it under the request.
struct BufferTarget {
  int32_t buffer;
  bool released = false;  // no longer marked in use
};

void ReleaseBuffer(BufferTarget* target) {
  if (target->released) return;
  target->released = true;
  if (IBuffer* buffer = Buffer_Get(target->buffer); buffer != nullptr && buffer->inUseCount > 0) --buffer->inUseCount;
}

int32_t BufferResult(HTTP_REQ_CONTEXT* record, void* userData, int32_t* outMap) {
  auto* target = static_cast<BufferTarget*>(userData);
  // Released first: a buffer in use keeps its storage and could not grow.
  ReleaseBuffer(target);
  IBuffer* buffer = Buffer_Get(target->buffer);
  const int32_t received = record->data ? record->received.load() : 0;
  int32_t position = 0;
  if (buffer != nullptr) {
    if (received > 0) {
      const int32_t end = Buffer_CopyFromMemory(buffer, record->data, received, 0, received, buffer->position, true,
                                                false, false);
      if (end >= 0) position = end;
    }
    buffer->position = position;
  }
  *outMap = DsMap_CreateFromPairs(8, "id", (double)record->id, (const char*)nullptr, "url", 0.0, UrlOf(record),
                                  "result", (double)position, (const char*)nullptr, "http_status",
                                  (double)record->httpStatus, (const char*)nullptr, "response_headers",
                                  (double)record->headerMap, (const char*)nullptr, "contentLength",
                                  (double)received, (const char*)nullptr, "sizeDownloaded", (double)received,
                                  (const char*)nullptr, "status", Status(record), (const char*)nullptr);
  return ASYNC_EVENT_HTTP;
}

void ReleaseBufferTarget(HTTP_REQ_CONTEXT* record) {
  auto* target = static_cast<BufferTarget*>(record->userData);
  if (target == nullptr) return;
  ReleaseBuffer(target);
  delete target;
  record->userData = nullptr;
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// A verb is an HTTP token: visible characters other than separators.
bool IsToken(const std::string& verb) {
  if (verb.empty()) return false;
  for (char c : verb)
    if ((unsigned char)c <= 0x20 || (unsigned char)c >= 0x7F || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr)
      return false;
  return true;
}

// The header lines of a request from a map: each entry whose key and value
// are both texts, in the map's order. An entry holding a line break would
// smuggle in lines of its own and is left out; a "Content-Length" entry
// gives *contentLength (libcurl sends the length of the body itself).
std::vector<std::string> HeadersFromMap(int32_t mapId, int64_t* contentLength) {
  std::vector<std::string> lines;
  CDsLock lock;
  CDS_Map* map = DsMap_Get(mapId);
  if (map == nullptr) return lines;
  for (DsMapEntry* entry = map->FindFirst(); entry != nullptr; entry = map->After(entry)) {
    if (entry->key.Kind() != KIND_STRING || entry->value.Kind() != KIND_STRING) continue;
    const char* key = entry->key.str && entry->key.str->text ? entry->key.str->text : "";
    const char* value = entry->value.str && entry->value.str->text ? entry->value.str->text : "";
    if (std::strcmp(key, "Content-Length") == 0) {
      *contentLength = std::strtoll(value, nullptr, 10);
      continue;
    }
    if (*key == '\0' || HasLineBreak(key) || HasLineBreak(value)) continue;
    lines.push_back(std::string(key) + ": " + value);
  }
  return lines;
}

void F_HttpGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(-1);
  const char* url = Arg_Text(args, 0);
  if (!IsHttpUrl(url)) return;
  HTTP_ReportErrors();
  result = RValue_MakeReal(HTTP_Get(url, TextResult, nullptr, nullptr));
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(-1);
  const char* url = Arg_Text(args, 0);
  const char* name = Arg_Text(args, 1);
  if (!IsHttpUrl(url)) return;
  HTTP_ReportErrors();
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveSavePath(path, name ? name : "");
  HttpRequestSpec spec;
  spec.url = url;
  spec.savePath = path;
  if (path[0] != '\0') File_CreatePathDirectories(path);
  result = RValue_MakeReal(HTTP_Start(std::move(spec), FileResult, nullptr, nullptr));
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(-1);
  const char* url = Arg_Text(args, 0);
  const char* body = Arg_Text(args, 1);
  if (!IsHttpUrl(url)) return;
  HTTP_ReportErrors();
  HttpRequestSpec spec;
  spec.url = url;
  spec.verb = "POST";
  spec.headers = {"Content-Type: application/x-www-form-urlencoded"};
  if (body != nullptr) spec.body.assign(body, body + std::strlen(body));
  spec.sendBody = true;
  spec.queuedState = REQ_STATE_QUEUED_POST;
  result = RValue_MakeReal(HTTP_Start(std::move(spec), TextResult, nullptr, nullptr));
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(-1);
  const char* url = Arg_Text(args, 0);
  const char* verb = Arg_Text(args, 1);
  if (!IsHttpUrl(url)) return;
  HttpRequestSpec spec;
  spec.url = url;
  spec.verb = verb ? verb : "";
  spec.queuedState = REQ_STATE_QUEUED_REQUEST;
  if (!IsToken(spec.verb)) {
    g_DebugConsole->Output("http_request: \"%s\" is not a request method\n", spec.verb.c_str());
    return;
  }
  HTTP_ReportErrors();
  int64_t contentLength = -1;
  spec.headers = HeadersFromMap(Arg_Int32(args, 2), &contentLength);
  RValue& body = args[3];
  if (body.Kind() == KIND_STRING) {
    const char* text = Arg_Text(args, 3);
    if (text != nullptr) spec.body.assign(text, text + std::strlen(text));
    spec.sendBody = !spec.body.empty();
    result = RValue_MakeReal(HTTP_Start(std::move(spec), TextResult, nullptr, nullptr));
    return;
  }
  const int32_t bufferId = RValue_ToInt32(&body);
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer != nullptr && buffer->position > 0) {
    // The buffer's bytes: as many as the header claims, never more than
    // the buffer holds, or without a claim its text.
    const uint8_t* bytes = buffer->data;
    const int64_t size = bytes ? buffer->size : 0;
    int64_t length = 0;
    if (size > 0)
      length = contentLength >= 0 ? std::min(contentLength, size) : (int64_t)strnlen((const char*)bytes, (size_t)size);
    if (length > 0) spec.body.assign(bytes, bytes + length);
    spec.sendBody = !spec.body.empty();
    result = RValue_MakeReal(HTTP_Start(std::move(spec), TextResult, nullptr, nullptr));
    return;
  }
  if (buffer != nullptr) {
    ++buffer->inUseCount;
    result = RValue_MakeReal(HTTP_Start(std::move(spec), BufferResult, ReleaseBufferTarget, new BufferTarget{bufferId, false}));
    return;
  }
  result = RValue_MakeReal(HTTP_Start(std::move(spec), TextResult, nullptr, nullptr));
}

const BuiltinDef kHttpFunctions[] = {
    {"http_get", F_HttpGet, 1, 1},
    {"http_get_file", F_HttpGetFile, 2, 2},
    {"http_post_string", F_HttpPostString, 2, 2},
    {"http_request", F_HttpRequest, 4, 4},
};

}  // namespace

void Http_RegisterFunctions() { Builtins_Register(kHttpFunctions); }
