// The tolerance of the data structures' value comparison.
#include <cmath>

#include "data/ds_records.h"

void DS_SetPrecision(double precision) { g_DsPrecision = std::fabs(precision); }
