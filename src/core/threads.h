// Threads, locks and thread-local slots: the thin layer through which the
// program creates worker threads, guards shared state and keeps per-thread
// marks.
#pragma once
#include <atomic>
#include <cstdint>
#include <pthread.h>

// A recursive lock. The owning thread may lock again and must unlock as often.
// A thread that finds the lock taken spins a while before it sleeps. The name
// documents the lock where it is made; it is not stored.
class CMutex {
 public:
  explicit CMutex(const char* name = nullptr);
  ~CMutex();
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  // Creates the lock's state (the constructor calls it; a second call keeps
  // the state that exists).
  void Init(const char* name);
  // Always true.
  bool Lock();
  void Unlock();

  struct Section;

 private:
  // Allocated from the C library's heap, never from the memory manager, so
  // that the manager's own lock can be made before the manager is ready.
  Section* m_Section = nullptr;
};

// Whether the calling thread is the program's first thread (the one that
// started the process), the owner of every CFirstThreadLock. Known without a
// system call after the thread's first question.
bool Thread_IsFirst();
namespace threads_detail {
// Constant-initialised (constinit here too), so that other files read it
// straight from the thread's block, with no call to a lazy initialiser.
// 0 not asked yet, -1 another thread; the first thread: 1, or 2 where it
// passes the full fence of g_OwnerFullFence (known by its first question).
extern constinit thread_local int8_t t_IsFirst;
// Where the kernel offers no process-wide barrier, the first thread passes a
// full fence on each unlocked entry itself.
extern std::atomic<bool> g_OwnerFullFence;
}  // namespace threads_detail
inline bool Thread_IsFirstFast() {
  const int8_t known = threads_detail::t_IsFirst;
  return known != 0 ? known > 0 : Thread_IsFirst();
}

// A recursive lock taken only once a second thread uses what it guards. Until
// then the program's first thread (the owner) enters without it, marking only
// that it is inside (a plain count: no atomic read-modify-write, and no
// barrier of its own where the kernel offers the process-wide one). The first
// entry of any other thread switches to locked use for good: holding the
// lock, it announces the switch, makes every running thread pass a full
// barrier and waits until the owner has left the unlocked entries it may be
// in; a third thread that finds the switch made queues behind it on the lock.
// An entry of the owner nested in another stays as the outer one is (the
// recursive lock already held, or unlocked until the outer one ends).
// Constant-initialised, so that it works before any constructor has run; the
// lock itself is made on first use by the given routine.
class CFirstThreadLock {
 public:
  explicit constexpr CFirstThreadLock(CMutex* (*mutex)()) : mutex_(mutex) {}
  CFirstThreadLock(const CFirstThreadLock&) = delete;
  CFirstThreadLock& operator=(const CFirstThreadLock&) = delete;

  // Enters; true when the lock was taken. Each Enter is matched by a Leave
  // with its answer, on the same thread.
  inline bool Enter() {
    int32_t depth;
    return EnterAt(&depth);
  }
  inline void Leave(bool locked) {
    if (locked) mutex_()->Unlock();
    if (Thread_IsFirstFast()) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
      ownerDepth_.store(ownerDepth_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    }
  }
  // Enter and Leave for a scoped hold, which keeps what Enter found: *depth
  // gets the owner's depth before this entry (-1 on any other thread), and
  // LeaveAt puts it back, a single store where the hold stayed unlocked.
  // Holds of the owner end in the reverse order of their entries, so the
  // depth before an entry is the depth after its leave.
  inline bool EnterAt(int32_t* depthOut) {
    if (!Thread_IsFirstFast()) {
      *depthOut = -1;
      return EnterOther();
    }
    const int32_t depth = ownerDepth_.load(std::memory_order_relaxed);
    ownerDepth_.store(depth + 1, std::memory_order_relaxed);
    *depthOut = depth;
    // The mark is seen before shared_ is read (the switching thread's
    // process-wide barrier orders the rest).
    if (threads_detail::g_OwnerFullFence.load(std::memory_order_relaxed)) {
      std::atomic_thread_fence(std::memory_order_seq_cst);
    } else {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    if (depth > 0 || !shared_.load(std::memory_order_relaxed)) [[likely]]
      return false;
    return EnterSwitched(depth);
  }
  inline void LeaveAt(bool locked, int32_t depth) {
    if (locked) [[unlikely]]
      Unlock();
    if (depth >= 0) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
      ownerDepth_.store(depth, std::memory_order_release);
    }
  }
  // The unlocked entry of the owner alone, for short sections that make no
  // call: true when the calling thread is the owner and enters without the
  // lock (*depth gets its depth before, for LeaveUnlocked); false with
  // nothing done on any other thread, before the thread's first question,
  // or once a second thread has entered: the caller then takes a hold.
  // (Where the owner must pass a full fence, it takes a hold instead.)
  inline bool TryEnterUnlocked(int32_t* depthOut) {
    if (threads_detail::t_IsFirst != 1) [[unlikely]]
      return false;
    const int32_t depth = ownerDepth_.load(std::memory_order_relaxed);
    ownerDepth_.store(depth + 1, std::memory_order_relaxed);
    // The mark is seen before shared_ is read: the switching thread's
    // process-wide barrier orders the two.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (shared_.load(std::memory_order_relaxed)) [[unlikely]] {
      // Switched: the mark comes off again, and the caller's hold does what
      // a locked or nested entry needs.
      ownerDepth_.store(depth, std::memory_order_release);
      return false;
    }
    *depthOut = depth;
    return true;
  }
  inline void LeaveUnlocked(int32_t depth) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ownerDepth_.store(depth, std::memory_order_release);
  }
  // Whether a second thread has entered, so that every entry locks.
  bool Shared() const { return shared_.load(std::memory_order_acquire); }
  // Takes the lock whoever calls, outside any entry (before a fork, so that
  // the child finds nothing half done): a thread other than the owner
  // switches to locked use first, so that the owner is not inside unlocked.
  void LockOutside();
  void UnlockOutside() { mutex_()->Unlock(); }

 private:
  bool EnterOther();
  bool EnterSwitched(int32_t depth);
  // The lock's release, kept out of line: a hold that stays unlocked (the
  // usual case) then makes no call and saves no register.
  void Unlock();

  std::atomic<bool> shared_{false};
  std::atomic<int32_t> ownerDepth_{0};  // the owner's entries in progress; written by the owner only
  CMutex* (*mutex_)();
};

// Holds a CFirstThreadLock for a scope.
class CFirstThreadHold {
 public:
  explicit CFirstThreadHold(CFirstThreadLock& lock) : lock_(lock), locked_(lock.EnterAt(&depth_)) {}
  ~CFirstThreadHold() { lock_.LeaveAt(locked_, depth_); }
  CFirstThreadHold(const CFirstThreadHold&) = delete;
  CFirstThreadHold& operator=(const CFirstThreadHold&) = delete;

 private:
  CFirstThreadLock& lock_;
  int32_t depth_;  // the owner's depth before the entry, -1 on another thread
  const bool locked_;
};

class CThread;
// A thread's routine: receives its CThread and returns the thread's exit code.
using ThreadRoutine = uint32_t (*)(CThread* thread);

// A worker thread with a cooperative stop request: the routine polls
// IsTerminateRequested between units of work and returns when it reads true.
class CThread {
 public:
  CThread();
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the thread on `routine`. False when the thread could not be made:
  // m_LastError then holds the error code and m_Running is 0.
  bool Start(ThreadRoutine routine, void* userData);
  // Runs on the new thread: clears the thread's allocation-tag mark, runs the
  // routine, clears m_Running and returns the routine's result.
  static uint32_t EntryPoint(CThread* thread);

  void RequestTerminate();
  bool IsTerminateRequested();
  // Waits without time limit until the thread has ended. Returns at once when
  // the thread was never started or has already been waited for.
  void WaitForExit();

  bool IsRunning() const { return m_Running.load(std::memory_order_acquire) != 0; }
  // The routine's result, once WaitForExit has returned.
  uint32_t ExitCode() const { return m_ExitCode; }

  pthread_t m_Handle{};                 // valid while m_HasHandle
  uint32_t m_LastError = 0;             // error code of a failed Start
  uint8_t m_TerminateRequested = 0;     // guarded by m_TermMutex
  std::atomic<uint8_t> m_Running{0};    // 1 from Start until the routine returns
  void* m_UserData = nullptr;
  ThreadRoutine m_Routine = nullptr;
  CMutex* m_TermMutex = nullptr;        // "TermMutex"

 private:
  bool m_HasHandle = false;
  bool m_Joined = false;
  uint32_t m_ExitCode = 0;
};

// Sleeps the calling thread for `milliseconds`.
void Thread_Sleep(uint32_t milliseconds);

// Thread-local slots: an index names a slot that every thread sees with its
// own value; a thread that never set it reads null.
constexpr uint32_t TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
// A new slot, or TLS_OUT_OF_INDEXES when none is left.
uint32_t TLS_Alloc();
// False for an index that is not an allocated slot.
bool TLS_SetValue(uint32_t index, void* value);
// Null for an index that is not an allocated slot.
void* TLS_GetValue(uint32_t index);
bool TLS_Free(uint32_t index);

// The slot that marks the thread keeping allocation tags: start-up allocates
// it and stores 1 on the main thread; threads started by CThread store 0.
// TLS_OUT_OF_INDEXES until start-up has made it.
extern uint32_t g_MemTlsIndex;
