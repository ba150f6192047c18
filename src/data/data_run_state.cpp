/*
 * Keeps the one settings object; a reset assigns into it, so references to it stay bound.
 */
#include "data/data_run_state.h"

#include "data/ds_tables.h"

DataRunState g_DataRunState;

void Data_ResetRunState() {
  DS_FreeAll();
  g_DataRunState = DataRunState{};
}
