/*
 * Builds the folder texts for the game package and the per-user save area and keeps them for later
 * calls. Four of the setters store a setting and drop both kept texts, and the next getter
 * rebuilds its own. A pointer from a getter therefore holds only until one of those setters runs.
 * One mutex guards the settings and kept texts; the working folder is stored at once by its own
 * setter.
 */
#include "core/save_area.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/console.h"
#include "core/file_system.h"
#include "core/memory_manager.h"

char* g_WorkingDirectory = nullptr;

namespace {

std::mutex g_Lock;
std::string g_GameFolderSetting;  // as given; empty: the current folder
std::string g_ProjectName;
std::string g_DataHomeSetting;
bool g_Roaming = false;
char* g_GameDirectory = nullptr;  // kept texts, computed on first use
char* g_SavePrePend = nullptr;


// Call with g_Lock held.
void DropKept() {
  if (g_GameDirectory) MM_Free(g_GameDirectory);
  if (g_SavePrePend) MM_Free(g_SavePrePend);
  g_GameDirectory = nullptr;
  g_SavePrePend = nullptr;
}

std::string DataHome() {
  if (!g_DataHomeSetting.empty()) return g_DataHomeSetting;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative path is ignored, here and for HOME; the password database and then /tmp serve as
  // fallbacks.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty()) {
    if (struct passwd* pw = getpwuid(getuid())) h = pw->pw_dir ? pw->pw_dir : "";
  }
  if (h.empty()) h = "/tmp";
  return h + "/.local/share";
}

// The project name becomes one folder name: separators and the names "." and
// ".." cannot pass, so a package cannot aim its save area elsewhere.
std::string FolderName(const std::string& name) {
  std::string out;
  for (char c : name) out += (c == '/' || c == '\\' || c == 0) ? '_' : c;
  if (out.empty()) out = "default";
  if (out == "." || out == "..") out = "_";
  return out;
}

}  // namespace

// Takes no lock, because the getters call it while holding g_Lock, which cannot be locked twice.
// The callers here free the result with MM_Free.
char* SaveArea_MakeFolderText(const char* folder) {
  std::string f = Path_Lexical(folder);
  if (f != "/") f += "/";
  return MM_CopyText(f.c_str());
}

const char* SaveArea_GetGameDirectory() {
  std::lock_guard<std::mutex> lock(g_Lock);
  if (!g_GameDirectory) g_GameDirectory = SaveArea_MakeFolderText(g_GameFolderSetting.c_str());
  return g_GameDirectory;
}

const char* SaveArea_GetSavePrePend() {
  std::lock_guard<std::mutex> lock(g_Lock);
  if (!g_SavePrePend) {
    // With data home "/data", the local kind and project "a/b", the kept text is
    // "/data/runner/local/a_b/".
    std::string p = DataHome() + "/runner/" + (g_Roaming ? "roaming" : "local") + "/" + FolderName(g_ProjectName);
    g_SavePrePend = SaveArea_MakeFolderText(p.c_str());
    if (g_VerboseConsole) g_VerboseConsole->Output("SavePrePend = %s\n", g_SavePrePend);
  }
  return g_SavePrePend;
}

void SaveArea_SetGameDirectory(const char* folder) {
  std::lock_guard<std::mutex> lock(g_Lock);
  g_GameFolderSetting = folder ? folder : "";
  DropKept();
}

void SaveArea_SetProjectName(const char* name) {
  std::lock_guard<std::mutex> lock(g_Lock);
  g_ProjectName = name ? name : "";
  DropKept();
}

void SaveArea_SetRoaming(bool roaming) {
  std::lock_guard<std::mutex> lock(g_Lock);
  g_Roaming = roaming;
  DropKept();
}

void SaveArea_SetDataHome(const char* folder) {
  std::lock_guard<std::mutex> lock(g_Lock);
  g_DataHomeSetting = folder ? folder : "";
  DropKept();
}

// The previous text is freed here, so a saved copy of the g_WorkingDirectory pointer must not be
// used after this call.
void SaveArea_SetWorkingDirectory(const char* folder) {
  std::lock_guard<std::mutex> lock(g_Lock);
  if (g_WorkingDirectory) MM_Free(g_WorkingDirectory);
  g_WorkingDirectory = folder ? SaveArea_MakeFolderText(folder) : nullptr;
}
