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
