// Code entries (CCode): one unit of compiled code of the game package, the
// live-entry list, the instance-creation code table, the readers of the code,
// variable and function chunks (with reference-chain patching), and
// Code_Execute, through which everything outside the interpreter runs code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/rvalue.h"
#include "core/package_image.h"

struct VMBuffer;
struct VMDecodedOp;
class CScriptInstance;
struct KvObjectBase;

// What running a code entry does.
enum class CodeKind : int32_t {
  None = 0,      // nothing to run
  Ordinary = 1,  // runs through the interpreter
  Flagged = 2,   // made with flag 1; runs like an ordinary entry
  Constant = 3,  // copies its constant into the result
};

class CCode {
 public:
  // Entry `index` of the package's CODE chunk; flag 1 makes it
  // CodeKind::Flagged. An index outside the chunk (or a record that does not
  // fit in the package) gives an entry without code, which runs as nothing.
  CCode(int32_t index, uint8_t flag);
  virtual ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  CCode* next = nullptr;       // live-entry list
  CodeKind kind = CodeKind::None;
  uint8_t flag = 0;
  const char* source = nullptr;   // source text from the debug information, or null / ""
  uint8_t block[44] = {0};
  RValue constant;                // value of a CodeKind::Constant entry
  VMBuffer* code = nullptr;       // the code buffer (owned), null without code
  VMBuffer* lines = nullptr;      // the line table as a buffer (owned), or null
  const char* sourceCopy = nullptr;
  const char* name = nullptr;     // points into the package
  int32_t index = -1;
  int32_t startOffset = 0;
  int32_t localCount = 0;
  int32_t argCount = 0;
  // Set once a script call found the entry's block prepared and accepted
  // its start: later calls switch to it without checking it again (the code
  // and start of an entry are fixed once it is made; acceptedCode also keeps
  // a replaced buffer from being run as the accepted one). acceptedOp: the
  // decoded record of the start, null until accepted; acceptedNext its
  // instruction number; acceptedLocals: the size of the locals object the
  // callee gets at entry (VM_CallLocalsCount), 0 where its code names no
  // local and gets none then, minus that size where it gets it when it
  // first touches a local (VM_RecordAcceptedEntry).
  const VMBuffer* acceptedCode = nullptr;
  const VMDecodedOp* acceptedOp = nullptr;
  int32_t acceptedNext = 0;
  int32_t acceptedLocals = 0;
};

// The debug-information tables the package loader fills when the debug file
// is loaded (offsets into g_DebugInfoImage, one per code entry index): SCPT,
// the offset of a word that is the offset of the entry's source text; DBGI,
// the offset of the entry's line table {u32 word count, words}.
extern const uint32_t* g_DebugInfoSCPT;
extern int32_t g_DebugInfoSCPTCount;
extern const uint32_t* g_DebugInfoDBGI;
extern int32_t g_DebugInfoDBGICount;

extern CCode* g_CCodeList;
extern int32_t g_CCodeCount;

// The instance-creation code table.
struct CodeTable {
  CCode** items = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
};
extern CodeTable g_InstanceCodeTable;
// Appends a new CCode(codeIndex, flag) (null when the package has no CODE
// chunk or codeIndex is -1) and returns its position; 0 when the table
// cannot grow.
int32_t Code_Register(int32_t codeIndex, uint8_t flag);
// Entry n of the table, null outside it.
CCode* Code_Get(int32_t n);
// Deletes the table's entries and frees it.
void Code_FreeInstanceCodeTable();
// Deletes every entry still in the live-entry list. Events own no entry of
// their own (a detached event's code may still be running), so theirs stay
// in the list after their objects and timelines are freed; the reset calls
// this once every owner (scripts, rooms, the instance-creation table) has
// freed its own, before the package their names and bytes point into goes.
void Code_FreeLiveEntries();

// Chunk readers. data/size: the chunk's contents, inside the package image.
// They check every
// record, name and reference chain against the package before changing
// anything; a damaged chunk or a name that cannot be linked gives false with
// the reason in *error (the caller reports it) and leaves the package
// unchanged: the loader must not run a package whose reader failed.
bool Code_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error);
bool Variable_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error);
bool Function_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error);

// Patches one chain of references in the package image (size bytes at base):
// count references, the first at byte offset first; each operand word is the
// word after the reference's instruction word. kind selects the layout of the
// distance. The whole chain is walked and checked before anything is written;
// false (nothing written) when a position leaves the image, a distance does
// not lead to a 4-byte-aligned position, or a position repeats.
enum class CodeChainKind { VariableCurrent, VariableOld, Function };
bool Code_PatchChain(uint8_t* base, size_t size, uint32_t first, uint32_t count, CodeChainKind kind, int32_t id);

// Runs a code entry with self and other (instances or plain objects): an
// ordinary or flagged one through the interpreter, a constant one copies its
// constant into result. Always true.
bool Code_Execute(KvObjectBase* self, KvObjectBase* other, CCode* code, RValue* result);
// Code_ExecuteRepeated (script/code_execute.h): Code_Execute of a code entry
// run on one instance after another.
