#include "input/shell_builtins.h"

#include <cctype>
#include <cstring>

#include "core/console.h"
#include "input/input_services.h"
#include "platform/dialogs.h"
#include "platform/game_window.h"
#include "platform/gl_window.h"
#include "platform/process.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

void SetPointer(RValue& result, void* pointer) {
  RValue_SetReleased(&result);
  result.ptr = pointer;
  result.kind = KIND_PTR;
}

bool SchemeIs(const std::string& url, const char* scheme) {
  const size_t length = std::strlen(scheme);
  if (url.size() <= length || url[length] != ':') return false;
  for (size_t i = 0; i < length; ++i)
    if (std::tolower((unsigned char)url[i]) != scheme[i]) return false;
  return true;
}

}  // namespace

void F_WindowHandle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  SetPointer(result, g_hWnd);
}

// The window's OpenGL context; null without a window.
void F_WindowDevice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  SetPointer(result, g_hWnd ? static_cast<GlWindow*>(g_hWnd)->Context() : nullptr);
}

int32_t Shell_PriorityNiceness(int32_t level) {
  switch (level) {
    case -3: return 19;
    case -2: return 10;
    case -1: return 5;
    case 1: return -5;
    case 2: return -10;
    case 3: return -20;
    default: return 0;
  }
}

// A more favoured priority than the process has needs the right to raise
// it; without that the request is said on the debug console and the
// priority stays.
void F_SetProgramPriority(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  const int32_t niceness = Shell_PriorityNiceness(Arg_Int32(args, 0));
  if (!Process_SetNiceness(niceness) && g_DebugConsole)
    g_DebugConsole->Output("set_program_priority: the system refused niceness %d\n", niceness);
}

// The window's caption changes; the caption the dialogs use does not.
void F_SetApplicationTitle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  const char* text = Arg_Text(args, 0);
  GameWindow_SetCaption(text ? text : "");
}

void F_ClipboardHasText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  result = RValue_MakeBool(Platform_HasClipboardText());
}

// A value that is not a string answers 0 and leaves the clipboard alone; an
// empty string empties it.
void F_ClipboardSetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  if (args[0].Kind() != KIND_STRING) {
    result = RValue_MakeReal(0.0);
    return;
  }
  Platform_SetClipboardText(args[0].str ? args[0].str->text : "");
}

void F_ClipboardGetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  RValue_SetString(&result, Platform_GetClipboardText().c_str());
}

std::string Shell_NormaliseUrl(const char* url) {
  std::string out;
  for (const char* p = url ? url : ""; *p;) {
    if (*p != '/' && *p != '\\') {
      out += *p++;
      continue;
    }
    size_t run = 0;
    while (p[run] == '/' || p[run] == '\\') ++run;
    const bool afterColon = !out.empty() && out.back() == ':';
    out.append(afterColon && run >= 2 ? 2 : 1, '/');
    p += run;
  }
  return out;
}

bool Shell_StartUrlOpener(const char* url) {
  const std::string address = Shell_NormaliseUrl(url);
  const bool web = (SchemeIs(address, "http") || SchemeIs(address, "https")) &&
                   address.find("://") == address.find(':');
  const bool mail = SchemeIs(address, "mailto");
  if (!web && !mail) {
    if (g_DebugConsole) g_DebugConsole->Output("OpenURL: only http, https and mailto addresses are opened.\n");
    return false;
  }
  // A line break or other control character could make the opener see two
  // addresses (or a command) in the one argument: the control bytes, the
  // C1 controls (U+0080 to U+009F, NEL among them) and the Unicode line and
  // paragraph separators (U+2028, U+2029).
  for (size_t i = 0; i < address.size(); ++i) {
    const unsigned char c = (unsigned char)address[i];
    const unsigned char next = i + 1 < address.size() ? (unsigned char)address[i + 1] : 0;
    const unsigned char third = i + 2 < address.size() ? (unsigned char)address[i + 2] : 0;
    const bool c1 = c == 0xC2 && next >= 0x80 && next <= 0x9F;
    const bool separator = c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9);
    if (c < 0x20 || c == 0x7F || c1 || separator) {
      if (g_DebugConsole) g_DebugConsole->Output("OpenURL: an address holding control characters is not opened.\n");
      return false;
    }
  }
  if (Process_Start({"xdg-open", address}, nullptr, false)) return true;
  if (g_DebugConsole) g_DebugConsole->Output("OpenURL: xdg-open could not be started.\n");
  return false;
}

double Shell_OpenUrl(const char* url) {
  if (Shell_StartUrlOpener(url)) return 0;
  Error_ShowRuntime("Could not launch openUrl", false);
  return 1;
}
