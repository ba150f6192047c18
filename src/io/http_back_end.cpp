#include "io/http_back_end.h"

#include "io/http_get.h"

namespace {

const BackEndRow<HttpBackEnd> kRows[] = {
    {"null", nullptr, &kNullHttpBackEnd},
};
BackEndTable<HttpBackEnd> s_table(kRows);

}  // namespace

std::span<const BackEndRow<HttpBackEnd>> Http_BackEnds() { return s_table.Rows(); }
const char* Http_ChooseBackEnd(bool nullOnly) { return s_table.Choose(nullOnly); }

int32_t HTTP_Get(const char* url, AsyncProcessCallback process, AsyncRecordCallback cleanup, void* userData) {
  return s_table.Chosen().get(url, process, cleanup, userData);
}
