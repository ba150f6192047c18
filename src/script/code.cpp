/*
 * Prepares the bytecode of a loaded game package for running. The chunk readers check offsets
 * against the package image, then write into that image: older opcodes are renumbered, and
 * operands that chain the uses of one name together are replaced by its id. CCode entries point
 * into the same image instead of copying it, so it has to outlive them. g_BytecodeV15 picks the
 * record layout throughout and must be set before any reader or constructor runs. Entries are
 * reachable through a global list and, for those made by Code_Register, through a numbered table.
 */
#include "script/code.h"
#include "core/byte_reader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "script/function_registry.h"
#include "core/memory_manager.h"
#include "script/variables.h"
#include "script/script_instance.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/code_execute.h"
#include "script/interpreter/vm_exec.h"

// Head of the linked list that CCode's constructor and destructor maintain; entries with a
// negative index are not on it.
CCode* g_CCodeList = nullptr;
int32_t g_CCodeCount = 0;
CodeTable g_InstanceCodeTable;

// Per-entry offset tables into the debug image, indexed like g_CodeEntries. While they are null,
// entries get no source text or line table.
const uint32_t* g_DebugInfoSCPT = nullptr;
int32_t g_DebugInfoSCPTCount = 0;
const uint32_t* g_DebugInfoDBGI = nullptr;
int32_t g_DebugInfoDBGICount = 0;

namespace {

// A code record of the package as the current or the older layout gives it.
struct CodeRecord {
  const char* name = nullptr;
  uint32_t length = 0;
  uint16_t locals = 0;
  uint16_t args = 0;
  uint64_t block = 0;  // offset of the bytecode from the package start
  uint32_t start = 0;
};

// Reads and checks the record at offset: false when any part of it (the
// record, its name, its code block) lies outside the package.
bool ReadCodeRecord(const uint8_t* base, size_t size, uint64_t offset, bool current, CodeRecord* out) {
  // The current layout has a 20-byte record; the older one has 8 bytes, name and length, with the
  // bytecode right behind.
  if (base == nullptr || !Inside(size, offset, current ? 20 : 8)) return false;
  const uint8_t* r = base + offset;
  uint32_t nameOffset = ReadU32(r);
  out->name = TextAt(base, size, nameOffset);
  // Offset 0 is let through even without a text, so a record may have a null name; messages then
  // print <unnamed>.
  if (nameOffset != 0 && out->name == nullptr) return false;
  out->length = ReadU32(r + 4);
  if (current) {
    out->locals = ReadU16(r + 8);
    out->args = ReadU16(r + 10);
    int32_t rel;
    std::memcpy(&rel, r + 12, 4);
    // The stored distance counts from its own field at offset + 12: a record at 1000 with -512 has
    // its block at 500. Signed 64-bit arithmetic lets a result before the package start show up as
    // negative.
    int64_t block = (int64_t)offset + 12 + rel;
    if (block < 0) return false;
    out->block = (uint64_t)block;
    out->start = ReadU32(r + 16);
  } else {
    out->block = offset + 8;
  }
  return Inside(size, out->block, out->length);
}

// A reader's failure: the message goes to the caller, who reports it.
bool LoadFail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Sign-extends the distance held in the low 28 or 29 bits of a variable operand by shifting the
// upper bits out and back. In the current layout 0xAFFFFFF8 gives -8. A function operand is a
// distance as a whole.
int32_t Distance(uint32_t word, CodeChainKind kind) {
  switch (kind) {
    case CodeChainKind::VariableCurrent:
      return (int32_t)(word << 4) >> 4;
    case CodeChainKind::VariableOld:
      return (int32_t)(word << 3) >> 3;
    case CodeChainKind::Function:
    default:
      return (int32_t)word;
  }
}

// Word-granular marks of the operand words that chains have claimed, so that
// no word is read as a distance after another chain has patched it.
struct ChainMarks {
  // One bit for each 4-byte word, rounded up: 100 bytes are 25 words and get 4 bytes of marks.
  std::vector<uint8_t> bits;
  explicit ChainMarks(size_t size) : bits(size / 32 + 1, 0) {}
  bool TestAndSet(size_t word) {
    uint8_t mask = (uint8_t)(1u << (word & 7));
    bool was = (bits[word >> 3] & mask) != 0;
    bits[word >> 3] |= mask;
    return was;
  }
};

// Walks a chain without writing; collects the operand positions. False when
// a position leaves the image, is not 4-byte aligned, or was claimed before.
bool WalkChain(const uint8_t* base, size_t size, uint32_t first, uint32_t count, CodeChainKind kind,
               ChainMarks& marks, std::vector<uint32_t>* operands) {
  // Signed and wider than an offset, so a backward step past the start becomes negative instead of
  // wrapping round.
  int64_t p = first;
  for (uint32_t i = 0; i < count; ++i) {
    // Each link needs 8 bytes: the instruction word and the operand word after it.
    if (p < 0 || (p & 3) != 0 || !Inside(size, (uint64_t)p, 8)) return false;
    uint64_t operand = (uint64_t)p + 4;
    // A repeated word also means the chain loops or runs into another one, so this check ends such
    // walks.
    if (marks.TestAndSet(operand / 4)) return false;
    operands->push_back((uint32_t)operand);
    // Distances run from instruction to instruction. The last operand's distance is not followed,
    // so it may hold anything.
    if (i + 1 < count) p += Distance(ReadU32(base + operand), kind);
  }
  return true;
}

// Needs operands that WalkChain has accepted. Afterwards they hold ids instead of distances, so
// the same chain cannot be walked again in this image.
void WriteChain(uint8_t* base, const std::vector<uint32_t>& operands, CodeChainKind kind, int32_t id) {
  for (uint32_t operand : operands) {
    uint32_t w = ReadU32(base + operand);
    // A variable operand keeps its top four bits and takes the id in the low 28: 0xA0000010 with
    // id 5 becomes 0xA0000005.
    uint32_t v = kind == CodeChainKind::Function ? (uint32_t)id : (w & 0xF0000000u) | ((uint32_t)id & 0x0FFFFFFFu);
    std::memcpy(base + operand, &v, 4);
  }
}

// Records whose chains are patched with one id each.
struct ChainRecord {
  const char* name;
  uint32_t count;
  uint32_t first;
  int32_t type;  // variables, current layout
  int32_t slot;
  std::vector<uint32_t> operands;
};

bool CheckChains(const uint8_t* base, size_t size, std::vector<ChainRecord>& records, CodeChainKind kind,
                 const char* what, std::string* error) {
  // One set of marks serves all records of the chunk, so two names cannot claim the same operand.
  ChainMarks marks(size);
  for (ChainRecord& r : records) {
    if (!WalkChain(base, size, r.first, r.count, kind, marks, &r.operands)) {
      return LoadFail(error, std::string("Error on load\nThe references of ") + what + " " +
                                 (r.name ? r.name : "<unnamed>") + " lie outside the game package\n");
    }
  }
  return true;
}

// The package extent the readers check against.
bool PackageExtent(const PackageImage& image, size_t* size) {
  if (image.base == nullptr || image.size == 0) return false;
  *size = image.size;
  return true;
}

}  // namespace

// ---- CCode ----

CCode::CCode(int32_t idx, uint8_t f) {
  // The destructor passes this value to RValue_Free, so it needs defined contents even when no
  // code is found.
  std::memset(&constant, 0, sizeof constant);
  flag = 1;
  kind = f == 1 ? CodeKind::Flagged : CodeKind::Ordinary;
  index = idx;
  CodeRecord record;
  const PackageImage& package = Package_Image();
  bool inRange = idx >= 0 && idx < g_CodeEntryCount && g_CodeEntries != nullptr;
  if (inRange && ReadCodeRecord(package.base, package.size, g_CodeEntries[idx], g_BytecodeV15 != 0, &record)) {
    name = record.name;
    code = new VMBuffer();
    // Sizes are kept as signed 32-bit numbers, so larger lengths are capped to stay positive.
    code->size = (int32_t)(record.length > 0x7FFFFFF0u ? 0x7FFFFFF0u : record.length);
    // Points into the package, so operands patched there are what this entry runs.
    code->code = const_cast<uint8_t*>(package.base) + record.block;
    if (g_BytecodeV15) {
      code->localCount = record.locals;
      code->argCount = record.args;
      startOffset = (int32_t)(record.start > 0x7FFFFFF0u ? 0x7FFFFFF0u : record.start);
      localCount = record.locals;
      argCount = record.args;
    }
    // Source text: the SCPT table holds, per entry, the offset of a word that
    // is the offset of the text.
    if (g_DebugInfoImage && g_DebugInfoSCPT && idx < g_DebugInfoSCPTCount) {
      uint32_t at = g_DebugInfoSCPT[idx];
      if (Inside(g_DebugInfoSize, at, 4)) {
        source = TextAt(g_DebugInfoImage, g_DebugInfoSize, ReadU32(g_DebugInfoImage + at));
      }
    }
    // Line table: {u32 word count, words} at the DBGI offset of the entry.
    if (g_DebugInfoImage && g_DebugInfoDBGI && idx < g_DebugInfoDBGICount) {
      uint32_t at = g_DebugInfoDBGI[idx];
      if (Inside(g_DebugInfoSize, at, 4)) {
        uint32_t words = ReadU32(g_DebugInfoImage + at);
        // The product is taken in 64 bits so it cannot wrap. The upper limit keeps words * 4 at
        // 0x7FFFFFFC or less, which fits the signed size.
        if (Inside(g_DebugInfoSize, (uint64_t)at + 4, (uint64_t)words * 4) && words <= 0x1FFFFFFFu) {
          lines = new VMBuffer();
          lines->code = const_cast<uint8_t*>(g_DebugInfoImage) + at + 4;
          lines->size = (int32_t)(words * 4);
        }
      }
    }
  } else if (!inRange) {
    // Applies to an index outside the entry table; an index in range whose record fails the check
    // does not get this empty text.
    source = "";
  }
  sourceCopy = source;
  // An entry with a negative index stays off the list, so Code_FreeLiveEntries does not reach it
  // and its creator has to delete it.
  if (index >= 0) {
    next = g_CCodeList;
    g_CCodeList = this;
    ++g_CCodeCount;
  }
}

CCode::~CCode() {
  // Walks the links themselves, so removing the head needs no special case. An unlisted entry
  // falls off the end and leaves the count alone.
  for (CCode** p = &g_CCodeList; *p; p = &(*p)->next) {
    if (*p == this) {
      *p = next;
      --g_CCodeCount;
      break;
    }
  }
  RValue_Free(&constant);
  delete code;
  delete lines;
}

// ---- instance-creation code table ----

int32_t Code_Register(int32_t codeIndex, uint8_t flag) {
  CodeTable& t = g_InstanceCodeTable;
  if (t.count >= t.capacity) {
    // Grows by half, 10 to 15 for example. From 0 the formula stays at 0, so the next line takes
    // the package's entry count, or one more slot if that is no larger.
    int32_t capacity = (t.capacity * 3 + 1) / 2;
    if (capacity <= t.capacity) capacity = g_CodeEntryCount > t.capacity ? g_CodeEntryCount : t.capacity + 1;
    CCode** items = (CCode**)MM_Realloc(t.items, sizeof(CCode*) * (size_t)capacity);
    if (items == nullptr) return 0;
    t.items = items;
    t.capacity = capacity;
  }
  // A missing code still uses up a slot, holding null, so the returned number is valid for
  // Code_Get either way.
  CCode* entry = (g_HasCodeChunk && codeIndex != -1) ? new CCode(codeIndex, flag) : nullptr;
  t.items[t.count] = entry;
  return t.count++;
}

// Null means either a number outside the table or a slot registered without code.
CCode* Code_Get(int32_t n) {
  if (n < 0 || n >= g_InstanceCodeTable.count) return nullptr;
  return g_InstanceCodeTable.items[n];
}

// Call this before Code_FreeLiveEntries: that one deletes listed entries without clearing the
// table, whose pointers would then be deleted a second time here.
void Code_FreeInstanceCodeTable() {
  CodeTable& t = g_InstanceCodeTable;
  for (int32_t i = 0; i < t.count; ++i) delete t.items[i];
  MM_Free(t.items);
  t = CodeTable();
}

// Each destructor unlinks its entry from the head, which is what moves this loop forward.
void Code_FreeLiveEntries() {
  while (g_CCodeList != nullptr) delete g_CCodeList;
}

// ---- chunk readers ----

bool Code_PatchChain(uint8_t* base, size_t size, uint32_t first, uint32_t count, CodeChainKind kind, int32_t id) {
  ChainMarks marks(size);
  std::vector<uint32_t> operands;
  if (!WalkChain(base, size, first, count, kind, marks, &operands)) return false;
  WriteChain(base, operands, kind, id);
  return true;
}

bool Code_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error) {
  const uint8_t* base = image.base;
  size_t packageSize;
  // The order matters: data < base is ruled out before the subtraction is turned into an unsigned
  // offset.
  if (!PackageExtent(image, &packageSize) || data < base || !Inside(packageSize, (uint64_t)(data - base), size)) {
    return LoadFail(error, "Error on load\nThe code chunk lies outside the game package\n");
  }
  if (size < 4) return LoadFail(error, "Error on load\nThe code chunk is damaged\n");
  uint32_t count = ReadU32(data);
  if ((uint64_t)count * 4 > size - 4) return LoadFail(error, "Error on load\nThe code chunk is damaged\n");
  bool current = g_BytecodeV15 != 0;
  std::vector<CodeRecord> records(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadCodeRecord(base, packageSize, ReadU32(data + 4 + 4 * (size_t)i), current, &records[i])) {
      char text[96];
      std::snprintf(text, sizeof text, "Error on load\nCode entry %u lies outside the game package\n", i);
      return LoadFail(error, text);
    }
  }
  // Current opcodes need no renumbering, so checking the records was the whole job.
  if (current) return true;
  // Older numbering: check every walk first, then rewrite.
  for (uint32_t i = 0; i < count; ++i) {
    const CodeRecord& r = records[i];
    const uint8_t* code = base + r.block;
    for (uint32_t pos = 0; pos < r.length;) {
      // Fewer than 4 bytes cannot hold an instruction word, and the length is read from that word.
      // Both tests compare with the bytes left, so pos never passes r.length.
      if (r.length - pos < 4) goto damaged;
      uint32_t len = (uint32_t)VM_InstructionLength(VM_ReadWord(code + pos));
      if (r.length - pos < len) goto damaged;
      pos += len;
    }
    continue;
  damaged:
    return LoadFail(error, std::string("Error on load\nThe code of ") + (r.name ? r.name : "<unnamed>") +
                    " is damaged\n");
  }
  // Runs after every entry has passed, so a damaged one fails the load with no opcode rewritten.
  for (const CodeRecord& r : records) {
    Code_RemapOldOpcodes(const_cast<uint8_t*>(base) + r.block, r.length);
  }
  return true;
}

bool Variable_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error) {
  const uint8_t* base = image.base;
  size_t packageSize;
  if (!PackageExtent(image, &packageSize) || data < base || !Inside(packageSize, (uint64_t)(data - base), size)) {
    return LoadFail(error, "Error on load\nThe variable chunk lies outside the game package\n");
  }
  bool current = g_BytecodeV15 != 0;
  std::vector<ChainRecord> records;
  size_t pos = 0;
  if (current) {
    if (size < 12) return LoadFail(error, "Error on load\nThe variable chunk is damaged\n");
    // Cleared before the header's counts are judged, so rejected counts do not leave earlier
    // totals standing.
    g_GlobalVarCount = 0;
    g_InstanceVarCount = 0;
    g_LocalVarCount = 0;
    int32_t globals = (int32_t)ReadU32(data);
    int32_t instances = (int32_t)ReadU32(data + 4);
    int32_t locals = (int32_t)ReadU32(data + 8);
    if (globals < 0 || instances < 0 || locals < 0 || locals > 65536) {
      return LoadFail(error, "Error on load\nThe variable chunk is damaged\n");
    }
    g_GlobalVarCount = globals;
    g_InstanceVarCount = instances == 0 ? 2 : instances;
    g_LocalVarCount = locals;
    Variable_ReserveTables(g_GlobalVarCount, g_InstanceVarCount);
    g_VerboseConsole->Output("got %d global variables\n", g_GlobalVarCount);
    g_VerboseConsole->Output("got %d instance variables\n", g_InstanceVarCount);
    g_VerboseConsole->Output("got %d local variables\n", g_LocalVarCount);
    pos = 12;
    // Records of 20 bytes follow the 12-byte header, and a shorter remainder is ignored: a chunk
    // of 55 bytes gives two records and leaves 3 bytes.
    for (; size - pos >= 20; pos += 20) {
      const uint8_t* r = data + pos;
      uint32_t nameOffset = ReadU32(r);
      // Stored order is name, type, slot, count, first; the initializer follows the order of
      // ChainRecord instead.
      ChainRecord rec{TextAt(base, packageSize, nameOffset), ReadU32(r + 12), ReadU32(r + 16),
                      (int32_t)ReadU32(r + 4), (int32_t)ReadU32(r + 8), {}};
      if (nameOffset != 0 && rec.name == nullptr) {
        return LoadFail(error, "Error on load\nA variable name lies outside the game package\n");
      }
      records.push_back(std::move(rec));
    }
  } else {
    for (; size - pos >= 12; pos += 12) {
      const uint8_t* r = data + pos;
      ChainRecord rec{TextAt(base, packageSize, ReadU32(r)), ReadU32(r + 4), ReadU32(r + 8), 0, 0, {}};
      // The older layout has no type or slot and finds a variable by name alone, so here a name is
      // required.
      if (rec.name == nullptr) return LoadFail(error, "Error on load\nA variable name lies outside the game package\n");
      records.push_back(std::move(rec));
    }
  }
  CodeChainKind kind = current ? CodeChainKind::VariableCurrent : CodeChainKind::VariableOld;
  if (!CheckChains(base, packageSize, records, kind, "variable", error)) return false;
  // Resolve every name before anything is patched.
  std::vector<int32_t> ids(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const ChainRecord& r = records[i];
    if (current) {
      // A built-in slot value overrides the stored type.
      int32_t type = r.slot == VARSCOPE_BUILTIN ? VARSCOPE_BUILTIN : r.type;
      ids[i] = Variable_DefineFromPackage(r.name, type, r.slot);
    } else {
      ids[i] = Variable_FindOrAdd(r.name);
    }
    if (ids[i] < 0) {
      return LoadFail(error, std::string("Error on load\nUnable to find variable ") + (r.name ? r.name : "") + "\n");
    }
  }
  // All checks and lookups are done, so no failure can leave only some of the variable chains
  // patched.
  for (size_t i = 0; i < records.size(); ++i) {
    WriteChain(const_cast<uint8_t*>(base), records[i].operands, kind, ids[i]);
  }
  return true;
}

bool Function_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error) {
  const uint8_t* base = image.base;
  size_t packageSize;
  if (!PackageExtent(image, &packageSize) || data < base || !Inside(packageSize, (uint64_t)(data - base), size)) {
    return LoadFail(error, "Error on load\nThe function chunk lies outside the game package\n");
  }
  bool current = g_BytecodeV15 != 0;
  std::vector<ChainRecord> records;
  size_t pos = 0;
  size_t end = size;
  if (current) {
    if (size < 4) return LoadFail(error, "Error on load\nThe function chunk is damaged\n");
    uint32_t count = ReadU32(data);
    if ((uint64_t)count * 12 > size - 4) return LoadFail(error, "Error on load\nThe function chunk is damaged\n");
    pos = 4;
    // Ends the records where the local names begin: 3 functions give 40. In the older layout
    // records fill the chunk.
    end = 4 + (size_t)count * 12;
  }
  for (; end - pos >= 12; pos += 12) {
    const uint8_t* r = data + pos;
    ChainRecord rec{TextAt(base, packageSize, ReadU32(r)), ReadU32(r + 4), ReadU32(r + 8), 0, 0, {}};
    if (rec.name == nullptr) return LoadFail(error, "Error on load\nA function name lies outside the game package\n");
    records.push_back(std::move(rec));
  }
  if (!CheckChains(base, packageSize, records, CodeChainKind::Function, "function", error)) return false;
  std::vector<int32_t> ids(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // Functions are looked up and not added, unlike variables, so the registry must be filled
    // before this runs.
    if (!Function_Find(records[i].name, &ids[i])) {
      return LoadFail(error, std::string("Error on load\nUnable to find function ") + records[i].name + "\n");
    }
  }
  for (size_t i = 0; i < records.size(); ++i) {
    WriteChain(const_cast<uint8_t*>(base), records[i].operands, CodeChainKind::Function, ids[i]);
  }
  // What follows the records in the current layout is the table of local variable names; a chunk
  // without it is accepted.
  if (current && end < size) {
    if (!Variable_LoadLocalNames(data + end, size - end, base, packageSize)) {
      return LoadFail(error, "Error on load\nThe table of local variable names is damaged\n");
    }
  }
  return true;
}

// ---- running ----

bool Code_Execute(KvObjectBase* self, KvObjectBase* other, CCode* code, RValue* result) {
  // The lambda captures by reference, so it is valid only while this call lasts.
  return Code_ExecuteWith(code, result, [&] { VM_EnterCode(self, other, code, result); });
}
