// A small library for the tests of external calls: one function for every
// argument shape a definition may have (up to four arguments, each a double
// or a text; five to sixteen doubles), each with a double and a text result,
// plus the pieces that check the rest: a count of calls, a null text result,
// the callback registration and a thread that posts an asynchronous event.
//
// The shape functions are written out by write_shapes.py at build time.
//
// Every shape function folds its arguments the same way, so a test can
// compute the expected value on its own: acc = acc * 3 + v for each argument
// in order, v the double itself or, for a text, the sum of (position + 1) *
// byte over its bytes (-1 for a null text). The text form of a result is
// "%.17g" of the fold followed by "|" and each text argument, "|" apart
// ("(null)" for a null one).
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "external_test_library.h"

// The lib_ variables are the library's own state (it stands in for a game's
// native library and is loaded by the runtime under test), not the runtime's.

int lib_calls = 0;
_Thread_local char lib_text[4096];

double text_value(const char* t) {
  if (t == NULL) return -1.0;
  double v = 0.0;
  for (size_t i = 0; t[i] != 0; ++i) v += (double)(i + 1) * (unsigned char)t[i];
  return v;
}

void append_text(const char* t) {
  size_t used = strlen(lib_text);
  snprintf(lib_text + used, sizeof lib_text - used, "|%s", t ? t : "(null)");
}

EXPORT double ext_count_calls(void) { return lib_calls; }
EXPORT const char* ext_null_text(void) { ++lib_calls; return NULL; }

// ---- Callbacks ----

typedef void (*post_map_fn)(int32_t map, int32_t event);
typedef int32_t (*create_map_fn)(int32_t n, ...);
typedef void (*add_real_fn)(int32_t map, const char* key, double value);
typedef void (*add_text_fn)(int32_t map, const char* key, const char* text);

static post_map_fn lib_post;
static create_map_fn lib_create;
static add_real_fn lib_add_real;
static add_text_fn lib_add_text;
static int lib_near_miss_called = 0;

EXPORT void RegisterCallbacks(post_map_fn post, create_map_fn create, add_real_fn add_real, add_text_fn add_text) {
  lib_post = post;
  lib_create = create;
  lib_add_real = add_real;
  lib_add_text = add_text;
}

// A name that only contains the registration name: never handed the entry points.
EXPORT void MyRegisterCallbacksToo(void* a, void* b, void* c, void* d) { lib_near_miss_called = 1; }
EXPORT double ext_near_miss_called(void) { return lib_near_miss_called; }

EXPORT double ext_registered(void) { return lib_post && lib_create && lib_add_real && lib_add_text ? 1.0 : 0.0; }

static pthread_t lib_thread;
static double lib_thread_value;
static int lib_thread_started = 0;

static void* post_event(void* unused) {
  int32_t map = lib_create(2, "value", lib_thread_value, (const char*)NULL, "kind", 0.0, "from a thread");
  lib_add_real(map, "extra", lib_thread_value * 2.0);
  lib_add_text(map, "note", "added later");
  lib_post(map, 70);
  return NULL;
}

// Starts a thread that builds a map and posts it as event 70; 1 when started.
EXPORT double ext_post_from_thread(double value) {
  if (!lib_create || lib_thread_started) return 0.0;
  lib_thread_value = value;
  lib_thread_started = pthread_create(&lib_thread, NULL, post_event, NULL) == 0;
  return lib_thread_started ? 1.0 : 0.0;
}

// Waits for that thread; 1 when there was one.
EXPORT double ext_join(void) {
  if (!lib_thread_started) return 0.0;
  pthread_join(lib_thread, NULL);
  lib_thread_started = 0;
  return 1.0;
}
