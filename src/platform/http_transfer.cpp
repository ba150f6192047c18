/*
 * Carries out blocking HTTP transfers with a libcurl that is bound at run time through a table of
 * function pointers. HttpTransfer_Run sets up one easy handle, and libcurl then calls back on the
 * same thread: OnHeader gathers the header lines, OnBody passes on the body and OnProgress asks
 * about cancellation. All three work on one Transfer on Run's stack, whose Announce makes sure the
 * caller hears of the response once, before its body. The table and the authorities file are
 * shared by the whole process, while handle, headers and result belong to a single run.
 */
#include "platform/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

#include "platform/loaded_library.h"

// The one list of the libcurl functions in use: it makes both the pointers in CurlLibrary and
// their lookups, so a function added here is declared and bound together.
#define RUNNER_CURL_FUNCTIONS(X) \
  X(global_init)                 \
  X(easy_init)                   \
  X(easy_setopt)                 \
  X(easy_perform)                \
  X(easy_getinfo)                \
  X(easy_cleanup)                \
  X(easy_strerror)               \
  X(slist_append)                \
  X(slist_free_all)

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";
constexpr const char* kUserAgent = "runner HTTP";
constexpr long kMaxRedirects = 10;
constexpr long kConnectSeconds = 30;
// A transfer that moves less than a byte a second for a minute has stalled.
constexpr long kStallSeconds = 60;
// The receive buffer: large bodies come in fewer reads and callbacks.
constexpr long kReceiveBufferBytes = 100 * 1024;

struct CurlLibrary {
// decltype takes the types from curl.h without using the functions themselves, so the program
// needs no link to libcurl.
#define RUNNER_CURL_POINTER(name) decltype(&curl_##name) name;
  RUNNER_CURL_FUNCTIONS(RUNNER_CURL_POINTER)
#undef RUNNER_CURL_POINTER
};

CurlLibrary s_Library;
std::string s_Authorities;  // PEM file of trusted authorities; "" the system's

const CurlLibrary* OpenLibrary(std::string* why) {
  void* handle = LoadedLibrary_TryOpen(kLibraryName, why);
  if (handle == nullptr) return nullptr;
// LoadedLibrary_Bind closes the library when a name is missing, so the early return leaves no
// handle open.
#define RUNNER_CURL_LOOKUP(name)                                                              \
  if (!LoadedLibrary_Bind(handle, kLibraryName, "curl_" #name, &s_Library.name)) {            \
    *why = std::string(kLibraryName) + " has no curl_" #name;                                 \
    return nullptr;                                                                           \
  }
  RUNNER_CURL_FUNCTIONS(RUNNER_CURL_LOOKUP)
#undef RUNNER_CURL_LOOKUP
  return &s_Library;
}

// The library, opened and started once.
const CurlLibrary* Library(std::string* why) {
  static std::once_flag once;
  static const CurlLibrary* library = nullptr;
  static std::string failure;
  // Threads that arrive during the first opening wait for it. A failure is final: its text is kept
  // and given to later callers, with no second try.
  std::call_once(once, [] {
    const CurlLibrary* opened = OpenLibrary(&failure);
    if (opened == nullptr) return;
    if (opened->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      failure = "curl_global_init failed";
      return;
    }
    // Set only after curl_global_init succeeded, so a library that is bound but not started is
    // never handed out.
    library = opened;
  });
  if (library == nullptr && why != nullptr) *why = failure;
  return library;
}

// The state of one running transfer, shared with libcurl's callbacks.
struct Transfer {
  Transfer(const CurlLibrary* library, CURL* handle, const HttpTransferCallbacks* reports)
      : lib(library), easy(handle), callbacks(reports) {}
  const CurlLibrary* lib;
  CURL* easy;
  const HttpTransferCallbacks* callbacks;
  std::string headers;  // the latest response's header lines
  bool announced = false;
  bool stoppedByBody = false;

  void Announce() {
    if (announced) return;
    announced = true;
    long status = 0;
    curl_off_t length = -1;
    lib->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    lib->easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (callbacks->receiving) callbacks->receiving(callbacks->context, (int32_t)status, (int64_t)length, headers);
  }
};

// Compares whole names without regard to case. For "Location: /x" and "location" the colon sits at
// index 8 and the letters match; "Location-Hint: x" has a '-' there and is passed over.
bool HasHeader(const std::string& lines, std::string_view name) {
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string_view line(lines.data() + start, end - start);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(),
                   [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
      return true;
    start = end + 1;
  }
  return false;
}

// Whether the response whose headers just ended is the one the transfer
// delivers: not an interim answer ("100 Continue") and not a redirect that
// is followed.
bool IsFinalResponse(Transfer* transfer) {
  // A 100 or a 302 with a Location line is not final; a 302 without one, a 304 and a 404 are.
  long status = 0;
  transfer->lib->easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return false;
  return !(status >= 300 && status < 400 && status != 304 && HasHeader(transfer->headers, "location"));
}

size_t OnHeader(char* text, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Each response (a redirect, an interim "100 Continue") starts with its
  // status line; only the last one's lines are kept.
  if (bytes >= 5 && std::string_view(text, 5) == "HTTP/") transfer->headers.clear();
  transfer->headers.append(text, bytes);
  // The blank line ends a response's header lines: once the final response's
  // status and headers are in, its body is being received, whether or not a
  // body byte has come yet.
  const std::string_view line(text, bytes);
  if ((line == "\r\n" || line == "\n") && IsFinalResponse(transfer)) transfer->Announce();
  return bytes;
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Does nothing if the blank line already announced the response; either way the caller has the
  // status before any body bytes.
  transfer->Announce();
  if (transfer->callbacks->body &&
      !transfer->callbacks->body(transfer->callbacks->context, reinterpret_cast<const uint8_t*>(bytes), n)) {
    transfer->stoppedByBody = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const HttpTransferCallbacks* callbacks = transfer->callbacks;
  // A value other than 0 makes libcurl abort, and easy_perform then returns an error, so the
  // result stays incomplete.
  return callbacks->cancelled && callbacks->cancelled(callbacks->context) ? 1 : 0;
}

}  // namespace

bool HttpTransfer_Start(std::string* why) { return Library(why) != nullptr; }

void HttpTransfer_SetTrustedAuthorities(const char* pemFile) { s_Authorities = pemFile ? pemFile : ""; }

HttpTransferResult HttpTransfer_Run(const HttpTransferRequest& request, const HttpTransferCallbacks& callbacks) {
  HttpTransferResult result;
  const CurlLibrary* lib = Library(&result.error);
  if (lib == nullptr) return result;
  CURL* easy = lib->easy_init();
  if (easy == nullptr) {
    result.error = "curl_easy_init failed";
    return result;
  }
  Transfer transfer{lib, easy, &callbacks};
  char errorText[CURL_ERROR_SIZE] = {0};
  const std::string authorities = s_Authorities;

  // easy_setopt takes variable arguments, which are not converted to what an option expects, so
  // numbers must already be passed as long (1L) or curl_off_t.
  lib->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  lib->easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  // Keeps libcurl from using signals for its timeouts, which do not mix with transfers on worker
  // threads.
  lib->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  lib->easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  lib->easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  lib->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!authorities.empty()) {
    lib->easy_setopt(easy, CURLOPT_CAINFO, authorities.c_str());
    // Turns off the directory of authorities too; otherwise the system's could still vouch for a
    // server beside the given file.
    lib->easy_setopt(easy, CURLOPT_CAPATH, (const char*)nullptr);
  }
  lib->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  lib->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  lib->easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  lib->easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  lib->easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  lib->easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  lib->easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  lib->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  lib->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  lib->easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

  // Other verbs borrow one of libcurl's built-in forms: "PUT" with a body is set up as a POST and
  // renamed, "DELETE" without one as the default GET and renamed. "POST" keeps its own name.
  const std::string& verb = request.verb;
  if (verb == "GET" && !request.sendBody) {
    lib->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD" && !request.sendBody) {
    lib->easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (request.sendBody || verb == "POST") {
      lib->easy_setopt(easy, CURLOPT_POST, 1L);
      lib->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)request.body.size());
      // libcurl does not copy the body, so request must live through easy_perform. A null pointer
      // would make it ask a read callback for the data, hence the empty text for an empty body.
      lib->easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.empty() ? "" : (const char*)request.body.data());
    }
    if (verb != "POST") lib->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }

  // No "Expect: 100-continue" pause before a body: the server is asked
  // nothing it may not answer.
  curl_slist* headers = lib->slist_append(nullptr, "Expect:");
  for (const std::string& line : request.headers) {
    if (headers == nullptr) break;
    headers = lib->slist_append(headers, line.c_str());
  }
  if (headers == nullptr) {
    lib->easy_cleanup(easy);
    result.error = "out of memory for the request headers";
    return result;
  }
  lib->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  const CURLcode code = lib->easy_perform(easy);
  long status = 0;
  // Read on failure as well: a response cut off in its body still reports its status.
  lib->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  result.status = (int32_t)status;
  if (code == CURLE_OK) {
    transfer.Announce();
    result.complete = true;
  } else {
    result.error = std::string(lib->easy_strerror(code));
    if (errorText[0] != '\0') result.error += std::string(": ") + errorText;
  }
  // The handle refers to the header list without copying it, so the list is freed after the
  // handle.
  lib->easy_cleanup(easy);
  lib->slist_free_all(headers);
  return result;
}
