#include "io/io_lifecycle.h"

void Network_Shutdown() {}

void FileSlots_Free() {}
