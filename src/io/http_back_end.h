// The HTTP back end: what sends the GETs other subsystems start (http_get.h),
// as a table of forms chosen at start-up (core/back_end_table.h).
#pragma once

#include <cstdint>

#include "core/back_end_table.h"
#include "io/async_requests.h"

struct HttpBackEnd {
  // Starts the GET and answers the request's id.
  int32_t (*get)(const char* url, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData);
};

// The null form (io/null/): no networking.
extern const HttpBackEnd kNullHttpBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<HttpBackEnd>& Http_BackEnds();
