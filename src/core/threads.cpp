#include "core/threads.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <new>

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

uint32_t g_MemTlsIndex = TLS_OUT_OF_INDEXES;

// ---------------------------------------------------------------------------
// CFirstThreadLock

namespace threads_detail {
constinit thread_local int8_t t_IsFirst = 0;
std::atomic<bool> g_OwnerFullFence{true};
}  // namespace threads_detail

namespace {
int Membarrier(int command) { return static_cast<int>(syscall(__NR_membarrier, command, 0, 0)); }
}  // namespace

bool Thread_IsFirst() {
  using threads_detail::t_IsFirst;
  if (t_IsFirst == 0) {
    const bool first = syscall(SYS_gettid) == getpid();
    if (first) {
      // The first question of the first thread comes before any other thread
      // exists (the memory manager asks on the program's first allocation):
      // the barrier of every thread at once is set up then, when the kernel
      // offers it to this process.
      static bool registered = false;
      if (!registered) {
        registered = true;
        threads_detail::g_OwnerFullFence.store(Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0,
                                               std::memory_order_relaxed);
      }
    }
    t_IsFirst = first ? (threads_detail::g_OwnerFullFence.load(std::memory_order_relaxed) ? 2 : 1) : -1;
  }
  return t_IsFirst > 0;
}

bool CFirstThreadLock::EnterOther() {
  CMutex* mutex = mutex_();
  mutex->Lock();
  if (!shared_.load(std::memory_order_relaxed)) {
    // The lock is held through the wait, so a third thread that finds the
    // switch made queues behind it instead of running beside the owner's
    // unlocked entry.
    shared_.store(true, std::memory_order_seq_cst);
    // Orders the store before the read of the owner's depth, the twin of the
    // owner's fence between its depth and its read of shared_.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!threads_detail::g_OwnerFullFence.load(std::memory_order_relaxed)) Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    while (ownerDepth_.load(std::memory_order_acquire) != 0) sched_yield();
  }
  return true;
}

bool CFirstThreadLock::EnterSwitched(int32_t depth) {
  // Switched: the mark comes off while the owner waits for the lock, which
  // the switching thread holds until no entry of the owner runs unlocked.
  ownerDepth_.store(depth, std::memory_order_release);
  mutex_()->Lock();
  ownerDepth_.store(depth + 1, std::memory_order_relaxed);
  return true;
}

[[gnu::noinline]] void CFirstThreadLock::Unlock() { mutex_()->Unlock(); }

void CFirstThreadLock::LockOutside() {
  if (Thread_IsFirstFast()) {
    mutex_()->Lock();
  } else {
    EnterOther();
  }
}

// ---------------------------------------------------------------------------
// CMutex

namespace {
// How often a thread retries a taken lock before it sleeps on it.
constexpr int kSpinCount = 1024;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

struct CMutex::Section {
  pthread_mutex_t mutex;              // plain lock; recursion is counted here
  std::atomic<pthread_t> owner;       // 0 when free
  std::atomic<uint32_t> locked;       // 1 while held, for the spinning threads
  uint32_t recursion;
};

CMutex::CMutex(const char* name) { Init(name); }

void CMutex::Init(const char*) {
  if (m_Section) return;
  void* storage = std::malloc(sizeof(Section));
  if (!storage) return;  // a lock that could not be made stays a no-op
  Section* s = new (storage) Section;
  pthread_mutex_init(&s->mutex, nullptr);
  s->owner.store(pthread_t{}, std::memory_order_relaxed);
  s->locked.store(0, std::memory_order_relaxed);
  s->recursion = 0;
  m_Section = s;
}

CMutex::~CMutex() {
  if (!m_Section) return;
  pthread_mutex_destroy(&m_Section->mutex);
  m_Section->~Section();
  std::free(m_Section);
  m_Section = nullptr;
}

bool CMutex::Lock() {
  Section* s = m_Section;
  if (!s) return true;
  const pthread_t self = pthread_self();
  // Only this thread can have stored its own id, so a relaxed read suffices.
  if (s->owner.load(std::memory_order_relaxed) == self) {
    ++s->recursion;
    return true;
  }
  bool taken = false;
  for (int i = 0; i < kSpinCount; ++i) {
    if (s->locked.load(std::memory_order_relaxed) == 0 && pthread_mutex_trylock(&s->mutex) == 0) {
      taken = true;
      break;
    }
    CpuRelax();
  }
  if (!taken) pthread_mutex_lock(&s->mutex);
  s->locked.store(1, std::memory_order_relaxed);
  s->owner.store(self, std::memory_order_relaxed);
  s->recursion = 1;
  return true;
}

void CMutex::Unlock() {
  Section* s = m_Section;
  if (!s) return;
  if (--s->recursion != 0) return;
  s->owner.store(pthread_t{}, std::memory_order_relaxed);
  s->locked.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&s->mutex);
}

// ---------------------------------------------------------------------------
// CThread

CThread::CThread() { m_TermMutex = new (std::nothrow) CMutex("TermMutex"); }

CThread::~CThread() {
  // A thread that was never waited for releases its resources when it ends.
  if (m_HasHandle && !m_Joined) pthread_detach(m_Handle);
  delete m_TermMutex;
  m_TermMutex = nullptr;
}

namespace {
void* ThreadTrampoline(void* arg) {
  uint32_t code = CThread::EntryPoint(static_cast<CThread*>(arg));
  return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}
}  // namespace

bool CThread::Start(ThreadRoutine routine, void* userData) {
  m_UserData = userData;
  m_Routine = routine;
  m_Running.store(1, std::memory_order_release);
  pthread_t handle;
  int err = pthread_create(&handle, nullptr, ThreadTrampoline, this);
  if (err != 0) {
    m_LastError = static_cast<uint32_t>(err);
    m_Running.store(0, std::memory_order_release);
    return false;
  }
  m_Handle = handle;
  m_HasHandle = true;
  m_Joined = false;
  return true;
}

uint32_t CThread::EntryPoint(CThread* thread) {
  TLS_SetValue(g_MemTlsIndex, nullptr);
  uint32_t result = thread->m_Routine ? thread->m_Routine(thread) : 0;
  thread->m_Running.store(0, std::memory_order_release);
  return result;
}

void CThread::RequestTerminate() {
  if (m_TermMutex) m_TermMutex->Lock();
  m_TerminateRequested = 1;
  if (m_TermMutex) m_TermMutex->Unlock();
}

bool CThread::IsTerminateRequested() {
  if (m_TermMutex) m_TermMutex->Lock();
  bool requested = m_TerminateRequested != 0;
  if (m_TermMutex) m_TermMutex->Unlock();
  return requested;
}

void CThread::WaitForExit() {
  if (!m_HasHandle || m_Joined) return;
  void* result = nullptr;
  if (pthread_join(m_Handle, &result) == 0) {
    m_Joined = true;
    m_ExitCode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
  }
}

// ---------------------------------------------------------------------------
// Sleep and thread-local slots

void Thread_Sleep(uint32_t milliseconds) {
  timespec req{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

namespace {
// Which slot indexes are allocated: reading a slot that is not is an error
// that returns null rather than undefined behaviour.
constexpr uint32_t kMaxSlots = PTHREAD_KEYS_MAX;
std::atomic<bool> s_SlotInUse[kMaxSlots];

bool SlotValid(uint32_t index) {
  return index < kMaxSlots && s_SlotInUse[index].load(std::memory_order_acquire);
}
}  // namespace

uint32_t TLS_Alloc() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return TLS_OUT_OF_INDEXES;
  if (key >= kMaxSlots) {
    pthread_key_delete(key);
    return TLS_OUT_OF_INDEXES;
  }
  s_SlotInUse[key].store(true, std::memory_order_release);
  return static_cast<uint32_t>(key);
}

bool TLS_SetValue(uint32_t index, void* value) {
  if (!SlotValid(index)) return false;
  return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

void* TLS_GetValue(uint32_t index) {
  if (!SlotValid(index)) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool TLS_Free(uint32_t index) {
  if (!SlotValid(index)) return false;
  s_SlotInUse[index].store(false, std::memory_order_release);
  return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0;
}
