#include "runner/usage_ping.h"

void Run_UsagePing() {}
