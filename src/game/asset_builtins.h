// The asset-name built-ins of the resource group: asset_get_index and
// asset_get_type, over every resource table that finds names.
#pragma once

// Registers them in their fixed order.
void AssetResource_RegisterFunctions();
