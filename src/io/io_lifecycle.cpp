#include "io/io_lifecycle.h"

void Network_Shutdown() {}

