// The null HTTP form: no networking, so a request sends nothing and receives
// nothing. It finishes at once as a failed connection (HTTP status 0, no
// data), and its completion routine still runs on the next asynchronous
// pass, so the caller's event arrives and reports the failure
// (io/http_requests.cpp).
#include "io/http_back_end.h"

namespace {

bool Start(std::string*) { return true; }

}  // namespace

const HttpBackEnd kNullHttpBackEnd = {Start, nullptr};
