// The file built-ins. Every name a script gives goes through the file layer:
// reading looks in the save area first, then among the game's own files;
// writing goes to the save area only.
#include "io/file_builtins.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/ini_file.h"
#include "data/text_support.h"
#include "core/memory_manager.h"
#include "io/async_requests.h"
#include "core/buffer.h"
#include "io/file_paths.h"
#include "io/http_builtins.h"
#include "io/json_builtins.h"
#include "io/safe_unzip.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"

namespace {

// FreeSlot never hands out slot 0, so scripts get handles 1 to 31 for binary files and,
// separately, 1 to 31 for text files.
constexpr int32_t kSlots = 32;

// Overwrites the result without releasing it, so the result must not hold a text at that point.
// SetText does release, and may therefore follow a SetReal.
void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }
void SetText(RValue& result, const char* text) {
  RValue_Release(&result);
  RValue_SetString(&result, text ? text : "");
}
void SetText(RValue& result, const std::string& text) { SetText(result, text.c_str()); }

// The format must hold exactly one %s, as the text is its only argument.
void Log(const char* format, const char* text) {
  if (g_DebugConsole) g_DebugConsole->Output(format, text ? text : "");
}

// A null name counts as absent here and in InGame, so callers can pass what KvGS gave without a
// test of their own.
bool InSave(const char* name) { return name && LoadSave_SaveFileExists(name); }
bool InGame(const char* name) { return name && LoadSave_GameFileExists(name); }

// The path a name is read from: the save area when it is there, else the
// game folder when it is there, else empty.
std::string ReadPath(const char* name) {
  char path[LOADSAVE_PATH_MAX];
  // Neither branch below runs for a name found nowhere, so the empty text must be in place
  // beforehand.
  path[0] = 0;
  if (InSave(name)) LoadSave_ResolveSavePath(path, name);
  else if (InGame(name)) LoadSave_ResolveGamePath(path, name);
  return path;
}

// An empty result means the save area refused the name. Callers that go on to use the path on disk
// test for that first.
std::string SavePath(const char* name) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveSavePath(path, name);
  return path;
}

// Makes the folders of the save-area file a name is written to; false when
// the save area refuses the name (said once, as it was refused).
bool PrepareWrite(const char* name) {
  const std::string path = SavePath(name);
  if (path.empty()) return false;
  File_CreatePathDirectories(path.c_str());
  return true;
}

std::string GamePath(const char* name) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveGamePath(path, name);
  return path;
}

// ---- Binary files ----

struct BinarySlot {
  // Kept so that F_FileBinRewrite can open the same file again. It is the slot's own copy, made by
  // VM_DuplicateString and freed in ReleaseHandle.
  char* name = nullptr;
  int32_t mode = 0;  // 0 read, 1 write, 2 read and write
  LoadSaveFile* handle = nullptr;
  // Decides whether the slot is taken. It stays true when a rewrite fails to reopen the file, so a
  // slot can be in use with a null handle.
  bool inUse = false;
};

// The state, not the handle, tells whether a slot is taken. Slot 0 lends only its state to the
// legacy file, whose streams are separate fields of FileRunState.
struct TextSlot {
  char* name = nullptr;
  LoadSaveFile* handle = nullptr;
  int32_t state = 0;  // 0 closed, 1 reading, 2 writing
};

// What a run's file built-ins hold: the open files, the file search and the
// open ini file. FileSlots_Free closes and frees them.
struct FileRunState {
  BinarySlot binary[kSlots];
  TextSlot text[kSlots];
  // Slot 0 of the text files is the legacy file: read as a plain stream on a
  // name checked by the file layer, never a raw path; written through a
  // handle of the file layer, which puts the file in place at close.
  FILE* legacyFile = nullptr;
  // At most one of the two legacy streams is open, because OpenLegacy closes both before it opens
  // either.
  LoadSaveFile* legacyOut = nullptr;
  // The names the search found, the next one to hand out, and whether a
  // search is open.
  std::vector<std::string> found;
  size_t foundCursor = 0;
  bool searching = false;
  // Owned here: made by ini_open or ini_open_from_string, rendered and deleted by CloseIni. Null
  // means that no ini file is open.
  IniFile* ini = nullptr;
} s_FileState;

// These references are bound once to the fields of s_FileState. FileSlots_Free assigns a fresh
// state into the same object, so they stay valid and show the reset values.
BinarySlot (&s_Binary)[kSlots] = s_FileState.binary;
TextSlot (&s_Text)[kSlots] = s_FileState.text;
FILE*& s_LegacyFile = s_FileState.legacyFile;
LoadSaveFile*& s_LegacyOut = s_FileState.legacyOut;
std::vector<std::string>& s_Found = s_FileState.found;
size_t& s_FoundCursor = s_FileState.foundCursor;
bool& s_Searching = s_FileState.searching;
IniFile*& s_Ini = s_FileState.ini;

// Gives the lowest free number from 1 up, so numbers are used again after a close: with 1 and 3
// taken the answer is 2. With 1 to 31 taken it shows the message and gives -1. The slot is not
// marked here; the caller fills it once the file is open.
int32_t FreeSlot(bool (*used)(int32_t)) {
  for (int32_t i = 1; i < kSlots; ++i)
    if (!used(i)) return i;
  Error_ShowRuntime("Cannot open another file (maximum exceeded).", false);
  return -1;
}

// Closes a handle (written back when writable) and frees its slot's name.
void ReleaseHandle(LoadSaveFile** handle, char** name) {
  // Both pointers are cleared after use, so closing a slot a second time cannot close the same
  // handle twice. FileSlots_Free relies on this when it goes through all slots, open or not.
  if (*handle) LoadSave_FClose(*handle);
  *handle = nullptr;
  MM_Free(*name);
  *name = nullptr;
}

void CloseBinary(int32_t slot) {
  ReleaseHandle(&s_Binary[slot].handle, &s_Binary[slot].name);
  s_Binary[slot].inUse = false;
}

// The open binary slot of argument 0, or null after the message.
BinarySlot* ArgBinary(RValue* args, const char* message) {
  int32_t h = KvGI32(args, 0);
  // The range is tested before the array is read, so -1 or 32 never becomes an index. The handle
  // is tested besides inUse because a failed rewrite leaves a slot in use without one.
  if (h < 1 || h >= kSlots || !s_Binary[h].inUse || !s_Binary[h].handle) {
    Error_ShowRuntime(message, false);
    return nullptr;
  }
  return &s_Binary[h];
}

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Set first, so that each early return below (no free slot, null name, failed open) leaves -1 as
  // the script's answer.
  SetReal(result, -1);
  const char* name = KvGS(args, 0);
  int32_t mode = KvGI32(args, 1);
  int32_t slot = FreeSlot([](int32_t i) { return s_Binary[i].inUse; });
  if (slot < 0 || !name) return;
  if (s_Binary[slot].handle) CloseBinary(slot);
  // Every write mode writes into the save area (a file of the game's own is
  // never changed); mode 2 reads the current contents and writes them back.
  const char* letters = mode == 0 ? "rb" : mode == 1 ? "wb" : "r+b";
  // Reading makes no folders. For the write modes a refused name leaves this false, and neither of
  // the two opens below is tried.
  const bool allowed = mode == 0 || PrepareWrite(name);
  LoadSaveFile* handle = allowed ? LoadSave_FOpen(name, letters) : nullptr;
  // A file must exist for r+b, so mode 2 falls back to creating an empty one. Mode 1 needs no
  // second try, as wb creates the file itself.
  if (!handle && allowed && mode >= 2) handle = LoadSave_FOpen(name, "w+b");  // nothing to read yet
  if (!handle) {
    Log("Error opening binary file %s\n", name);
    return;
  }
  // The stored mode follows the letters chosen above: a mode such as 5 was opened with r+b and is
  // kept as 2, so later tests only meet 0, 1 or 2.
  s_Binary[slot] = {VM_DuplicateString(name), mode == 0 || mode == 1 ? mode : 2, handle, true};
  SetReal(result, slot);
}

void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int, RValue* args) {
  BinarySlot* s = ArgBinary(args, "Trying to rewrite unopened file.");
  if (!s) return;
  // The old handle goes first. A writable handle writes its contents back when closed, which after
  // the reopening would undo the emptying.
  LoadSave_FClose(s->handle);
  s->handle = LoadSave_FOpen(s->name, "wb+");
  if (s->handle) LoadSave_FSeek(s->handle, 0, 0);
  // The slot now counts as write-only, whatever it was opened as: F_FileBinReadByte refuses mode 1
  // and F_FileBinWriteByte accepts it.
  s->mode = 1;
}

void F_FileBinClose(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t h = KvGI32(args, 0);
  // Does not go through ArgBinary, which also demands a handle: a slot left without one by a
  // failed rewrite must still be closable, or its number would stay taken.
  if (h < 1 || h >= kSlots || !s_Binary[h].inUse) {
    Error_ShowRuntime("Trying to close unopened file.", false);
    return;
  }
  CloseBinary(h);
}

void F_FileBinSeek(RValue&, CInstance*, CInstance*, int, RValue* args) {
  BinarySlot* s = ArgBinary(args, "File is not opened.");
  // Origin 0 counts from the start of the file, as in fseek; 1 counts from the current position
  // and 2 from the end.
  if (s) LoadSave_FSeek(s->handle, KvGI32(args, 1), 0);
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  BinarySlot* s = ArgBinary(args, "File is not opened.");
  if (!s) return;
  // The size is the position reached by seeking to the end. The old position is put back
  // afterwards, so asking for the size does not disturb reading: at byte 10 of a 100-byte file the
  // result is 100 and the next read still starts at 10.
  int64_t at = LoadSave_FTell(s->handle);
  SetReal(result, (double)LoadSave_FSeek(s->handle, 0, 2));
  LoadSave_FSeek(s->handle, at, 0);
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  BinarySlot* s = ArgBinary(args, "File is not opened.");
  if (s) SetReal(result, (double)LoadSave_FTell(s->handle));
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  BinarySlot* s = ArgBinary(args, "File is not opened.");
  if (!s) return;
  uint8_t byte = 0;
  // Write-only slots and reads at the end of the file take the same path: the message is shown and
  // the result stays as it was handed in.
  if (s->mode == 1 || LoadSave_FRead(&byte, 1, 1, s->handle) != 1) {
    Error_ShowRuntime("Error reading byte.", false);
    return;
  }
  SetReal(result, byte);
}

void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int, RValue* args) {
  BinarySlot* s = ArgBinary(args, "File is not opened.");
  // A slot opened for reading ignores the write without a message.
  if (!s || s->mode == 0) return;
  // Only the low eight bits are written: 256 gives 0, 257 gives 1 and -1 gives 255.
  uint8_t byte = (uint8_t)KvGI32(args, 1);
  LoadSave_FWrite(&byte, 1, 1, s->handle);
}

// ---- Text files ----


void CloseText(int32_t slot) {
  ReleaseHandle(&s_Text[slot].handle, &s_Text[slot].name);
  // State 0 is what makes the slot free again, since NewTextSlot and ArgText go by the state.
  s_Text[slot].state = 0;
}

int32_t NewTextSlot() {
  int32_t slot = FreeSlot([](int32_t i) { return s_Text[i].state != 0; });
  if (slot >= 0 && s_Text[slot].handle) CloseText(slot);
  return slot;
}

// Readers ask for state 1 and writers for state 2. A file opened the other way is refused with the
// same message as one that is not open, so the functions behind it need no further test of the
// direction.
LoadSaveFile* ArgText(RValue* args, int32_t state, const char* message) {
  int32_t h = KvGI32(args, 0);
  if (h < 1 || h >= kSlots || s_Text[h].state != state || !s_Text[h].handle) {
    Error_ShowRuntime(message, false);
    return nullptr;
  }
  return s_Text[h].handle;
}

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  int32_t slot = NewTextSlot();
  if (slot < 0) return;
  // The kind is tested before the text is fetched, so a number is reported instead of being used
  // as file contents.
  if (args[0].Kind() != KIND_STRING) {
    if (g_DebugConsole) g_DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
    return;
  }
  const char* text = KvGS(args, 0);
  int32_t length = text ? (int32_t)std::strlen(text) : 0;
  // No file is opened: the handle is built by hand over a buffer holding a copy of the text, and
  // the text readers then use it like any other. The memory comes cleared, so fields not set here
  // are zero.
  LoadSaveFile* f = (LoadSaveFile*)MM_AllocClear(sizeof(LoadSaveFile));
  f->buffer = new Buffer_Standard(length, BUFFER_GROW, 1);
  // Skipped for an empty text, where the pointer may be null. The closing zero byte is not copied,
  // so the contents are exactly the characters of the text.
  if (length) std::memcpy(f->buffer->GetData(), text, (size_t)length);
  f->textMode = 1;
  // The name is only a label, as nothing on disk belongs to this slot. State 1 limits it to the
  // reading functions.
  s_Text[slot] = {VM_DuplicateString("FileFromString"), f, 1};
  SetReal(result, slot);
}

// The common path of the read, write and append functions. The slot is only marked as taken in the
// last step, so a null name, a refused name or a failed open uses up no number and leaves -1.
void OpenText(RValue& result, const char* name, const char* letters, int32_t state) {
  SetReal(result, -1);
  int32_t slot = NewTextSlot();
  if (slot < 0) return;
  if (!name) return;
  // Folders are made only for state 2; a refused name then skips the open.
  LoadSaveFile* f = state != 2 || PrepareWrite(name) ? LoadSave_FOpen(name, letters) : nullptr;
  if (!f) {
    Log("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  s_Text[slot] = {VM_DuplicateString(name), f, state};
  SetReal(result, slot);
}

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  OpenText(result, KvGS(args, 0), "rt", 1);
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  OpenText(result, KvGS(args, 0), "wt", 2);
}

void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Appending to a file of the game's own starts from a copy of it in the
  // save area: the file layer reads it from there and writes the save area.
  OpenText(result, KvGS(args, 0), "at", 2);
}

void F_FileTextClose(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t h = KvGI32(args, 0);
  if (h < 1 || h >= kSlots) {
    Error_ShowRuntime("Trying to close text file that has not been opened.", false);
    return;
  }
  // Any number from 1 to 31 is accepted, open or not, so closing a text file twice gives no
  // message.
  CloseText(h);
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  LoadSaveFile* f = ArgText(args, 1, "File is not opened for reading.");
  if (f) SetReal(result, LoadSave_FEof(f) ? 1 : 0);
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  LoadSaveFile* f = ArgText(args, 1, "File is not opened for reading.");
  if (f) SetReal(result, LoadSave_FEoln(f) ? 1 : 0);
}

void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  LoadSaveFile* f = ArgText(args, 1, "File is not opened for reading.");
  if (!f) return;
  // Reads up to the line end but not past it. From "ab\ncd" the first call gives "ab", and another
  // call straight after gives an empty text; only after file_text_readln has taken the line feed
  // does the next call give "cd".
  std::string text;
  while (true) {
    int32_t c = LoadSave_FGetC(f);
    uint8_t byte = (uint8_t)c;
    if (byte == '\r' || byte == '\n') {
      LoadSave_FSeek(f, -1, 1);  // the line end stays for file_text_readln
      break;
    }
    // An end mark of -1 becomes 255 when cut to a byte, and is kept out of the text this way.
    // UTF-8 text never contains that byte.
    if (byte != 255) text.push_back((char)byte);
    // Tested after the byte is stored, so the last character of a file without a closing line end
    // is not lost.
    if (LoadSave_FEof(f)) break;
  }
  SetText(result, text);
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  LoadSaveFile* f = ArgText(args, 1, "File is not opened for reading.");
  if (!f) return;
  // The start value is the answer when LoadSave_FReadReal stores nothing.
  double d = 0;
  LoadSave_FReadReal(f, &d);
  SetReal(result, d);
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  LoadSaveFile* f = ArgText(args, 1, "File is not opened for reading.");
  if (!f) return;
  // Takes the rest of the line together with its line end, carriage return included: once "ab" has
  // been read from "ab\r\ncd", this gives "\r\n" and the next read starts at "cd".
  std::string text;
  while (true) {
    uint8_t byte = (uint8_t)LoadSave_FGetC(f);
    text.push_back((char)byte);
    if (byte == '\n' || LoadSave_FEof(f)) break;
  }
  SetText(result, text);
}

void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int, RValue* args) {
  LoadSaveFile* f = ArgText(args, 2, "File not opened for writing.");
  const char* text = f ? KvGS(args, 1) : nullptr;
  if (text) LoadSave_FPuts(f, text);
}

void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args) {
  LoadSaveFile* f = ArgText(args, 2, "File not opened for writing.");
  if (!f) return;
  char text[64];
  // Six significant digits and a space, which keeps numbers written one after another apart:
  // 3.14159265 becomes "3.14159 " and 1234567 becomes "1.23457e+06 ".
  std::snprintf(text, sizeof(text), "%g ", KvGR(args, 1));
  LoadSave_FPuts(f, text);
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int, RValue* args) {
  LoadSaveFile* f = ArgText(args, 2, "File not opened for writing.");
  if (f) LoadSave_FPuts(f, "\n");
}

// ---- The legacy file ----

void CloseLegacy() {
  if (s_LegacyFile) std::fclose(s_LegacyFile);
  s_LegacyFile = nullptr;
  if (s_LegacyOut) LoadSave_FClose(s_LegacyOut);
  s_LegacyOut = nullptr;
  // Slot 0 has no handle or name of its own, so the state is all there is to reset.
  s_Text[0].state = 0;
}

void OpenLegacy(const char* name, const char* letters, int32_t state, const char* nullMessage) {
  // A null name returns before anything is closed, so the legacy file open until then stays open.
  // Only the writing functions pass a message for this case; reading stays silent.
  if (!name) {
    if (nullMessage) Error_ShowRuntime(nullMessage, false);
    return;
  }
  // Closed before the path is looked up: a file that was just written is then in place and can be
  // found for reading. When the new open fails, no legacy file is open at all.
  CloseLegacy();
  std::string path = state == 1 ? ReadPath(name) : SavePath(name);
  if (path.empty()) return;
  if (state == 1 && !Support_FileExists(path.c_str())) return;
  if (state == 2) {
    File_CreatePathDirectories(path.c_str());
    // Appending adds to what the save area holds, never to the game's own copy.
    bool append = std::strchr(letters, 'a') && Support_FileExists(path.c_str());
    // Of the letters passed in, only the 'a' matters here. When the save area has no such file
    // yet, appending turns into plain writing, because an append open in the file layer would
    // start from a copy of the game's own file.
    s_LegacyOut = LoadSave_FOpen(name, append ? "ab" : "wb");
    if (s_LegacyOut) s_Text[0].state = state;
    return;
  }
  s_LegacyFile = LoadSave_OpenFile(path.c_str(), letters);
  if (s_LegacyFile) s_Text[0].state = state;
}

void LegacyWrite(const char* text) {
  // Uses s_LegacyOut untested, so callers must have passed LegacyReady(2) first. Null and empty
  // texts write nothing.
  if (text && *text) LoadSave_FWrite(text, 1, std::strlen(text), s_LegacyOut);
}

void F_FileOpenRead(RValue&, CInstance*, CInstance*, int, RValue* args) { OpenLegacy(KvGS(args, 0), "rt", 1, nullptr); }
void F_FileOpenWrite(RValue&, CInstance*, CInstance*, int, RValue* args) {
  OpenLegacy(KvGS(args, 0), "w+", 2, "Error opening file for writing.");
}
void F_FileOpenAppend(RValue&, CInstance*, CInstance*, int, RValue* args) {
  OpenLegacy(KvGS(args, 0), "a+", 2, "Error opening file for appending.");
}
void F_FileClose(RValue&, CInstance*, CInstance*, int, RValue*) { CloseLegacy(); }

bool LegacyReady(int32_t state, const char* message) {
  // Tests the state and also the stream that belongs to it, since reading and writing use
  // different ones. The legacy readers and writers call this before they touch a stream.
  if (s_Text[0].state == state && (state == 2 ? s_LegacyOut != nullptr : s_LegacyFile != nullptr)) return true;
  Error_ShowRuntime(message, false);
  return false;
}

void F_FileEof(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // feof turns true only after a read has run into the end, not when the last character has been
  // taken.
  if (LegacyReady(1, "File is not opened for reading.")) SetReal(result, std::feof(s_LegacyFile) ? 1 : 0);
}

std::string LegacyRead(bool keepLineFeed) {
  std::string text;
  // One call gives at most 1024 bytes and the next goes on from there, so a line of 3000 bytes
  // arrives as 1024, 1024 and 952.
  while (text.size() < 1024) {
    int c = std::fgetc(s_LegacyFile);
    // Unlike file_text_read_string, this takes the line end out of the stream and drops it.
    // Carriage return and line feed each end a text, so "ab\r\ncd" is read as "ab", an empty text
    // and "cd".
    if (!keepLineFeed && (c == '\n' || c == '\r')) break;
    text.push_back((char)(uint8_t)c);  // the end marker is stored before the end is noticed
    if (c == EOF || (keepLineFeed && c == '\n')) break;
  }
  return text;
}

void F_FileReadString(RValue& result, CInstance*, CInstance*, int, RValue*) {
  if (LegacyReady(1, "File not opened for reading.")) SetText(result, LegacyRead(false));
}

void F_FileReadln(RValue& result, CInstance*, CInstance*, int, RValue*) {
  if (LegacyReady(1, "File not opened for reading.")) SetText(result, LegacyRead(true));
}

void F_FileReadReal(RValue& result, CInstance*, CInstance*, int, RValue*) {
  if (!LegacyReady(1, "File not opened for reading.")) return;
  double d = 0;
  // %lf skips white space first, line ends included. Text that is no number, or the end of the
  // file, gives 0.
  if (std::fscanf(s_LegacyFile, "%lf", &d) != 1) d = 0;
  SetReal(result, d);
}

void F_FileWriteString(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (!LegacyReady(2, "File not opened for writing.")) return;
  const char* text = KvGS(args, 0);
  LegacyWrite(text);
}

void F_FileWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (!LegacyReady(2, "File not opened for writing.")) return;
  char text[64];
  // At least ten characters with four decimals, filled with spaces on the left: 3.5 becomes "
  // 3.5000". Results longer than 63 characters are cut by snprintf.
  std::snprintf(text, sizeof text, "%10.4f", KvGR(args, 0));
  LegacyWrite(text);
}

void F_FileWriteln(RValue&, CInstance*, CInstance*, int, RValue*) {
  if (LegacyReady(2, "File not opened for writing.")) LegacyWrite("\n");
}

// ---- File search ----


constexpr int32_t kAttrReadOnly = 1, kAttrHidden = 2, kAttrFolder = 16, kAttrArchive = 32, kAttrMask = 55;

// The attribute bits of an existing path, the way scripts know them.
int32_t AttributesOf(const std::string& path, const char* name) {
  struct stat st;
  // Gives -1 when nothing can be found at the path, which callers test as a negative number. stat
  // follows links, so a link to a folder counts as a folder and a link to nothing as absent.
  if (stat(path.c_str(), &st) != 0) return -1;
  // The bits add up: a writable file gives 32, a writable folder 16, and a file named ".cfg"
  // without write access 32 + 1 + 2 = 35.
  int32_t a = S_ISDIR(st.st_mode) ? kAttrFolder : kAttrArchive;
  if (access(path.c_str(), W_OK) != 0) a |= kAttrReadOnly;
  if (name && name[0] == '.') a |= kAttrHidden;
  return a;
}

void Collect(const std::string& mask, int32_t wanted) {
  // An empty mask is a name the file layer refused, so that area adds nothing.
  if (mask.empty()) return;
  size_t cut = mask.rfind('/');
  // A mask in the root folder ("/x") searches "/".
  std::string folder = cut == std::string::npos ? std::string(".") : mask.substr(0, cut == 0 ? 1 : cut);
  std::string pattern = cut == std::string::npos ? mask : mask.substr(cut + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Upper and lower case match each other, so "*.TXT" finds "a.txt".
    if (fnmatch(pattern.c_str(), name, FNM_CASEFOLD) != 0) continue;
    int32_t a = AttributesOf(folder + "/" + name, name);
    if (a < 0) continue;
    // Folders are listed only when bit 16 is asked for. Files are all listed when no other bit is
    // asked for, else they must share one: 0 gives every file, 16 gives folders and every file, 1
    // gives read-only files, and 17 gives folders and read-only files.
    bool listed = (a & kAttrFolder) ? (wanted & kAttrFolder) != 0
                                    : ((wanted & ~kAttrFolder) == 0 || (a & wanted & kAttrMask) != 0);
    if (!listed) continue;
    bool seen = false;
    // A name present in both the save area and the game folder is handed out once. The comparison
    // is exact, so names that differ only in case are both kept.
    for (const std::string& f : s_Found) seen = seen || f == name;
    if (!seen) s_Found.push_back(name);
  }
  closedir(dir);
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // An exhausted or closed search gives an empty text each time, which is how a script's loop
  // knows it is done. The names come without their folder.
  if (!s_Searching || s_FoundCursor >= s_Found.size()) {
    SetText(result, "");
    return;
  }
  SetText(result, s_Found[s_FoundCursor++]);
}

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  s_Found.clear();
  s_FoundCursor = 0;
  const char* mask = KvGS(args, 0);
  int32_t wanted = (int32_t)KvGR(args, 1);
  if (mask) {
    // The save area is searched first, so its names come first. Both calls add to the same list,
    // which is why it is cleared above and not inside Collect.
    Collect(SavePath(mask), wanted);
    Collect(GamePath(mask), wanted);
  }
  // Set even when nothing matched; the call below then finds the list empty and answers with an
  // empty text.
  s_Searching = true;
  F_FileFindNext(result, nullptr, nullptr, 0, nullptr);
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int, RValue*) {
  s_Found.clear();
  s_FoundCursor = 0;
  s_Searching = false;
}

// ---- Files and folders ----

void F_FileExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = KvGS(args, 0);
  SetReal(result, InGame(name) || InSave(name) ? 1 : 0);
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = KvGS(args, 0);
  // Only the save area's file goes. If the game has a file of the same name, file_exists still
  // gives 1 afterwards.
  SetReal(result, InSave(name) && LoadSave_DeleteSaveFile(name) ? 1 : 0);
}

// Renames without ever replacing a file that is already there.
bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  // The kernel checks the target and renames in one step, so a file that appears at the last
  // moment is not replaced either.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // ENOSYS means the kernel has no such call, and EINVAL can mean that the file system does not
  // know the flag; only these go on to the second way. Other errors, such as EEXIST for a taken
  // name, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  struct stat st;
  // lstat looks at a link itself, so a link that leads nowhere still counts as a file in the way.
  if (lstat(to.c_str(), &st) == 0) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, 0);
  const char* from = KvGS(args, 0);
  const char* to = KvGS(args, 1);
  // Only files of the save area can be renamed. The null test on the source is inside InSave.
  if (!InSave(from) || !to) return;
  std::string source = SavePath(from), target = SavePath(to);
  if (source.empty() || target.empty()) return;
  SetReal(result, RenameNoReplace(source, target) ? 1 : 0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Success is 0 and failure -1 here, whereas file_delete and file_rename answer 1 and 0.
  SetReal(result, -1);
  const char* from = KvGS(args, 0);
  const char* to = KvGS(args, 1);
  if (!from || !to) return;
  size_t length = 0;
  // The save area's copy wins over the game's own, as in all reading. The whole file is held in
  // memory, and the bytes must be freed on both ways out, hence the MM_Free before the write is
  // judged.
  uint8_t* bytes = InSave(from) ? LoadSave_ReadSaveFile(from, &length) : LoadSave_ReadGameFile(from, &length);
  if (!bytes) {
    Log("Unable to open source file %s\n", from);
    return;
  }
  bool written = LoadSave_WriteSaveFile(to, bytes, length);
  MM_Free(bytes);
  if (!written) {
    Log("Unable to open destination file %s\n", to);
    return;
  }
  SetReal(result, 0);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = KvGS(args, 0);
  if (!name) return;
  std::string save = SavePath(name), game = GamePath(name);
  // A path that came back empty was refused, and is skipped instead of being looked up.
  bool exists = (!save.empty() && Support_DirectoryExists(save.c_str())) ||
                (!game.empty() && Support_DirectoryExists(game.c_str()));
  SetReal(result, exists ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = KvGS(args, 0);
  std::string path = name ? SavePath(name) : std::string();
  SetReal(result, !path.empty() && Support_ForceDirectories(path.data()) ? 1 : 0);
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const char* name = KvGS(args, 0);
  std::string path = name ? SavePath(name) : std::string();
  // An empty name or "." names the save area itself, which stays.
  std::string root = SavePath(".");
  while (!root.empty() && root.back() == '/') root.pop_back();
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Trailing separators were taken off both sides so that the two can be compared as plain text.
  // An empty path was refused and deletes nothing.
  if (!path.empty() && path != root) Support_DeleteDirectory(path.c_str());
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = KvGS(args, 0);
  if (!name) return;
  // Folders have attributes too: the save-area path when anything is there,
  // else the game-folder path.
  const char* base = std::strrchr(name, '/') ? std::strrchr(name, '/') + 1 : name;
  int32_t a = -1;
  std::string savePath = SavePath(name), gamePath = GamePath(name);
  if (!savePath.empty()) a = AttributesOf(savePath, base);
  if (a < 0 && !gamePath.empty()) a = AttributesOf(gamePath, base);
  // A path that exists has at least bit 16 or bit 32, so 0 can only mean that nothing was found.
  SetReal(result, a < 0 ? 0 : (a & kAttrMask));
}

// ---- File names ----

size_t LastSeparator(const std::string& name) { return name.find_last_of("\\/"); }

void F_FilenameName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = KvGS(args, 0);
  std::string name = text ? text : "";
  size_t cut = LastSeparator(name);
  // Both kinds of slash separate, so "maps\a.txt" and "maps/a.txt" give "a.txt". A name ending in
  // a separator gives an empty text.
  SetText(result, cut == std::string::npos ? name : name.substr(cut + 1));
}

// The folder part of a name, separator kept; a bare name takes the folder
// of the file it names in the save area or the game folder.
std::string FolderPart(const char* text) {
  // The text must not be null; both callers test that first. "maps/a.txt" gives "maps/" without a
  // look at the disk, while a bare "a.txt" depends on where the file is and gives an empty text
  // when it is nowhere.
  std::string name = text;
  size_t cut = LastSeparator(name);
  if (cut != std::string::npos) return name.substr(0, cut + 1);
  std::string path = ReadPath(text);
  size_t pathCut = LastSeparator(path);
  return pathCut == std::string::npos ? std::string() : path.substr(0, pathCut + 1);
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = KvGS(args, 0);
  if (!text) {
    VM_FatalError("null string passed to filename_path");
    return;
  }
  SetText(result, FolderPart(text));
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = KvGS(args, 0);
  if (!text) {
    VM_FatalError("null string passed to filename_dir");
    return;
  }
  std::string folder = FolderPart(text);
  // One separator is dropped, so "maps/a.txt" gives "maps" and "/a.txt" gives an empty text.
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  SetText(result, folder);
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = KvGS(args, 0);
  // Setting bit 0x20 turns an ASCII capital into its small letter, so one range covers both cases.
  // The second character is read only after the first proved to be a letter, so an empty text is
  // not read past its end.
  bool drive = text && ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z') && text[1] == ':';
  SetText(result, drive ? std::string(text, 2) : std::string());
}

// Where the extension of a name starts (its last '.' after the last
// separator), or npos.
size_t ExtensionStart(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t cut = LastSeparator(name);
  // A dot before the last separator belongs to a folder: in "maps.v2/readme" the dot is at 4 and
  // the separator at 7, so there is no extension. In ".cfg" the whole name counts as one.
  if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) return std::string::npos;
  return dot;
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = KvGS(args, 0);
  std::string name = text ? text : "";
  size_t dot = ExtensionStart(name);
  // The dot is part of the result, and only the last one counts: "a.tar.gz" gives ".gz".
  SetText(result, dot == std::string::npos ? std::string() : name.substr(dot));
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = KvGS(args, 0);
  const char* extText = KvGS(args, 1);
  std::string name = text ? text : "", ext = extText ? extText : "";
  size_t dot = ExtensionStart(name);
  // An extension that is there is cut off with its dot and the new one put in its place: "a.txt"
  // with ".png" gives "a.png", and with an empty text gives "a". Only a name without an extension
  // gets a missing dot added, so "a" with "png" gives "a.png".
  if (dot != std::string::npos) {
    SetText(result, name.substr(0, dot) + ext);
  } else if (!ext.empty() && ext[0] != '.') {
    SetText(result, name + "." + ext);
  } else {
    SetText(result, name + ext);
  }
}

// ---- Programs, environment, parameters ----

void F_ExecuteProgram(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* program = KvGS(args, 0);
  const char* arguments = KvGS(args, 1);
  bool wait = KvGB(args, 2);
  char* folder = Support_GetCurrentDirectory();
  // A null program is not started and ends as a failure with -1. The folder text belongs to this
  // function and is freed after the call, whether it worked or not.
  bool started = program && Support_ExecuteProgram(program, arguments ? arguments : "", folder, wait);
  MM_Free(folder);
  if (!started) Log("Cannot execute %s\n", program);
  SetReal(result, started ? 0 : -1);
}

void F_ExecuteShell(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* file = KvGS(args, 0);
  if (!file) return;
  char* folder = Support_GetCurrentDirectory();
  bool started = Support_ShellExecute(file, KvGS(args, 1), folder);
  MM_Free(folder);
  if (!started) Log("Cannot execute %s\n", file);
  SetReal(result, started ? 0 : -1);
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = KvGS(args, 0);
  char* value = name ? Support_GetEnvironmentVariable(name) : nullptr;
  SetText(result, value ? value : "");
  // Freed only after SetText has taken the text from it.
  MM_Free(value);
}

// The runner's command line: it lasts the whole process on purpose.
const std::vector<std::string>* s_Params = nullptr;

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, s_Params ? (double)s_Params->size() : 0);
}

void F_ParameterString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t n = KvGI32(args, 0);
  // The sign is tested before the cast, because -1 as size_t would be a huge number. With 3
  // entries, 0 to 2 are valid; other numbers, or no source at all, give an empty text.
  bool valid = s_Params && n >= 0 && (size_t)n < s_Params->size();
  SetText(result, valid ? (*s_Params)[(size_t)n].c_str() : "");
}

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* archive = KvGS(args, 0);
  const char* dest = KvGS(args, 1);
  if (!archive || !dest) return;
  std::string from = ReadPath(archive);
  // An archive found nowhere still gets its save-area path, so a missing file is left to
  // Zip_ExtractSafe to answer for. Only a refused name ends with the message below.
  if (from.empty()) from = SavePath(archive);
  std::string to = SavePath(dest);
  if (from.empty() || to.empty()) {
    Log("Unable to open %s for decompression\n", archive);
    return;
  }
  SetReal(result, Zip_ExtractSafe(from.c_str(), to.c_str()));
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  if (args[0].Kind() != KIND_STRING) {
    Error_ShowRuntime("load_csv - parameter should be a filename", false);
    return;
  }
  SetReal(result, Support_LoadCSV(KvGS(args, 0)));
}

// ---- Ini files ----

void CloseIni(RValue* text) {
  if (!s_Ini) return;
  // Runs on each close, whether or not the caller wants the text. The rendered text belongs to
  // this function and is freed once it has been handed over.
  char* rendered = s_Ini->WriteText();
  if (text) SetText(*text, rendered);
  MM_Free(rendered);
  delete s_Ini;
  s_Ini = nullptr;
}

void F_IniOpen(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const char* name = KvGS(args, 0);
  if (!name) return;
  // Only one ini file is open at a time, so the one before is closed first. A null name has
  // returned by now and leaves that one open.
  CloseIni(nullptr);
  s_Ini = new IniFile();
  s_Ini->Open(name, true);
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const char* text = KvGS(args, 0);
  CloseIni(nullptr);
  s_Ini = new IniFile();
  // A null text opens an empty ini file, whereas ini_open does nothing for a null name.
  s_Ini->OpenFromString(text ? text : "");
}

void F_IniClose(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // Closing with no ini file open leaves this empty text as the answer, because CloseIni then
  // returns without setting one.
  SetText(result, "");
  CloseIni(&result);
}

bool IniReady(const char* message) {
  if (s_Ini) return true;
  Error_ShowRuntime(message, false);
  return false;
}

constexpr const char* kUndefinedIniRead = "Trying to read from undefined INI file";
constexpr const char* kUndefinedIniChange = "Trying to change undefined INI file";

void F_IniReadString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (!IniReady(kUndefinedIniRead)) return;
  // The null default tells a missing key apart from a key stored with an empty text: only the
  // missing one goes on to the script's own default.
  const char* value = s_Ini->ReadString(KvGS(args, 0), KvGS(args, 1), nullptr);
  if (value) {
    SetText(result, value);
    return;
  }
  char* buffer = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  // The default may be of another kind than text, so it is rendered into a buffer.
  // RValue_AppendText allocates that buffer through these pointers, and it is freed after the
  // copy.
  RValue_AppendText(&cursor, &buffer, &capacity, &args[2]);
  SetText(result, buffer ? buffer : "");
  MM_Free(buffer);
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  double fallback = KvGR(args, 2);
  // Set before the check, so the default is the answer both for a missing key and when no ini file
  // is open.
  SetReal(result, fallback);
  if (!IniReady(kUndefinedIniRead)) return;
  const char* value = s_Ini->ReadString(KvGS(args, 0), KvGS(args, 1), nullptr);
  // atof reads the leading number only: "12abc" gives 12. A stored text that starts with no number
  // gives 0, not the default.
  if (value) SetReal(result, std::atof(value));
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (!IniReady(kUndefinedIniRead)) return;
  const char* text = KvGS(args, 2);
  s_Ini->WriteString(KvGS(args, 0), KvGS(args, 1), text ? text : "");
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (!IniReady(kUndefinedIniRead)) return;
  char text[512];
  // Six decimals, so 0.1 is stored as "0.100000" and 0.0000001 as "0.000000". The largest double
  // needs 309 digits, a sign, the point and six decimals, 317 characters, which fit the array.
  std::snprintf(text, sizeof(text), "%f", KvGR(args, 2));
  s_Ini->WriteString(KvGS(args, 0), KvGS(args, 1), text);
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (IniReady(kUndefinedIniRead)) SetReal(result, s_Ini->FindKey(KvGS(args, 0), KvGS(args, 1)) ? 1 : 0);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (IniReady(kUndefinedIniRead)) SetReal(result, s_Ini->FindSection(KvGS(args, 0)) ? 1 : 0);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (IniReady(kUndefinedIniChange)) s_Ini->DeleteKey(KvGS(args, 0), KvGS(args, 1));
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (IniReady(kUndefinedIniChange)) s_Ini->DeleteSection(KvGS(args, 0));
}

// The routines read args without checking how many there are, so a row's numbers must cover the
// highest argument its routine uses: F_IniReadReal reads args[2] and its row says 3.
const BuiltinDef kFileFunctions[] = {
    {"file_bin_open", F_FileBinOpen, 2, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1, 1},
    {"file_bin_close", F_FileBinClose, 1, 1},
    {"file_bin_seek", F_FileBinSeek, 2, 2},
    {"file_bin_size", F_FileBinSize, 1, 1},
    {"file_bin_position", F_FileBinPosition, 1, 1},
    {"file_bin_read_byte", F_FileBinReadByte, 1, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1, 1},
    {"file_text_close", F_FileTextClose, 1, 1},
    {"file_text_eof", F_FileTextEof, 1, 1},
    {"file_text_eoln", F_FileTextEoln, 1, 1},
    {"file_text_read_string", F_FileTextReadString, 1, 1},
    {"file_text_read_real", F_FileTextReadReal, 1, 1},
    {"file_text_readln", F_FileTextReadln, 1, 1},
    {"file_text_write_string", F_FileTextWriteString, 2, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2, 2},
    {"file_text_writeln", F_FileTextWriteln, 1, 1},
    {"file_open_read", F_FileOpenRead, 1, 1},
    {"file_open_write", F_FileOpenWrite, 1, 1},
    {"file_open_append", F_FileOpenAppend, 1, 1},
    {"file_close", F_FileClose, 0, 0},
    {"file_eof", F_FileEof, 0, 0},
    {"file_read_string", F_FileReadString, 0, 0},
    {"file_read_real", F_FileReadReal, 0, 0},
    {"file_readln", F_FileReadln, 0, 0},
    {"file_write_string", F_FileWriteString, 1, 1},
    {"file_write_real", F_FileWriteReal, 1, 1},
    {"file_writeln", F_FileWriteln, 0, 0},
    {"file_find_first", F_FileFindFirst, 2, 2},
    {"file_find_next", F_FileFindNext, 0, 0},
    {"file_find_close", F_FileFindClose, 0, 0},
    {"file_exists", F_FileExists, 1, 1},
    {"file_delete", F_FileDelete, 1, 1},
    {"file_rename", F_FileRename, 2, 2},
    {"file_copy", F_FileCopy, 2, 2},
    {"directory_exists", F_DirectoryExists, 1, 1},
    {"directory_create", F_DirectoryCreate, 1, 1},
    {"directory_destroy", F_DirectoryDestroy, 1, 1},
    {"file_attributes", F_FileAttributes, 2, 2},
    {"filename_name", F_FilenameName, 1, 1},
    {"filename_path", F_FilenamePath, 1, 1},
    {"filename_dir", F_FilenameDir, 1, 1},
    {"filename_drive", F_FilenameDrive, 1, 1},
    {"filename_ext", F_FilenameExt, 1, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2, 2},
    {"execute_program", F_ExecuteProgram, 3, 3},
    {"execute_shell", F_ExecuteShell, 2, 2},
    {"environment_get_variable", F_EnvironmentGetVariable, 1, 1},
    {"parameter_count", F_ParameterCount, 0, 0},
    {"parameter_string", F_ParameterString, 1, 1},
    {"zip_unzip", F_ZipUnzip, 2, 2},
    {"load_csv", F_LoadCsv, 1, 1},
    {"ini_open", F_IniOpen, 1, 1},
    {"ini_open_from_string", F_IniOpenFromString, 1, 1},
    {"ini_close", F_IniClose, 0, 0},
    {"ini_read_string", F_IniReadString, 3, 3},
    {"ini_read_real", F_IniReadReal, 3, 3},
    {"ini_write_string", F_IniWriteString, 3, 3},
    {"ini_write_real", F_IniWriteReal, 3, 3},
    {"ini_key_exists", F_IniKeyExists, 2, 2},
    {"ini_section_exists", F_IniSectionExists, 1, 1},
    {"ini_key_delete", F_IniKeyDelete, 2, 2},
    {"ini_section_delete", F_IniSectionDelete, 1, 1},
};

}  // namespace

// Only the pointer is kept, so the vector must outlive the built-ins that read it. Null is allowed
// and counts as no parameters.
void File_SetParameterSource(const std::vector<std::string>* params) {
  s_Params = params;
}

const std::vector<std::string>* File_ParameterSource() { return s_Params; }

void File_RegisterFunctions() {
  // One call registers three groups: the functions of the table above, then the JSON ones, then
  // the HTTP ones.
  Builtins_Register(kFileFunctions);
  Json_RegisterFunctions();
  Http_RegisterFunctions();
}

void FileSlots_Free() {
  for (int32_t i = 0; i < kSlots; ++i) {
    CloseBinary(i);
    // Text slot 0 belongs to the legacy file, which CloseLegacy closes below.
    if (i > 0) CloseText(i);
  }
  CloseLegacy();
  CloseIni(nullptr);
  // Comes last: a fresh state assigned over open handles, names or an ini file would lose them
  // without closing or freeing them.
  s_FileState = FileRunState{};
}
