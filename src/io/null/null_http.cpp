// The null HTTP form: no networking, so a GET sends nothing and receives
// nothing. The request finishes at once as a failed connection (HTTP status
// 0, no data), and its completion routine still runs on the next
// asynchronous pass, so the caller's event arrives and reports the failure.
#include "io/http_back_end.h"

namespace {

int32_t Get(const char* url, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData) {
  auto* record = new HTTP_REQ_CONTEXT(url, 0, process, cleanup, userData, true);
  record->httpStatus = 0;
  record->received = 0;
  record->state = REQ_STATE_DONE;
  return record->id;
}

}  // namespace

const HttpBackEnd kNullHttpBackEnd = {Get};
