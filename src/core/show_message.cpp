#include "core/show_message.h"

#include "graphics/graphics_services.h"
#include "platform/message_box.h"

int32_t Common_ShowMessage(const char* text) {
  Graphics_ExitFullscreen();
  return Platform_ShowMessageBox(text ? text : "", g_WindowCaption ? g_WindowCaption : "") ? MESSAGE_RESULT_OK
                                                                                         : MESSAGE_RESULT_NOT_SHOWN;
}
