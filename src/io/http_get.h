// Downloads that other subsystems start (images added from a URL): a GET
// becomes a request of the asynchronous list, and when it has finished the
// asynchronous pass calls the completion routine on the main thread with the
// request (its URL, HTTP status, received bytes in `data` and their count in
// `received`, 0 or less when nothing arrived), the user record and an out map
// id; the routine builds the map and answers the event number to raise with
// it. The clean-up routine runs when the request is discarded and frees the
// user record.
#pragma once
#include <cstdint>

#include "io/async_requests.h"

// Starts the GET and answers the request's id.
int32_t HTTP_Get(const char* url, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData);
