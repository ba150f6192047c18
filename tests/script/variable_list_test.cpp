/*
 * Tests CVariableList, the hash list that holds variables by id, by name or by key. Values go in
 * and out by id through SetValue and GetValue, while nodes made by hand are linked and then looked
 * up, walked with the iterator, copied or removed. The save tests write a list to a buffer, rewind
 * it and load it into a second list, matching variables by name and not by id. That makes the name
 * table part of their input, so the base fixture empties that shared table before and after each
 * test and the save fixture then defines three names.
 */
#include "script/variable_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/hash.h"
#include "script/variables.h"
#include "core/buffer.h"
#include "core/run_settings.h"
#include "interpreter_fakes.h"
#include "string_console.h"

namespace {

// User variable ids start here, at 100000; the variable a package defines at slot n has the id
// kUser + n.
constexpr int32_t kUser = VARIABLE_ID_USER_BASE;

using CaptureConsole = testsupport::StringConsole;

// The result starts at -1, so a read that writes nothing shows up as -1 and not as a believable 0.
// The number is taken out before RValue_Free, since the result may hold a counted string or array.
double ReadNumber(CVariableList& list, int32_t id, int32_t index = ARRAY_INDEX_NONE) {
  RValue result = RValue_MakeReal(-1.0);
  list.GetValue(id, index, &result);
  double value = RValue_ToReal(&result);
  RValue_Free(&result);
  return value;
}

// A number owns nothing, so v needs no RValue_Free afterwards, unlike the strings written
// elsewhere in these tests. With an index other than ARRAY_INDEX_NONE the write goes to one array
// element.
void SetNumber(CVariableList& list, int32_t id, double value, int32_t index = ARRAY_INDEX_NONE) {
  RValue v = RValue_MakeReal(value);
  list.SetValue(id, index, &v);
}

class VariableListTest : public ::testing::Test {
 protected:
  // The CRC table must be ready before a node is named, because the node's hash is the CRC32 of
  // its name. Reads of missing variables are set to pass quietly; the test of that option switches
  // it itself.
  void SetUp() override {
    CRC32_Init();
    settings_.UninitialisedVariableErrors(false).BytecodeV15();
    Variable_FreeNames();
  }
  void TearDown() override { Variable_FreeNames(); }
  harness::RunSettings settings_;
  harness::FakeState state_;
};

// Both ids fall in bucket 5: 5 & 63 is 5, and 69 is 64 + 5.
TEST_F(VariableListTest, IdsSharingABucketAreKeptApart) {
  CVariableList list;
  SetNumber(list, 5, 50.0);
  SetNumber(list, 69, 690.0);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(CVariableListIterator(&list).Current()->key.v32, 69);  // the newer node of a bucket comes first
  EXPECT_EQ(ReadNumber(list, 5), 50.0);
  EXPECT_EQ(ReadNumber(list, 69), 690.0);

  // 69 is at the head of the bucket, so removing it must leave the node behind it, 5, reachable.
  list.Remove(list.FindById(69));
  EXPECT_EQ(list.count, 1);
  EXPECT_FALSE(list.HasId(69));
  EXPECT_TRUE(list.HasId(5));
  EXPECT_EQ(ReadNumber(list, 5), 50.0);
}

// However many buckets a list has grown to, its nodes are walked as a list
// of 64 buckets walks them: by hash AND 63, newest first within one, also
// after removals and with nodes added while the walk is under way.
TEST_F(VariableListTest, WalkOrderIsThatOfSixtyFourBucketsAtEverySize) {
  // The totals run from a single node to 600, of which 480 stay after the removals, so buckets
  // range from empty to several nodes deep.
  for (int32_t total : {1, 3, 8, 9, 33, 40, 200, 600}) {
    SCOPED_TRACE(total);
    CVariableList list;
    std::vector<VariableNode*> added;  // in the order linked
    for (int32_t i = 0; i < total; ++i) {
      VariableNode* node = VariableNode_CreateNamed(("n" + std::to_string(i * 7919)).c_str());
      list.Link(node);
      added.push_back(node);
      // The node that leaves is the one just linked, so pop_back keeps added in step. With a total
      // of 9 only i = 4 leaves, and 8 nodes remain.
      if (i % 5 == 4) {  // every fifth one leaves again
        list.Remove(node);
        added.pop_back();
      }
    }
    std::vector<VariableNode*> expected = added;
    std::reverse(expected.begin(), expected.end());
    // Reversing puts the newest first; the sort must be stable to keep that order among nodes with
    // the same hash & 63.
    std::stable_sort(expected.begin(), expected.end(),
                     [](VariableNode* a, VariableNode* b) { return (a->hash & 63) < (b->hash & 63); });
    std::vector<VariableNode*> walked;
    for (CVariableListIterator it(&list); it.Current() != nullptr; it.Next()) walked.push_back(it.Current());
    EXPECT_EQ(walked, expected);
    for (VariableNode* node : expected) EXPECT_EQ(list.FindByName(RValue_GetStringPointer(&node->key)), node);
    EXPECT_EQ(list.count, (int32_t)expected.size());

    // Nodes added during a walk: those whose place lies ahead of the walk
    // are met, the others are not, and nothing is met twice.
    std::vector<VariableNode*> met;
    int32_t more = 0;
    for (CVariableListIterator it(&list); it.Current() != nullptr; it.Next()) {
      met.push_back(it.Current());
      // The limit keeps the walk finite: a node linked ahead of the walk is met in turn and would
      // otherwise link yet another.
      if (more < 40) {
        list.Link(VariableNode_CreateNamed(("m" + std::to_string(more++)).c_str()));
      }
    }
    std::vector<VariableNode*> all;
    for (CVariableListIterator it(&list); it.Current() != nullptr; it.Next()) all.push_back(it.Current());
    // Sorting the pointers brings a node met twice next to itself, where adjacent_find sees it.
    std::vector<VariableNode*> sortedMet = met;
    std::sort(sortedMet.begin(), sortedMet.end());
    EXPECT_EQ(std::adjacent_find(sortedMet.begin(), sortedMet.end()), sortedMet.end());
    // What was met is in the order of the whole list walked afterwards.
    std::vector<VariableNode*> inOrder;
    // Filtering the final walk down to the nodes that were met gives the order they should have
    // been met in.
    for (VariableNode* node : all)
      if (std::find(met.begin(), met.end(), node) != met.end()) inOrder.push_back(node);
    EXPECT_EQ(met, inOrder);
    // Nodes linked before the walk began must all be met, wherever the new ones landed.
    for (VariableNode* node : expected) EXPECT_NE(std::find(met.begin(), met.end(), node), met.end());
  }
}

TEST_F(VariableListTest, MissingVariableReadFollowsTheOption) {
  struct Case {
    uint8_t option;
    double value;
    bool answer;
  };
  // With the option off a missing variable reads as 0 and the call answers true; with it on the
  // result is MISSING_VARIABLE_VALUE and the answer false.
  for (const Case& c : {Case{0, 0.0, true}, Case{1, MISSING_VARIABLE_VALUE, false}}) {
    SCOPED_TRACE(c.option);
    settings_.UninitialisedVariableErrors(c.option != 0);
    // Both flags start raised, so finding them at 0 below shows that the read itself cleared them.
    state_.NoInstanceFound(true).ArrayIndexError(true);
    CVariableList list;
    // Starts unset, so the number kind checked below proves that a value is written even when the
    // answer is false.
    RValue result = RValue_MakeUnset();
    EXPECT_EQ(list.GetValue(kUser + 3, ARRAY_INDEX_NONE, &result), c.answer);
    EXPECT_EQ(result.Kind(), KIND_NUMBER);
    EXPECT_EQ(result.val, c.value);
    EXPECT_EQ(g_NoInstanceFound, 0);
    EXPECT_EQ(g_ArrayIndexError, 0);
    EXPECT_EQ(list.count, 0);  // a read never creates a variable
  }
}

TEST_F(VariableListTest, ElementWriteCreatesTheVariableAsAnArray) {
  CVariableList list;
  // The index packs row and column: row 1, column 2. Writing there needs two rows, and three
  // elements in row 1.
  SetNumber(list, kUser + 1, 7.0, 1 * ARRAY_ROW_STRIDE + 2);
  VariableNode* node = list.FindById(kUser + 1);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->value.Kind(), KIND_ARRAY);
  ASSERT_NE(node->value.arr, nullptr);
  EXPECT_EQ(node->value.arr->rowCount, 2);
  EXPECT_EQ(node->value.arr->rows[1].length, 3);
  EXPECT_EQ(ReadNumber(list, kUser + 1, 1 * ARRAY_ROW_STRIDE + 2), 7.0);
  // Column 0 was never written; it exists only because the row grew to reach column 2, and it
  // reads as 0.
  EXPECT_EQ(ReadNumber(list, kUser + 1, 1 * ARRAY_ROW_STRIDE + 0), 0.0);
}

TEST_F(VariableListTest, NamedAndKeyedLookups) {
  CVariableList list;
  VariableNode* named = VariableNode_CreateNamed("speed");
  EXPECT_EQ(named->hash, (int32_t)CRC32_String("speed"));
  EXPECT_EQ(named->value.Kind(), KIND_NUMBER);
  list.Link(named);
  RValue key = RValue_MakeReal(3.0);
  VariableNode* keyed = VariableNode_CreateFromKey(&key);
  list.Link(keyed);

  EXPECT_EQ(list.FindByName("speed"), named);
  // Names are matched with case, so "Speed" is a different variable.
  EXPECT_EQ(list.FindByName("Speed"), nullptr);
  RValue near = RValue_MakeReal(3.000000001);  // equal within the epsilon
  EXPECT_EQ(list.FindByKey(&near), keyed);
  RValue far = RValue_MakeReal(4.0);
  EXPECT_EQ(list.FindByKey(&far), nullptr);
  // A named node's pointer payload never passes for a variable id.
  EXPECT_EQ(list.FindById(named->key.v32), nullptr);

  RValue newKey;
  RValue_InitString(&newKey, "other");
  RValue newValue = RValue_MakeReal(9.0);
  // Replacing the key must refresh the stored hash too, as lookups by name depend on it.
  named->Set(&newKey, &newValue);
  EXPECT_EQ(named->hash, (int32_t)CRC32_String("other"));
  RValue_Free(&newKey);
}

// Names written in the code are hashed when the program is compiled: the
// hash must be the one a node made at run time keeps, or the lookup misses.
// Names that differ only past their first bytes stay apart.
TEST_F(VariableListTest, NamesHashedAtCompileTimeFindTheirNodes) {
  // The bracketed names share their first 15 bytes; two of them are equally long and differ only
  // in the case of one letter. The last name has bytes above 127, which a signed char would turn
  // negative, so both hash routines must treat them alike.
  static constexpr HashedName kNames[] = {Hashed(""), Hashed("length"), Hashed("[[GetOwnProperty]]"),
                                          Hashed("[[GetOwnPropertyX]]"), Hashed("[[GetOwnPropertY]]"),
                                          Hashed("\xff\x80 high bytes")};
  CVariableList list;
  std::vector<VariableNode*> nodes;
  for (const HashedName& name : kNames) {
    EXPECT_EQ(name.hash, (int32_t)CRC32_String(name.text)) << name.text;
    // The node is made from a temporary copy that dies with the statement. The lookups below
    // therefore work only if the node keeps its own text and the text is compared, not the
    // address.
    nodes.push_back(VariableNode_CreateNamed(std::string(name.text).c_str()));
    list.Link(nodes.back());
  }
  for (size_t i = 0; i < std::size(kNames); ++i) {
    // The first lookup brings the hash made at compile time, the second hashes the text at run
    // time; both must reach the same node.
    EXPECT_EQ(list.FindByName(kNames[i]), nodes[i]) << kNames[i].text;
    EXPECT_EQ(list.FindByName(kNames[i].text), nodes[i]) << kNames[i].text;
  }
  EXPECT_EQ(list.FindByName(Hashed("[[GetOwnPropert]]")), nullptr);
}

TEST_F(VariableListTest, FreedNodesAreReused) {
  CVariableList list;
  SetNumber(list, kUser, 1.0);
  VariableNode* first = list.FindById(kUser);
  list.Remove(first);
  // The removed node is handed out again for another id. first is compared only as an address
  // here, so an outside pointer to a removed node may later point at a different variable.
  SetNumber(list, kUser + 9, 2.0);
  EXPECT_EQ(list.FindById(kUser + 9), first);
}

TEST_F(VariableListTest, IteratorVisitsBucketsInOrder) {
  CVariableList list;
  // Buckets by the rule below: kUser + 63 is in 31, kUser in 32, and kUser + 1 and kUser + 65 both
  // in 33. The last two come out newest first, so 65 precedes 1.
  for (int32_t id : {kUser + 63, kUser + 1, kUser + 65, kUser + 0}) SetNumber(list, id, 0.0);
  std::vector<int32_t> seen;
  for (CVariableListIterator it(&list); it.Current() != nullptr; it.Next()) seen.push_back(it.Current()->key.v32);
  // 100000 + n lies in bucket (32 + n) & 63; within a bucket the newest node comes first.
  EXPECT_EQ(seen, (std::vector<int32_t>{kUser + 63, kUser + 0, kUser + 65, kUser + 1}));
}

TEST_F(VariableListTest, CopySharesStringsAndArrays) {
  CVariableList source;
  RValue text;
  RValue_InitString(&text, "hello");
  source.SetValue(kUser + 1, ARRAY_INDEX_NONE, &text);
  RValue_Free(&text);
  SetNumber(source, kUser + 2, 5.0, 3);
  RValue* sourceArray = &source.FindById(kUser + 2)->value;
  RefString* str = source.FindById(kUser + 1)->value.str;
  RefArray* arr = sourceArray->arr;
  // Counts are taken after the local text is released and before the copy, so the checks measure
  // only what copying adds.
  int32_t strCount = str->count, arrCount = arr->count;
  RValue* owner = arr->owner;

  CVariableList copy;
  SetNumber(copy, kUser + 7, 1.0);  // replaced by the copy
  // CopyFrom replaces the contents: kUser + 7 goes, and each string or array gains one reference
  // instead of being duplicated. The array's owner stays what it was.
  copy.CopyFrom(&source);
  EXPECT_EQ(copy.count, 2);
  EXPECT_FALSE(copy.HasId(kUser + 7));
  EXPECT_EQ(copy.FindById(kUser + 1)->value.str, str);
  EXPECT_EQ(copy.FindById(kUser + 2)->value.arr, arr);
  EXPECT_EQ(str->count, strCount + 1);
  EXPECT_EQ(arr->count, arrCount + 1);
  EXPECT_EQ(arr->owner, owner);
  // Clearing the copy must give back just the references it took, leaving the source's values
  // alive.
  copy.Clear();
  EXPECT_EQ(str->count, strCount);
  EXPECT_EQ(arr->count, arrCount);
}

// ---- game save ----

class VariableListSaveTest : public VariableListTest {
 protected:
  // The base SetUp has to run first, because it empties the name table that these three
  // definitions fill. Slots 0 to 2 make them kUser + 0 to kUser + 2.
  void SetUp() override {
    VariableListTest::SetUp();
    Variable_DefineFromPackage("alpha", VARSCOPE_SELF, 0);
    Variable_DefineFromPackage("beta", VARSCOPE_SELF, 1);
    Variable_DefineFromPackage("gamma", VARSCOPE_SELF, 2);
    settings_.DebugConsole(&console);
  }
  CaptureConsole console;
};

TEST_F(VariableListSaveTest, SavesAndLoadsEveryVariable) {
  CVariableList list;
  SetNumber(list, kUser + 0, 1.5);
  RValue text;
  RValue_InitString(&text, "two");
  list.SetValue(kUser + 1, ARRAY_INDEX_NONE, &text);
  RValue_Free(&text);
  // Writing element 4 makes this variable an array, so the save covers a number, a string and an
  // array.
  SetNumber(list, kUser + 2, 3.0, 4);

  // Starts at 16 bytes and grows, so the save also has to survive the buffer being enlarged while
  // it is written.
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  list.Serialise(&buffer);
  buffer.Seek(0, 0);
  RValue count = RValue_MakeUnset();
  // The save opens with the number of variables as a signed 32-bit value. Reading it moves the
  // position, hence the second rewind before Deserialise, which reads the count itself.
  ASSERT_EQ(buffer.Read(BUFFER_S32, &count), BUFFER_OK);
  EXPECT_EQ(RValue_ToInt32(&count), 3);

  buffer.Seek(0, 0);
  CVariableList loaded;
  SetNumber(loaded, kUser + 40, 1.0);  // cleared by the load
  ASSERT_TRUE(loaded.Deserialise(&buffer));
  EXPECT_EQ(loaded.count, 3);
  EXPECT_FALSE(loaded.HasId(kUser + 40));
  EXPECT_EQ(ReadNumber(loaded, kUser + 0), 1.5);
  EXPECT_STREQ(RValue_GetStringPointer(&loaded.FindById(kUser + 1)->value), "two");
  EXPECT_EQ(ReadNumber(loaded, kUser + 2, 4), 3.0);
  // A warning would have landed here; empty text means that each name was found.
  EXPECT_EQ(console.text, "");
}

TEST_F(VariableListSaveTest, RemovedVariablesAreNotSaved) {
  CVariableList list;
  for (int32_t i = 0; i < 3; ++i) SetNumber(list, kUser + i, i);
  list.Remove(list.FindById(kUser + 1));
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  list.Serialise(&buffer);
  buffer.Seek(0, 0);
  RValue count = RValue_MakeUnset();
  buffer.Read(BUFFER_S32, &count);
  // The count must cover the two nodes still present, or the load would look for a third variable
  // that was never written.
  EXPECT_EQ(RValue_ToInt32(&count), 2);
  buffer.Seek(0, 0);
  CVariableList loaded;
  ASSERT_TRUE(loaded.Deserialise(&buffer));
  EXPECT_TRUE(loaded.HasId(kUser + 0));
  EXPECT_FALSE(loaded.HasId(kUser + 1));
  EXPECT_TRUE(loaded.HasId(kUser + 2));
}

TEST_F(VariableListSaveTest, NameUnknownToThePackageIsSkippedWithAWarning) {
  CVariableList list;
  // The values 10, 11 and 12 go to alpha, beta and gamma, so each can be recognised after the load
  // whatever its slot.
  for (int32_t i = 0; i < 3; ++i) SetNumber(list, kUser + i, 10.0 + i);
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  list.Serialise(&buffer);

  // The running package knows alpha and gamma (at other slots) but not beta.
  Variable_FreeNames();
  // Loading goes by name: alpha's 10 must arrive at slot 5 and gamma's 12 at slot 0. The value of
  // beta, 11, still has to be read past, or gamma after it would be misread.
  Variable_DefineFromPackage("gamma", VARSCOPE_SELF, 0);
  Variable_DefineFromPackage("alpha", VARSCOPE_SELF, 5);
  buffer.Seek(0, 0);
  CVariableList loaded;
  ASSERT_TRUE(loaded.Deserialise(&buffer));
  EXPECT_EQ(loaded.count, 2);
  EXPECT_EQ(ReadNumber(loaded, kUser + 5), 10.0);
  EXPECT_EQ(ReadNumber(loaded, kUser + 0), 12.0);
  EXPECT_EQ(console.text, "WARNING: Load game failed to find variable \"beta\"\n");
}

TEST_F(VariableListSaveTest, DamagedSaveStopsWithoutCrashing) {
  CVariableList list;
  for (int32_t i = 0; i < 3; ++i) SetNumber(list, kUser + i, i);
  Buffer_Standard full(16, BUFFER_GROW, 1);
  list.Serialise(&full);
  int32_t used = full.GetUsedSize();
  // A cut at 2 ends inside the 4-byte count, 5 and 9 end soon after it, and the last one lacks a
  // single byte. Each must make the load answer false, with no more variables than were saved.
  for (int32_t cut : {2, 5, 9, used / 2, used - 1}) {
    SCOPED_TRACE(cut);
    Buffer_Standard truncated(cut, BUFFER_FIXED, 1);
    truncated.WriteBytes(full.GetData(), 1, (size_t)cut);
    truncated.Seek(0, 0);
    CVariableList loaded;
    EXPECT_FALSE(loaded.Deserialise(&truncated));
    EXPECT_LE(loaded.count, 3);
  }
}

TEST_F(VariableListSaveTest, PrintNamesEachVariable) {
  CVariableList list;
  SetNumber(list, kUser + 0, 1.0);
  CaptureConsole out;
  list.Print(&out);
  // rfind with position 0 matches only at the start of the text, so this pins the name and id but
  // leaves the printed value open.
  EXPECT_EQ(out.text.rfind("alpha(100000) = ", 0), 0u) << out.text;
}

}  // namespace
