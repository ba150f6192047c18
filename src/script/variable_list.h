// CVariableList: the small fixed-size hash table holding the user variables of
// an instance, of the global scope or of a script object. Nodes are keyed by a
// variable id, by a name, or by any value.
#pragma once
#include <cstdint>
#include "core/hash.h"
#include "core/rvalue.h"

struct IBuffer;
struct tagIConsole;

constexpr int32_t VARIABLE_LIST_BUCKETS = 64;

struct VariableNode {
  VariableNode* next = nullptr;      // next node of the same bucket
  VariableNode* freeLink = nullptr;  // next node of the free list while free
  RValue key;
  RValue value;
  int32_t hash = 0;

  // A new key (copied, hash recomputed) and a new value; the old ones are released.
  void Set(const RValue* newKey, const RValue* newValue);
};

// A name with its hash. Names written in the code (internal properties,
// "length") are hashed once, when the program is compiled, instead of at
// every lookup.
struct HashedName {
  const char* text;
  int32_t hash;
};
// The hash is the one a node keyed by the name keeps (CRC32_String).
consteval HashedName Hashed(const char* text) { return {text, (int32_t)CRC32_StringConstant(text)}; }

// A node keyed by a new string of the text, value the number 0.
VariableNode* VariableNode_CreateNamed(const char* name);
// A node keyed by a copy of the value, value the number 0.
VariableNode* VariableNode_CreateFromKey(const RValue* key);
// A node keyed by the variable id, value the number 0.
VariableNode* VariableNode_CreateNumbered(int32_t id);

class CVariableList {
 public:
  VariableNode* buckets[VARIABLE_LIST_BUCKETS] = {};
  int32_t count = 0;

  CVariableList() = default;
  CVariableList(const CVariableList&) = delete;
  CVariableList& operator=(const CVariableList&) = delete;
  virtual ~CVariableList();

  VariableNode* FindById(int32_t id) const;
  bool HasId(int32_t id) const { return FindById(id) != nullptr; }
  VariableNode* FindByName(const char* name) const;
  VariableNode* FindByName(const HashedName& name) const;
  VariableNode* FindByKey(const RValue* key) const;

  // Reads element index of variable id. A missing variable gives 0 and true,
  // or, when reads of missing variables are errors, 12345678.9 and false.
  bool GetValue(int32_t id, int32_t index, RValue* result);
  // Writes element index of variable id, creating the variable when absent.
  void SetValue(int32_t id, int32_t index, const RValue* value);

  void Link(VariableNode* node);
  void Remove(VariableNode* node);
  void Clear();
  void CopyFrom(const CVariableList* other);

  void Serialise(IBuffer* buffer) const;
  // Returns false when the buffer is damaged; the list then holds what was read so far.
  bool Deserialise(IBuffer* buffer);
  void Print(tagIConsole* console) const;
};

// Walks every node of a list: buckets 0 to 63, each chain from its head.
struct CVariableListIterator {
  const CVariableList* list = nullptr;
  int32_t bucket = 0;
  VariableNode* node = nullptr;

  explicit CVariableListIterator(const CVariableList* l);
  // The current node, or null at the end.
  VariableNode* Current() const { return node; }
  // Steps to the next node; returns it or null at the end.
  VariableNode* Next();
};

// The value a read of a missing variable yields when such reads are errors.
constexpr double MISSING_VARIABLE_VALUE = 12345678.9;
