/*
 * Holds the one set of debugger hooks and brackets a blocking dialog with its begin and end,
 * repeating the pass on a thread when asked.
 */
#include "platform/dialog_keep_alive.h"

#include <chrono>

namespace {
DialogKeepAliveHooks s_Hooks;
}  // namespace

DialogKeepAliveHooks Dialog_SetKeepAliveHooks(DialogKeepAliveHooks hooks) {
  DialogKeepAliveHooks old = s_Hooks;
  s_Hooks = hooks;
  return old;
}

const DialogKeepAliveHooks& Dialog_KeepAliveHooks() { return s_Hooks; }

DialogKeepAliveScope::DialogKeepAliveScope(bool withThread) {
  if (s_Hooks.begin != nullptr) s_Hooks.begin();
  void (*pass)() = s_Hooks.pass;
  if (!withThread || pass == nullptr) return;
  thread_ = std::thread([this, pass] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      // The pass runs unlocked, so the destructor can set stop_ meanwhile; the wait's predicate
      // catches a stop set before the wait began.
      lock.unlock();
      pass();
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(DIALOG_KEEP_ALIVE_MS), [this] { return stop_; });
    }
  });
}

DialogKeepAliveScope::~DialogKeepAliveScope() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  if (s_Hooks.end != nullptr) s_Hooks.end();
}
