#include "core/threads.h"
#include "interpreter_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(CMutexTest, RecursiveLockIsFreeAfterAsManyUnlocks) {
  CMutex mutex("TestMutex");
  EXPECT_TRUE(mutex.Lock());
  EXPECT_TRUE(mutex.Lock());
  mutex.Unlock();
  // Still held once: another thread must wait.
  std::atomic<bool> otherHolds{false};
  std::thread other([&] {
    mutex.Lock();
    otherHolds = true;
    mutex.Unlock();
  });
  Thread_Sleep(50);
  EXPECT_FALSE(otherHolds.load());
  mutex.Unlock();
  other.join();
  EXPECT_TRUE(otherHolds.load());
}

// Increments under a nested lock from several threads: none is lost.
TEST(CMutexTest, ExcludesOtherThreads) {
  CMutex mutex("Counter");
  constexpr int kThreads = 6;
  constexpr int kSteps = 20000;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kSteps; ++i) {
        mutex.Lock();
        mutex.Lock();
        const int64_t seen = counter;
        counter = seen + 1;
        mutex.Unlock();
        mutex.Unlock();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kSteps);
}

uint32_t ReturnAtOnce(CThread* thread) {
  *static_cast<int*>(thread->m_UserData) += 1;
  return 42;
}

TEST(CThreadTest, RoutineResultAndRunningFlag) {
  CThread thread;
  EXPECT_NE(thread.m_TermMutex, nullptr);
  EXPECT_FALSE(thread.IsRunning());
  int calls = 0;
  ASSERT_TRUE(thread.Start(ReturnAtOnce, &calls));
  thread.WaitForExit();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ExitCode(), 42u);
  EXPECT_EQ(calls, 1);
  thread.WaitForExit();  // waiting again returns at once
}

TEST(CThreadTest, WaitWithoutStartReturns) {
  CThread thread;
  thread.WaitForExit();
  EXPECT_FALSE(thread.IsRunning());
}

uint32_t RunUntilAsked(CThread* thread) {
  auto* rounds = static_cast<std::atomic<int>*>(thread->m_UserData);
  while (!thread->IsTerminateRequested()) {
    rounds->fetch_add(1);
    Thread_Sleep(1);
  }
  return 7;
}

TEST(CThreadTest, StopsWhenAsked) {
  CThread thread;
  std::atomic<int> rounds{0};
  EXPECT_FALSE(thread.IsTerminateRequested());
  ASSERT_TRUE(thread.Start(RunUntilAsked, &rounds));
  while (rounds.load() < 3) Thread_Sleep(1);
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.IsTerminateRequested());
  thread.RequestTerminate();
  EXPECT_TRUE(thread.IsTerminateRequested());
  thread.WaitForExit();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ExitCode(), 7u);
}

uint32_t ReadTagMark(CThread* thread) {
  *static_cast<void**>(thread->m_UserData) = TLS_GetValue(g_MemTlsIndex);
  return 0;
}

// A worker never counts as the thread that keeps allocation tags, even when
// the starting thread does.
TEST(CThreadTest, WorkerClearsTheTagMark) {
  harness::FakeState state;
  state.MemoryTagSlot(TLS_Alloc());
  ASSERT_NE(g_MemTlsIndex, TLS_OUT_OF_INDEXES);
  ASSERT_TRUE(TLS_SetValue(g_MemTlsIndex, reinterpret_cast<void*>(1)));
  void* seen = reinterpret_cast<void*>(99);
  CThread thread;
  ASSERT_TRUE(thread.Start(ReadTagMark, &seen));
  thread.WaitForExit();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(TLS_GetValue(g_MemTlsIndex), reinterpret_cast<void*>(1));
  EXPECT_TRUE(TLS_Free(g_MemTlsIndex));
}

TEST(ThreadLocalSlotTest, EachThreadHasItsOwnValue) {
  const uint32_t slot = TLS_Alloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(TLS_GetValue(slot), nullptr);  // never set on this thread
  int mine = 0, theirs = 0;
  ASSERT_TRUE(TLS_SetValue(slot, &mine));
  void* seenBefore = reinterpret_cast<void*>(1);
  void* seenAfter = nullptr;
  std::thread other([&] {
    seenBefore = TLS_GetValue(slot);
    TLS_SetValue(slot, &theirs);
    seenAfter = TLS_GetValue(slot);
  });
  other.join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  EXPECT_EQ(TLS_GetValue(slot), &mine);
  EXPECT_TRUE(TLS_Free(slot));
}

TEST(ThreadLocalSlotTest, IndexesThatAreNotSlots) {
  int value = 0;
  for (uint32_t index : {TLS_OUT_OF_INDEXES, 0x7FFFFFFFu}) {
    EXPECT_FALSE(TLS_SetValue(index, &value));
    EXPECT_EQ(TLS_GetValue(index), nullptr);
    EXPECT_FALSE(TLS_Free(index));
  }
  const uint32_t slot = TLS_Alloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  ASSERT_TRUE(TLS_Free(slot));
  EXPECT_FALSE(TLS_SetValue(slot, &value));  // freed
  EXPECT_EQ(TLS_GetValue(slot), nullptr);
  EXPECT_FALSE(TLS_Free(slot));
}

// A lock of the first-thread kind with a mutex of its own, which no thread
// has entered before these tests.
CMutex* NestedHoldMutex() {
  static CMutex mutex("NestedHoldMutex");
  return &mutex;
}

// The first thread's holds nested in an outer one: their ends leave the
// outer hold in force, before a second thread arrives (the outer hold is
// unlocked, and the arriving thread waits for its end) and after (the outer
// hold has the lock, and another thread queues behind it).
TEST(CFirstThreadLockTest, InnerHoldsEndingLeaveTheOuterOneInForceBeforeAndAfterTheSwitch) {
  ASSERT_TRUE(Thread_IsFirst());
  CFirstThreadLock lock{NestedHoldMutex};
  for (bool switchedBefore : {false, true}) {
    SCOPED_TRACE(switchedBefore ? "after the switch" : "before the switch");
    std::atomic<bool> entered{false};
    std::thread other;
    {
      CFirstThreadHold outer(lock);
      EXPECT_EQ(lock.Shared(), switchedBefore);
      {
        CFirstThreadHold inner(lock);
        CFirstThreadHold innermost(lock);
      }
      other = std::thread([&] {
        CFirstThreadHold hold(lock);
        entered = true;
      });
      while (!lock.Shared()) std::this_thread::yield();
      { CFirstThreadHold inner(lock); }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(entered.load());
    }
    other.join();
    EXPECT_TRUE(entered.load());
  }
}

// Once switched, nested holds of the first thread and holds of another
// exclude each other: no increment of a plain counter is lost.
TEST(CFirstThreadLockTest, NestedHoldsOfBothThreadsExcludeEachOtherOnceSwitched) {
  CFirstThreadLock lock{NestedHoldMutex};
  constexpr int kSteps = 50000;
  int64_t counter = 0;
  auto work = [&] {
    for (int i = 0; i < kSteps; ++i) {
      CFirstThreadHold outer(lock);
      const int64_t seen = counter;
      { CFirstThreadHold inner(lock); }
      counter = seen + 1;
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_TRUE(lock.Shared());
  EXPECT_EQ(counter, int64_t{2} * kSteps);
}

TEST(ThreadSleepTest, SleepsAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  Thread_Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
