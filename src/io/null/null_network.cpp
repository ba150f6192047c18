// The null network form: no socket exists, so the per-frame pass reads and
// sends nothing.
#include "io/network_back_end.h"

const NetworkBackEnd kNullNetworkBackEnd = {[] {}};
