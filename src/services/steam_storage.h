// Steam Cloud files, publishing a cloud file as a workshop item, and Steam
// screenshots. Local files (a cloud write's source, a screenshot) are looked
// for in the save area first, then among the game's files. Results of
// shares and publishes are only logged.
#pragma once
#include <cstdint>
#include <string>

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();

int32_t Steam_IsCloudEnabledForApp();
int32_t Steam_IsCloudEnabledForAccount();
int32_t Steam_FilePersisted(const char* name);
int32_t Steam_GetQuotaTotal();
int32_t Steam_GetQuotaFree();
// Writes size bytes of data; a size beyond the data given (available) is
// cut to it.
int32_t Steam_FileWrite(const char* name, const void* data, int32_t size, int32_t available);
int32_t Steam_FileWriteFile(const char* name, const char* localName);
// The file's content up to its first 0 byte; empty when unreadable.
std::string Steam_FileRead(const char* name);
int32_t Steam_FileDelete(const char* name);
int32_t Steam_FileExists(const char* name);
int32_t Steam_FileSize(const char* name);
int32_t Steam_FileShare(const char* name);
int32_t Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);
// 1 once after each request of the user to take a screenshot, else 0.
int32_t Steam_IsScreenshotRequested();
// Steam's handle (unsigned) of the added screenshot; -1 for a file found
// nowhere.
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height);
