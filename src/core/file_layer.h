// The file layer: where a name from game code really lives, whole-file reads
// and writes, and the buffered file handle of the file built-ins.
//
// Files shipped with the game are read from the game folder; everything the
// game writes goes to the save area (core/save_area.h). Names from game code
// are resolved like this before anything else looks at them:
//  - '\\' and '/' both separate; the name is made absolute against the
//    current folder and "." and ".." are resolved lexically, so ".." can
//    never climb out of the folder the name is then found in;
//  - a folder admits a path only when the path is the folder or lies inside
//    it as a whole folder name ("/a/bc" is not inside "/a/b");
//  - inside the game folder or the save area, a part that does not exist
//    under its exact name is matched against the existing entries ignoring
//    the case of ASCII letters (packages name files as Windows saw them);
//  - a symbolic link that leads outside the admitting folder refuses the
//    name; a refused name resolves to the empty text and every open fails.
//
// Returned blocks are managed (MM_Free them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct IBuffer;

constexpr size_t LOADSAVE_PATH_MAX = 2048;  // resolved paths, terminator included

// --- Allowed paths (files and folders picked in dialogs, and folders other
// parts add) ---------------------------------------------------------------------

struct LoadSaveAllowedPath {
  LoadSaveAllowedPath* next;
  char* path;      // managed copy, in lexical form
  uint8_t folder;  // admits everything inside it
};

extern LoadSaveAllowedPath* g_OpenDialogFiles;  // consulted for reading
extern LoadSaveAllowedPath* g_SaveDialogFiles;  // consulted for writing

void LoadSave_AddAllowedPath(LoadSaveAllowedPath** list, const char* path, bool folder);
bool LoadSave_IsAllowedPath(const LoadSaveAllowedPath* list, const char* path);
bool LoadSave_IsUnderAllowedFolder(const LoadSaveAllowedPath* list, const char* path);
// Empties a list (tests and shutdown).
void LoadSave_ClearAllowedPaths(LoadSaveAllowedPath** list);

// --- Path resolution (buffer of LOADSAVE_PATH_MAX bytes; a null or refused
// name gives the empty text) -------------------------------------------------------

void LoadSave_ResolveGamePath(char* buffer, const char* name);
void LoadSave_ResolveSavePath(char* buffer, const char* name);

// --- Whole files ------------------------------------------------------------------

FILE* LoadSave_OpenFile(const char* path, const char* mode);
// Null when the file cannot be opened; an empty file gives a one-byte block.
uint8_t* LoadSave_ReadWholeFile(const char* path, size_t* outSize);
uint8_t* LoadSave_ReadGameFile(const char* name, size_t* outSize);
uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* outSize);
bool LoadSave_GameFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// Writes a whole file of the save area, creating its folders, the way
// LoadSave_ReplaceFile does. True only when the new file is in place; a file
// that could not be written (the disk full, no right to write there) is
// reported as a warning line naming the file and the system's reason, and
// the old file, if any, stays as it was.
bool LoadSave_WriteSaveFile(const char* name, const void* bytes, size_t length);
bool LoadSave_DeleteSaveFile(const char* name);
// Creates every missing folder of the folder part of a resolved path.
bool LoadSave_CreatePathFolders(const char* path);

// --- Crash-safe replacement -------------------------------------------------------
// Every file written for a game is written here: the bytes go to a new file
// beside the target (".NAME.tmp-PID-N" in the same folder), which is flushed
// to the disk and only then renamed over the target, the folder flushed
// after. A crash or a failure at any moment leaves either the old file or the
// new one, whole, never a short one; a failure removes the temporary file.
// The target's folder must exist; an existing target keeps its permissions.

class LoadSaveReplacement {
 public:
  // Creates the temporary file for the target path (IsOpen tells whether
  // that worked).
  explicit LoadSaveReplacement(const char* path);
  // Removes the temporary file unless Commit put it in place.
  ~LoadSaveReplacement();
  LoadSaveReplacement(const LoadSaveReplacement&) = delete;
  LoadSaveReplacement& operator=(const LoadSaveReplacement&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  // Appends bytes to the new file; false (and the replacement spoilt) when
  // they could not all be written.
  bool Write(const void* bytes, size_t length);
  // Flushes, closes and renames the new file over the target. False when any
  // step or an earlier write failed; the target is then as it was.
  bool Commit();
  // The system's error number of the first step that failed (0 while none
  // did, or when the target path itself was unusable: EINVAL then).
  int ErrorNumber() const { return m_error; }

 private:
  void Abandon();
  void Fail(int error);
  std::string m_target;
  std::string m_temporary;
  int m_fd = -1;
  bool m_failed = false;
  int m_error = 0;
};

// Replaces the file at a path with the bytes, as LoadSaveReplacement does.
// On failure `error`, when given, receives the system's error number.
bool LoadSave_ReplaceFile(const char* path, const void* bytes, size_t length, int* error = nullptr);

// --- Buffered handles ---------------------------------------------------------------

struct LoadSaveFile {
  IBuffer* buffer;   // the whole file; kind grow, alignment 1
  uint8_t textMode;
  char* fileName;    // managed copy, handles that write only
  uint8_t writable;  // written back to the file at close
};

// Mode letters anywhere in `mode`: 't' text, 'r' read, 'w' and '+' write,
// 'a' read and write from the end. Reading takes the save area first, then
// the game folder. Null for a missing file opened only for reading, and for a
// name the save area refuses when writing is asked.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode);
// Writes a writable handle back to its file and frees the handle. False when
// that write failed (the handle is freed all the same).
bool LoadSave_FClose(LoadSaveFile* file);
int64_t LoadSave_FTell(LoadSaveFile* file);
int64_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int32_t origin);
bool LoadSave_FEof(LoadSaveFile* file);
bool LoadSave_FEoln(LoadSaveFile* file);
// The byte at the position (0..255), advancing by one; at the end the
// position still advances and the result is -1 (low byte 0xFF).
int32_t LoadSave_FGetC(LoadSaveFile* file);
// Skips white space, converts the decimal number that follows and moves past
// both; returns the bytes moved over (white space included).
int32_t LoadSave_FReadReal(LoadSaveFile* file, double* out);
size_t LoadSave_FRead(void* bytes, size_t size, size_t count, LoadSaveFile* file);
size_t LoadSave_FWrite(const void* bytes, size_t size, size_t count, LoadSaveFile* file);
// Writes the text with every LF that does not follow a CR as CR LF.
size_t LoadSave_FPuts(LoadSaveFile* file, const char* text);

// Writes every open writable handle and every changed ini file to its file
// now. The runner calls it when the game ends and on the fatal-error path
// before the process exits. True when every write succeeded.
bool LoadSave_FlushAll();
