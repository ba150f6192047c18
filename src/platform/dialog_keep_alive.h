// Keeping a remote debugger served while a blocking dialog holds the main
// thread. Our own dialogs run an event loop on the main thread: it calls the
// pass every time round (at most DIALOG_KEEP_ALIVE_MS apart). The desktop's
// message boxes block inside the toolkit with no loop of ours: a thread runs
// the passes meanwhile and is joined before the box's call returns, so only
// one thread ever touches the game at a time.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr int32_t DIALOG_KEEP_ALIVE_MS = 16;

// Filled by a higher layer (the debugger); null members do nothing.
struct DialogKeepAliveHooks {
  void (*begin)() = nullptr;  // before a blocking dialog opens
  void (*pass)() = nullptr;   // serves the debugger once
  void (*end)() = nullptr;    // after it closed
};
// Returns the previous hooks.
DialogKeepAliveHooks Dialog_SetKeepAliveHooks(DialogKeepAliveHooks hooks);
const DialogKeepAliveHooks& Dialog_KeepAliveHooks();

// For the length of one blocking dialog: begin at the start, end at the
// close. With a thread (for calls without a loop of ours) the pass runs on it
// every DIALOG_KEEP_ALIVE_MS until the scope ends; the thread is joined then.
class DialogKeepAliveScope {
 public:
  explicit DialogKeepAliveScope(bool withThread);
  ~DialogKeepAliveScope();
  DialogKeepAliveScope(const DialogKeepAliveScope&) = delete;
  DialogKeepAliveScope& operator=(const DialogKeepAliveScope&) = delete;

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};
