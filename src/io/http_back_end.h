// The HTTP back end: what carries out the transfers of the HTTP requests
// (io/http_requests.h), as a table of forms chosen at start-up
// (core/back_end_table.h).
#pragma once

#include <string>

#include "core/back_end_table.h"
#include "platform/http_transfer.h"

struct HttpBackEnd {
  // Readies the form before its first request (main thread); false with the
  // reason when it cannot run.
  bool (*start)(std::string* why);
  // Runs one transfer to its end on a worker thread. Null for the form
  // without networking: its requests end at once as failed connections.
  HttpTransferResult (*transfer)(const HttpTransferRequest& request, const HttpTransferCallbacks& callbacks);
};

// The form over libcurl (io/curl/).
extern const HttpBackEnd kCurlHttpBackEnd;
bool CurlHttp_Probe();
// The null form (io/null/): no networking.
extern const HttpBackEnd kNullHttpBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<HttpBackEnd>& Http_BackEnds();
