/*
 * Ends networking by passing every slot id, in ascending order, to Socket_Destroy.
 */
#include "io/io_lifecycle.h"

#include "io/network_table.h"

void Network_Shutdown() {
  // Ids are passed without checking whether the slot is in use.
  for (int32_t id = 0; id < kNetSlotCount; id++) Socket_Destroy(id);
}
