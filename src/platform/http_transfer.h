// One HTTP transfer over libcurl, run to its end on the calling thread (the
// HTTP requests run each on a worker thread of its own). libcurl is opened on
// first use (platform/loaded_library.h), so a run that makes no request never
// loads it and the TLS libraries it brings.
//
// Redirects are followed (at most 10), only http and https are spoken, the
// server's certificate and name are always verified, and nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HttpTransferRequest {
  std::string url;
  std::string verb = "GET";          // "GET", "POST", "HEAD" or any other token
  std::vector<std::string> headers;  // "Name: value" lines, no line breaks
  std::vector<uint8_t> body;
  bool sendBody = false;             // with sendBody the body goes out, even when empty
};

// What a transfer reports, on the thread that runs it.
struct HttpTransferCallbacks {
  void* context = nullptr;
  // Once, when the final response's headers are in (before its first body
  // bytes, or at the end for a response without a body): its status and the
  // length it announced (-1 without one), with its header lines as the
  // server sent them, each ended by CR LF, the status line first.
  void (*receiving)(void* context, int32_t status, int64_t contentLength, const std::string& headers) = nullptr;
  // A run of body bytes; false stops the transfer.
  bool (*body)(void* context, const uint8_t* bytes, size_t size) = nullptr;
  // Asked now and then (at least once a second); true stops the transfer.
  bool (*cancelled)(void* context) = nullptr;
};

struct HttpTransferResult {
  bool complete = false;  // the whole response arrived
  int32_t status = 0;     // the final response's status, 0 when none arrived
  std::string error;      // why it is not complete
};

// Opens and starts libcurl (once; main thread, before the first transfer). False with the reason
// when the library cannot be opened or started.
bool HttpTransfer_Start(std::string* why);
// Runs the transfer to its end, failure or cancellation.
HttpTransferResult HttpTransfer_Run(const HttpTransferRequest& request, const HttpTransferCallbacks& callbacks);

// The authorities a server's certificate must chain to: a PEM file used in
// place of the system's store (a test's own authority); null or "" puts the
// system's store back. Main thread, between transfers.
void HttpTransfer_SetTrustedAuthorities(const char* pemFile);
