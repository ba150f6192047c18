// The HTTP form over libcurl (platform/http_transfer.h).
#include "io/http_back_end.h"

// libcurl is opened at the first request, so start-up does not pay for it
// and its TLS libraries in a run that makes none; where it cannot be opened,
// each request ends in its failed event with the reason on the console.
bool CurlHttp_Probe() { return true; }

const HttpBackEnd kCurlHttpBackEnd = {HttpTransfer_Start, HttpTransfer_Run};
