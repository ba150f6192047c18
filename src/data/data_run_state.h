// The settings game code changes in the data subsystem, as a run starts with
// them: the data structures' comparison tolerance, the release-mode checks
// and the time zone of the date built-ins.
#pragma once
#include <cstdint>

struct DataRunState {
  // The tolerance with which the data structures compare numbers.
  double dsPrecision = 1e-8;
  // 1 unless release mode is on; the minimum and maximum warn about mixed
  // kinds by it, and the release-mode switch rebinds ds_grid_set/ds_grid_get.
  uint8_t checksEnabled = 1;
  // 1: the date built-ins work in local time; 0: UTC.
  uint8_t dateUseLocalTime = 1;
};
extern DataRunState g_DataRunState;

inline double& g_DsPrecision = g_DataRunState.dsPrecision;
inline uint8_t& g_ChecksEnabled = g_DataRunState.checksEnabled;
inline uint8_t& g_DateUseLocalTime = g_DataRunState.dateUseLocalTime;

// Puts the settings back as a fresh run has them and frees every data
// structure the run made (Runner_ResetRunState).
void Data_ResetRunState();
