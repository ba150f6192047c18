// Stacks, queues and priority queues through their built-ins and records.
#include <gtest/gtest.h>

#include "ds_fixture.h"

namespace dstest {
namespace {

// Drives stacks, queues and priority queues by index through the named built-ins; only the queue
// test also opens the record behind an index, to see its storage. Error counts add up over a test,
// so each later check expects the earlier reports plus its own.
class DsStackQueue : public DsWorld {};

TEST_F(DsStackQueue, StackPopsInReverseAndReportsBadIndexes) {
  int32_t s = (int32_t)Real("ds_stack_create");
  Call("ds_stack_push", {Num(s), Num(1), Num(2), Str("three")});
  EXPECT_EQ(Text("ds_stack_top", {Num(s)}), "three");
  EXPECT_EQ(Text("ds_stack_pop", {Num(s)}), "three");
  EXPECT_EQ(Real("ds_stack_pop", {Num(s)}), 2);
  EXPECT_EQ(Real("ds_stack_pop", {Num(s)}), 1);
  EXPECT_EQ(KindOf("ds_stack_pop", {Num(s)}), KIND_UNDEFINED);
  EXPECT_EQ(KindOf("ds_stack_top", {Num(s)}), KIND_UNDEFINED);
  EXPECT_EQ(Real("ds_stack_empty", {Num(s)}), 1);
  EXPECT_EQ(Errors(), 0);

  Call("ds_stack_push", {Num(s)});
  EXPECT_EQ(BadIndexErrors(), 1) << "a push without values is the bad-index error";
  Call("ds_stack_destroy", {Num(s)});
  Call("ds_stack_destroy", {Num(s)});
  EXPECT_EQ(BadIndexErrors(), 2) << "unlike lists and maps, a second destroy is reported";
  // A size query on a destroyed index answers 0 and also raises the third report, so the number
  // alone can't tell a missing stack from an empty one.
  EXPECT_EQ(Real("ds_stack_size", {Num(s)}), 0);
  EXPECT_EQ(BadIndexErrors(), 3);
  // The freed index is handed out again at once. An old copy of it then reaches the new stack,
  // which is why the next size query adds no fourth report.
  EXPECT_EQ(Real("ds_stack_create"), s) << "the index names the new stack";
  EXPECT_EQ(Real("ds_stack_size", {Num(s)}), 0);
  EXPECT_EQ(BadIndexErrors(), 3);
}

TEST_F(DsStackQueue, StackCopyAndClear) {
  int32_t a = (int32_t)Real("ds_stack_create"), b = (int32_t)Real("ds_stack_create");
  Call("ds_stack_push", {Num(a), Str("x"), Str("y")});
  Call("ds_stack_copy", {Num(b), Num(a)});
  // Clearing the source before popping from the copy shows that b holds entries of its own.
  Call("ds_stack_clear", {Num(a)});
  EXPECT_EQ(Real("ds_stack_size", {Num(a)}), 0);
  EXPECT_EQ(Text("ds_stack_pop", {Num(b)}), "y");
  Call("ds_stack_copy", {Num(b), Num(99)});
  EXPECT_EQ(BadIndexErrors(), 1);
}

TEST_F(DsStackQueue, QueueKeepsOrderAndCompactsAfterManyDequeues) {
  int32_t q = (int32_t)Real("ds_queue_create");
  Call("ds_queue_enqueue", {Num(q), Num(1), Num(2), Num(3)});
  EXPECT_EQ(Real("ds_queue_head", {Num(q)}), 1);
  EXPECT_EQ(Real("ds_queue_tail", {Num(q)}), 3);
  EXPECT_EQ(Real("ds_queue_dequeue", {Num(q)}), 1);
  EXPECT_EQ(Real("ds_queue_size", {Num(q)}), 2);
  Call("ds_queue_enqueue", {Num(q)});
  EXPECT_EQ(Errors(), 0) << "an enqueue of nothing is silent";
  Call("ds_queue_clear", {Num(q)});
  EXPECT_EQ(KindOf("ds_queue_dequeue", {Num(q)}), KIND_UNDEFINED);

  CDS_Queue* queue = g_DsQueues.Get(q);
  for (int i = 0; i < 40; ++i) Call("ds_queue_enqueue", {Num(q), Num(i)});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Real("ds_queue_dequeue", {Num(q)}), i);
  // The 40 enqueues put tail at 40. After 20 dequeues head is 20, which isn't above half the tail,
  // so nothing moves. The 21st makes it 21, and the remaining 19 entries slide to the front: slot
  // i then holds 21 + i.
  EXPECT_EQ(queue->head, 20) << "20 is not above 40 / 2";
  EXPECT_EQ(Real("ds_queue_dequeue", {Num(q)}), 20);
  EXPECT_EQ(queue->head, 0);
  EXPECT_EQ(queue->tail, 19);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(queue->values[i].val, 21 + i);
}

TEST_F(DsStackQueue, PriorityExtremesTiesAndDeletes) {
  int32_t p = (int32_t)Real("ds_priority_create");
  EXPECT_EQ(Real("ds_priority_delete_min", {Num(p)}), 0) << "an empty queue gives the number 0";
  // On an empty queue a find gives undefined while a delete gives the number 0, so only the find
  // tells empty from a stored 0.
  EXPECT_EQ(KindOf("ds_priority_find_min", {Num(p)}), KIND_UNDEFINED);
  Call("ds_priority_add", {Num(p), Str("a"), Num(5)});
  Call("ds_priority_add", {Num(p), Str("b"), Num(1)});
  Call("ds_priority_add", {Num(p), Str("c"), Num(1)});
  EXPECT_EQ(Text("ds_priority_find_min", {Num(p)}), "b") << "the earliest of equal priorities";
  EXPECT_EQ(Text("ds_priority_find_max", {Num(p)}), "a");
  EXPECT_EQ(Text("ds_priority_delete_min", {Num(p)}), "b");
  EXPECT_EQ(Text("ds_priority_find_min", {Num(p)}), "c") << "the last entry moved into the freed place";
  EXPECT_EQ(Real("ds_priority_find_priority", {Num(p), Str("a")}), 5);
  // Lowering "a" from 5 to 0 makes it the new minimum. The same call for the absent "zz" adds no
  // entry and raises no error.
  Call("ds_priority_change_priority", {Num(p), Str("a"), Num(0)});
  Call("ds_priority_change_priority", {Num(p), Str("zz"), Num(9)});
  EXPECT_EQ(KindOf("ds_priority_find_priority", {Num(p), Str("zz")}), KIND_UNDEFINED);
  EXPECT_EQ(Text("ds_priority_find_min", {Num(p)}), "a");
  Call("ds_priority_delete_value", {Num(p), Str("a")});
  EXPECT_EQ(Real("ds_priority_size", {Num(p)}), 1);
  EXPECT_EQ(Text("ds_priority_delete_max", {Num(p)}), "c");
  EXPECT_EQ(Real("ds_priority_empty", {Num(p)}), 1);
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
}  // namespace dstest
