// CVariableList: the small hash table holding the user variables of an
// instance, of the global scope or of a script object; it grows with its
// count and is walked in the order of a table of 64 buckets. Nodes are keyed
// by a variable id, by a name, or by any value.
#pragma once
#include <cstdint>
#include "core/hash.h"
#include "core/rvalue.h"

struct IBuffer;
struct tagIConsole;

constexpr int32_t VARIABLE_LIST_BUCKETS = 64;

struct VariableNode {
  VariableNode* next = nullptr;  // next node of the same bucket, or of the free list while free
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
// The same with the name's hash worked out already.
VariableNode* VariableNode_CreateNamed(const HashedName& name);
// A node keyed by the string record (a reference taken) whose CRC32_String
// is hash, value the number 0: many nodes of one name share one key.
VariableNode* VariableNode_CreateWithKey(RefString* key, int32_t hash);
// A node keyed by a copy of the value, value the number 0.
VariableNode* VariableNode_CreateFromKey(const RValue* key);
// A node keyed by the variable id, value the number 0.
VariableNode* VariableNode_CreateNumbered(int32_t id);

// A list starts with this many buckets, held in the list itself, and grows
// fourfold once it holds more than twice as many nodes as buckets, up to
// VARIABLE_LIST_BUCKETS: most objects hold a handful of properties.
constexpr int32_t VARIABLE_LIST_FIRST_BUCKETS = 8;

class CVariableList {
 public:
  // The chains: a node is in the chain of its hash AND bucketMask, the
  // newest node first.
  VariableNode** buckets = firstBuckets_;
  int32_t count = 0;
  int32_t bucketMask = VARIABLE_LIST_FIRST_BUCKETS - 1;
  // A number taken anew whenever a node joins or leaves the list (and at
  // construction), never the same for two states of any lists: a reader may
  // keep the nodes it found for as long as the shape stays.
  uint64_t shape = NextShape();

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

  static uint64_t NextShape() {
    static uint64_t s_shapes = 0;
    return ++s_shapes;
  }

  void Link(VariableNode* node);
  void Remove(VariableNode* node);
  void Clear();
  void CopyFrom(const CVariableList* other);

  void Serialise(IBuffer* buffer) const;
  // Returns false when the buffer is damaged; the list then holds what was read so far.
  bool Deserialise(IBuffer* buffer);
  void Print(tagIConsole* console) const;

 private:
  void Grow();

  VariableNode* firstBuckets_[VARIABLE_LIST_FIRST_BUCKETS] = {};
};

// Walks every node of a list in the order of a list of VARIABLE_LIST_BUCKETS
// buckets, whatever its own count: by hash AND 63 from 0 to 63, those of
// one such value newest first.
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
