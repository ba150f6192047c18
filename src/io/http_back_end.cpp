#include "io/http_back_end.h"

#include "io/http_get.h"

namespace {

const BackEndRow<HttpBackEnd> kRows[] = {
    {"null", nullptr, &kNullHttpBackEnd},
};
BackEndTable<HttpBackEnd> s_table(kRows);

}  // namespace

BackEndTable<HttpBackEnd>& Http_BackEnds() { return s_table; }

int32_t HTTP_Get(const char* url, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData) {
  return s_table.Chosen().get(url, process, cleanup, userData);
}
