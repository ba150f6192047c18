/*
 * Stores keyed values in hash chains whose nodes come from one pool shared by the lists. The
 * creation functions fill a node from the pool, and Link puts it into the chain of its hash,
 * growing the table first when it is full. Remove and Clear release the contents and give the
 * nodes back. Copying, saving and printing go through the iterator, whose order does not depend on
 * the current number of buckets. Linking, removing and clearing take a new shape number, after
 * which node pointers kept from before must be looked up again.
 */
#include "script/variable_list.h"

#include <cstring>

#include "core/console.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "script/variables.h"
#include "script/value_compare.h"
#include "core/buffer.h"
#include "core/run_settings.h"

// The pool of free nodes shared by every list. Nodes are never returned to
// the heap: new ones are carved from blocks of kNodesPerBlock.
static VariableNode* s_FreeNodes = nullptr;
static VariableNode* s_NodeBlock = nullptr;  // the unused rest of the newest block
static int32_t s_NodeBlockLeft = 0;
constexpr int32_t kNodesPerBlock = 256;

// Reuses a freed node if there is one, else cuts the next from the newest block. No constructor
// runs on this memory, so each field is set by hand; a reused node would otherwise keep its old
// link and hash.
static VariableNode* TakeNode() {
  VariableNode* node = s_FreeNodes;
  if (node != nullptr) {
    s_FreeNodes = node->next;
  } else {
    if (s_NodeBlockLeft == 0) {
      s_NodeBlock = (VariableNode*)MM_Alloc(sizeof(VariableNode) * kNodesPerBlock);
      s_NodeBlockLeft = kNodesPerBlock;
    }
    node = s_NodeBlock++;
    --s_NodeBlockLeft;
  }
  node->next = nullptr;
  RValue_SetReleased(&node->key);
  RValue_SetReleased(&node->value);
  node->hash = 0;
  return node;
}

// Releases key and value and pushes the node onto the free list.
static void GiveNode(VariableNode* node) {
  RValue_Release(&node->key);
  RValue_Release(&node->value);
  // This overwrites the chain link, so the caller must have unlinked the node or saved its
  // successor first.
  node->next = s_FreeNodes;
  s_FreeNodes = node;
}

// The place of a hash in the order of a full list (VARIABLE_LIST_BUCKETS buckets).
static inline int32_t BucketOf(int32_t hash) { return hash & (VARIABLE_LIST_BUCKETS - 1); }

VariableNode* VariableNode_CreateNumbered(int32_t id) {
  VariableNode* node = TakeNode();
  node->key = RValue_MakeInt32(id);
  // Only the low six bits are kept: id 100 gives 36. That still finds the right chain in a smaller
  // table, since with 8 buckets both 100 and 36 fall into chain 4.
  node->hash = id & (VARIABLE_LIST_BUCKETS - 1);
  node->value = RValue_MakeReal(0.0);
  return node;
}

VariableNode* VariableNode_CreateNamed(const char* name) {
  return VariableNode_CreateNamed(HashedName{name, (int32_t)CRC32_String(name)});
}

VariableNode* VariableNode_CreateNamed(const HashedName& name) {
  VariableNode* node = TakeNode();
  node->key.v64 = 0;
  node->key.str = RefString_Create(name.text);
  // The hash must be the CRC32_String of the text: it is stored in the string record and in the
  // node, and FindByName compares it before the text.
  node->key.str->hash = (uint32_t)name.hash;
  node->key.flags = 0;
  node->key.kind = KIND_STRING;
  node->hash = name.hash;
  node->value = RValue_MakeReal(0.0);
  return node;
}

VariableNode* VariableNode_CreateWithKey(RefString* key, int32_t hash) {
  VariableNode* node = TakeNode();
  // The node holds a reference of its own, which GiveNode drops when it releases the key.
  key->count += 1;
  node->key = RValue_MakeString(key);
  node->hash = hash;
  node->value = RValue_MakeReal(0.0);
  return node;
}

VariableNode* VariableNode_CreateFromKey(const RValue* key) {
  VariableNode* node = TakeNode();
  RValue_Copy(&node->key, key);
  node->hash = RValue_Hash(key);
  node->value = RValue_MakeReal(0.0);
  return node;
}

void VariableNode::Set(const RValue* newKey, const RValue* newValue) {
  // Copy first: the new key or value may be held by this very node.
  RValue keyCopy;
  RValue valueCopy;
  RValue_Copy(&keyCopy, newKey);
  RValue_Copy(&valueCopy, newValue);
  RValue_Release(&key);
  RValue_Release(&value);
  // Plain assignment hands the copies' references over to the node, so the copies are not released
  // afterwards.
  key = keyCopy;
  value = valueCopy;
  // An array whose owner was the temporary copy now belongs to this node.
  if (key.Kind() == KIND_ARRAY && key.arr != nullptr && key.arr->owner == &keyCopy) key.arr->owner = &key;
  if (value.Kind() == KIND_ARRAY && value.arr != nullptr && value.arr->owner == &valueCopy)
    value.arr->owner = &value;
  // Only the stored hash changes, not the chain. A node that is already linked must therefore keep
  // a hash of the same bucket, or look-ups by the new key miss it.
  hash = RValue_Hash(&key);
}

// ---- CVariableList ----

CVariableList::~CVariableList() {
  Clear();
  // The first eight buckets are part of the object itself; only an array made by Grow is on the
  // heap.
  if (buckets != firstBuckets_) delete[] buckets;
}

VariableNode* CVariableList::FindById(int32_t id) const {
  for (VariableNode* node = buckets[BucketOf(id) & bucketMask]; node != nullptr; node = node->next) {
    // The kind is checked as well, since a key of another kind may hold the same bits.
    if (node->key.v32 == id && node->key.Kind() == KIND_INT32) return node;
  }
  return nullptr;
}

VariableNode* CVariableList::FindByName(const char* name) const {
  if (name == nullptr) return nullptr;
  return FindByName(HashedName{name, (int32_t)CRC32_String(name)});
}

VariableNode* CVariableList::FindByName(const HashedName& name) const {
  for (VariableNode* node = buckets[name.hash & bucketMask]; node != nullptr; node = node->next) {
    // The kind test is needed although the hashes match: a node numbered 36 has hash 36, which a
    // name's hash could equal too.
    if (node->hash != name.hash || node->key.Kind() != KIND_STRING || node->key.str == nullptr) continue;
    const char* text = node->key.str->text;
    if (text != nullptr && strcmp(text, name.text) == 0) return node;
  }
  return nullptr;
}

VariableNode* CVariableList::FindByKey(const RValue* key) const {
  int32_t hash = RValue_Hash(key);
  for (VariableNode* node = buckets[hash & bucketMask]; node != nullptr; node = node->next) {
    // The tolerance applies only among keys whose hashes agree, as the hash picks the chain and is
    // compared first.
    if (node->hash == hash && DS_CompareValues(&node->key, key, g_MathEpsilon) == 0) return node;
  }
  return nullptr;
}

bool CVariableList::GetValue(int32_t id, int32_t index, RValue* result) {
  // The error marks are cleared first, so that what they show afterwards comes from this read.
  g_ArrayIndexError = 0;
  g_NoInstanceFound = 0;
  VariableNode* node = FindById(id);
  if (node != nullptr) return RValue_GetIndexed(result, &node->value, index);
  // The result is freed before it is overwritten, so the caller must pass an initialised value.
  RValue_Free(result);
  result->kind = KIND_NUMBER;
  if (g_UninitVarsOption) {
    result->val = MISSING_VARIABLE_VALUE;
    return false;
  }
  result->val = 0.0;
  return true;
}

void CVariableList::SetValue(int32_t id, int32_t index, const RValue* value) {
  g_ArrayIndexError = 0;
  VariableNode* node = FindById(id);
  if (node == nullptr) {
    node = VariableNode_CreateNumbered(id);
    // The node pointer stays good after linking, because growing the table relinks nodes without
    // moving them in memory.
    Link(node);
  }
  RValue_SetIndexed(&node->value, value, index);
}

void CVariableList::Link(VariableNode* node) {
  // The test comes before the insertion: with 8 buckets the 17th node triggers the growth to 32,
  // and with 32 buckets the 65th triggers the growth to 64. Duplicate keys are not looked for; a
  // newer node with the same key goes in front and hides the older one.
  if (count >= 2 * (bucketMask + 1) && bucketMask < VARIABLE_LIST_BUCKETS - 1) Grow();
  VariableNode*& head = buckets[node->hash & bucketMask];
  node->next = head;
  head = node;
  ++count;
  shape = NextShape();
}

// Four times the buckets (at most VARIABLE_LIST_BUCKETS). Each new chain
// takes its nodes from one old chain, walked from its head and appended in
// that order: nodes of one hash AND 63 keep their order.
void CVariableList::Grow() {
  int32_t size = (bucketMask + 1) * 4;
  // The sizes run 8, 32, 64: the last step would give 128 and is cut to the limit, which also
  // bounds the tails array.
  if (size > VARIABLE_LIST_BUCKETS) size = VARIABLE_LIST_BUCKETS;
  auto** grown = new VariableNode*[(size_t)size]();
  VariableNode** tails[VARIABLE_LIST_BUCKETS];
  // Each tail points at the slot where the next node of that chain is hung, at first the bucket
  // itself, so appending needs no special case for an empty chain.
  for (int32_t b = 0; b < size; ++b) tails[b] = &grown[b];
  const int32_t mask = size - 1;
  for (int32_t b = 0; b <= bucketMask; ++b) {
    for (VariableNode* node = buckets[b]; node != nullptr;) {
      // The successor is read before the link is cleared, else the rest of the old chain would be
      // lost.
      VariableNode* next = node->next;
      node->next = nullptr;
      *tails[node->hash & mask] = node;
      tails[node->hash & mask] = &node->next;
      node = next;
    }
  }
  if (buckets != firstBuckets_) delete[] buckets;
  buckets = grown;
  bucketMask = mask;
}

void CVariableList::Remove(VariableNode* node) {
  // Walking the links instead of the nodes lets one assignment unhook the head and a middle node
  // alike.
  VariableNode** link = &buckets[node->hash & bucketMask];
  while (*link != nullptr && *link != node) link = &(*link)->next;
  if (*link == nullptr) return;  // not in this list
  *link = node->next;
  --count;
  shape = NextShape();
  // The node is back in the pool from here on, and the caller's pointer to it must not be used
  // again.
  GiveNode(node);
}

// Keeps the bucket array at its grown size, so refilling the list does not have to grow it again.
void CVariableList::Clear() {
  for (int32_t b = 0; b <= bucketMask; ++b) {
    VariableNode*& head = buckets[b];
    VariableNode* node = head;
    while (node != nullptr) {
      VariableNode* next = node->next;
      GiveNode(node);
      node = next;
    }
    head = nullptr;
  }
  count = 0;
  shape = NextShape();
}

void CVariableList::CopyFrom(const CVariableList* other) {
  // Copying a list onto itself would clear the source before it is read.
  if (other == this) return;
  Clear();
  for (CVariableListIterator it(other); it.Current() != nullptr; it.Next()) {
    const VariableNode* source = it.Current();
    VariableNode* node = TakeNode();
    RValue_Copy(&node->key, &source->key);
    RValue_Copy(&node->value, &source->value);
    node->hash = source->hash;
    // Link inserts at the head, so nodes with equal hash AND 63 end up in reverse: a source walked
    // as A, B is walked as B, A in the copy.
    Link(node);
  }
}

// Writes the count, then a name and a value for each node. The key is read as a variable id, so
// this suits lists keyed by id; Deserialise turns the names back into ids.
void CVariableList::Serialise(IBuffer* buffer) const {
  RValue number = RValue_MakeReal((double)count);
  buffer->Write(BUFFER_S32, &number);
  for (CVariableListIterator it(this); it.Current() != nullptr; it.Next()) {
    const VariableNode* node = it.Current();
    buffer->WriteString(Variable_GetName(nullptr, VARSCOPE_SELF, node->key.v32));
    RValue_Serialise(&node->value, buffer);
  }
}

// The id of a saved variable name in the running package, or -1.
static int32_t ResolveSavedName(const char* name) {
  if (g_BytecodeV15) {
    int32_t slot = Variable_FindInstanceSlot(name);
    // A missing slot stays -1 instead of being shifted by the base, since the caller takes a
    // negative id as unknown.
    return slot >= 0 ? slot + VARIABLE_ID_USER_BASE : -1;
  }
  return Variable_FindName(name);
}

bool CVariableList::Deserialise(IBuffer* buffer) {
  Clear();
  RValue number = RValue_MakeReal(0.0);
  if (buffer->Read(BUFFER_S32, &number) != BUFFER_OK) return false;
  int32_t entries = RValue_ToInt32(&number);
  RValue_Free(&number);
  for (int32_t i = 0; i < entries; ++i) {
    char* name = buffer->ReadString();
    if (name == nullptr) return false;
    int32_t id = ResolveSavedName(name);
    bool ok;
    if (id < 0) {
      if (g_DebugConsole != nullptr) g_DebugConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
      RValue skipped = RValue_MakeUnset();
      // The value of an unknown variable is still read and dropped, because the next name starts
      // only after it.
      ok = RValue_Deserialise(&skipped, buffer);
      RValue_Release(&skipped);
    } else {
      VariableNode* node = TakeNode();
      node->key = RValue_MakeInt32(id);
      node->hash = id & (VARIABLE_LIST_BUCKETS - 1);
      ok = RValue_Deserialise(&node->value, buffer);
      if (ok) {
        // The node joins the list only once its value is complete; after a failed read it goes
        // back to the pool and the list never sees it.
        Link(node);
        // An array read into the node belongs to the node's value.
        if (node->value.Kind() == KIND_ARRAY && node->value.arr != nullptr && node->value.arr->owner == nullptr)
          node->value.arr->owner = &node->value;
      } else {
        GiveNode(node);
      }
    }
    // Freed before the result is tested, so the name is released on failure too.
    MM_Free(name);
    if (!ok) return false;
  }
  return true;
}

void CVariableList::Print(tagIConsole* console) const {
  if (console == nullptr) return;
  for (CVariableListIterator it(this); it.Current() != nullptr; it.Next()) {
    const VariableNode* node = it.Current();
    console->Output("%s(%d) = ", Variable_GetName("", -1, node->key.v32), node->key.v32);
    RValue_Print(console, &node->value);
    console->Output("\n");
  }
}

// ---- iterator ----

namespace {

// The first node from `node` on along its chain whose place in a full list's
// order is `bucket`, or null.
VariableNode* FirstOfBucket(VariableNode* node, int32_t bucket) {
  while (node != nullptr && BucketOf(node->hash) != bucket) node = node->next;
  return node;
}

}  // namespace

CVariableListIterator::CVariableListIterator(const CVariableList* l) : list(l) {
  // The node stays null for a null or empty list, so Current reports the end at once.
  if (list == nullptr || list->count == 0) return;
  for (bucket = 0; bucket < VARIABLE_LIST_BUCKETS; ++bucket) {
    // In a small table several places share a chain, which is then walked once for each: with 8
    // buckets, places 4, 12, 20 and so on to 60 all read chain 4, and a node with hash 36 is
    // picked only at place 36.
    node = FirstOfBucket(list->buckets[bucket & list->bucketMask], bucket);
    if (node != nullptr) return;
  }
}

VariableNode* CVariableListIterator::Next() {
  if (node == nullptr) return nullptr;
  // Continues from the current node's link, so that node must still be in the list; removing it
  // before this call would lead into the free list.
  node = FirstOfBucket(node->next, bucket);
  if (node != nullptr) return node;
  for (++bucket; bucket < VARIABLE_LIST_BUCKETS; ++bucket) {
    node = FirstOfBucket(list->buckets[bucket & list->bucketMask], bucket);
    if (node != nullptr) break;
  }
  return node;
}
