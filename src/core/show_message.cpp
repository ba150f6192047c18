/*
 * Shows a message box after running two replaceable window hooks, first the one that leaves full
 * screen, then the caption's; the defaults make both calls valid before any are installed.
 */
#include "core/show_message.h"

#include "platform/message_box.h"

namespace {
void NoFullscreen() {}
const char* NoCaption() { return nullptr; }
MessageWindowHooks s_Window = {NoFullscreen, NoCaption};
}  // namespace

void ShowMessage_SetWindowHooks(const MessageWindowHooks& hooks) { s_Window = hooks; }

const MessageWindowHooks& ShowMessage_WindowHooks() { return s_Window; }

int32_t Common_ShowMessage(const char* text) {
  s_Window.exitFullscreen();
  const char* caption = s_Window.caption();
  // Null text or caption becomes an empty string.
  return Platform_ShowMessageBox(text ? text : "", caption ? caption : "") ? MESSAGE_RESULT_OK
                                                                          : MESSAGE_RESULT_NOT_SHOWN;
}
