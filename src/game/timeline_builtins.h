// The timeline built-in family (part of the resource group).
#pragma once

// Registers the timeline built-ins in their fixed order.
void Timeline_RegisterFunctions();
