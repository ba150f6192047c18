// Steam workshop items: creating and updating items, subscribing,
// subscribed and installed items, queries, one item's details and
// downloads of shared files into the save area, with Steam's item
// notifications as event 69. The folders of installed items become
// readable through the file layer, never writable: they hold other users'
// content.
#pragma once
#include <cstdint>
#include <vector>

#include "services/steam_api_abi.h"

void Steam_UGC_Init();
void Steam_UGC_Shutdown();

// Requests with a result event; each answers its request id (-1 without
// the workshop interface).
int32_t Steam_UGCDownload(steamapi::UGCHandle_t file, const char* destination);
int32_t Steam_UGCCreateItem(uint32_t consumerApp, int32_t fileType);
int32_t Steam_UGCSubmitItemUpdate(steamapi::UGCUpdateHandle_t handle, const char* note);
int32_t Steam_UGCSubscribeItem(steamapi::PublishedFileId_t id);
int32_t Steam_UGCUnsubscribeItem(steamapi::PublishedFileId_t id);
int32_t Steam_UGCRequestItemDetails(steamapi::PublishedFileId_t id, uint32_t maxAge);
int32_t Steam_UGCSendQuery(steamapi::UGCQueryHandle_t handle);

steamapi::UGCUpdateHandle_t Steam_UGCStartItemUpdate(uint32_t consumerApp, steamapi::PublishedFileId_t id);
int32_t Steam_UGCSetItemTitle(steamapi::UGCUpdateHandle_t handle, const char* title);
int32_t Steam_UGCSetItemDescription(steamapi::UGCUpdateHandle_t handle, const char* description);
int32_t Steam_UGCSetItemVisibility(steamapi::UGCUpdateHandle_t handle, int32_t visibility);
// 0 and nothing sent when there are no tags.
int32_t Steam_UGCSetItemTags(steamapi::UGCUpdateHandle_t handle, const std::vector<const char*>& tags);
int32_t Steam_UGCSetItemContent(steamapi::UGCUpdateHandle_t handle, const char* folder);
int32_t Steam_UGCSetItemPreview(steamapi::UGCUpdateHandle_t handle, const char* file);
int32_t Steam_UGCGetItemUpdateProgress(steamapi::UGCUpdateHandle_t handle, int32_t map);

uint32_t Steam_UGCNumSubscribedItems();
int32_t Steam_UGCGetSubscribedItems(int32_t list);
int32_t Steam_UGCGetItemInstallInfo(steamapi::PublishedFileId_t id, int32_t map);
int32_t Steam_UGCGetItemUpdateInfo(steamapi::PublishedFileId_t id, int32_t map);

// Queries: the handle Steam gives (create) and Steam's answer (setters).
steamapi::UGCQueryHandle_t Steam_UGCCreateQueryUser(uint32_t account, int32_t list, int32_t match, int32_t sort,
                                                    uint32_t creator, uint32_t consumer, uint32_t page);
steamapi::UGCQueryHandle_t Steam_UGCCreateQueryAll(int32_t query, int32_t match, uint32_t creator, uint32_t consumer,
                                                   uint32_t page);

// Adds the item's folder to the folders the file layer reads (once).
void Steam_UGCAllowItemFolder(steamapi::PublishedFileId_t id);
// Fills a map with the fields of one item's details.
void Steam_UGCDetailsToMap(int32_t map, const steamapi::SteamUGCDetails_t& details);
