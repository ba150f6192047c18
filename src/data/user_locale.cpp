/*
 * Makes the user's locale object once, on the first call, and hands that same object to later
 * callers.
 */
#include "data/user_locale.h"

#include <initializer_list>

namespace {

locale_t MakeUserLocale() {
  for (const char* name : {"", "C.UTF-8", "C"}) {
    if (locale_t locale = newlocale(LC_ALL_MASK, name, (locale_t)0)) return locale;
  }
  return LC_GLOBAL_LOCALE;
}

}  // namespace

locale_t UserLocale_Get() {
  static const locale_t locale = MakeUserLocale();
  return locale;
}
