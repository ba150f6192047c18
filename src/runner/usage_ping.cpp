// The usage ping sends nothing: the runtime makes no network requests yet.
#include "runner/usage_ping.h"

void Run_UsagePing() {}
