/*
 * Lists curl ahead of null, so start-up tries real networking before the form without it.
 */
#include "io/http_back_end.h"

namespace {

const BackEndRow<HttpBackEnd> kRows[] = {
    {"curl", CurlHttp_Probe, &kCurlHttpBackEnd},
    {"null", nullptr, &kNullHttpBackEnd},
};
BackEndTable<HttpBackEnd> s_table(kRows);

}  // namespace

BackEndTable<HttpBackEnd>& Http_BackEnds() { return s_table; }
