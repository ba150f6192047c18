// The tolerance of the data structures' value comparison.
#include <cmath>

#include "data/ds_records.h"

double g_DsPrecision = 1e-8;

void DS_SetPrecision(double precision) { g_DsPrecision = std::fabs(precision); }
