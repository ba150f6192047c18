#include "data/data_run_state.h"

DataRunState g_DataRunState;

void Data_ResetRunState() { g_DataRunState = DataRunState{}; }
