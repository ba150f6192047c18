// A small library for the tests of external calls: one function for every
// argument shape a definition may have (up to four arguments, each a double
// or a text; five to sixteen doubles), each with a double and a text result,
// plus the pieces that check the rest: a count of calls, a null text result,
// the callback registration and a thread that posts an asynchronous event.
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

#define EXPORT __attribute__((visibility("default")))

static int g_calls = 0;
static _Thread_local char g_text[4096];

static double text_value(const char* t) {
  if (t == NULL) return -1.0;
  double v = 0.0;
  for (size_t i = 0; t[i] != 0; ++i) v += (double)(i + 1) * (unsigned char)t[i];
  return v;
}

static void append_text(const char* t) {
  size_t used = strlen(g_text);
  snprintf(g_text + used, sizeof g_text - used, "|%s", t ? t : "(null)");
}

EXPORT double ext_count_calls(void) { return g_calls; }
EXPORT const char* ext_null_text(void) { ++g_calls; return NULL; }

EXPORT double shape_none(void) {
  ++g_calls;
  double acc = 0.0;
  return acc;
}

EXPORT const char* shape_none_text(void) {
  ++g_calls;
  double acc = 0.0;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_r(double a0) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  return acc;
}

EXPORT const char* shape_r_text(double a0) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_t(const char* a0) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  return acc;
}

EXPORT const char* shape_t_text(const char* a0) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  return g_text;
}

EXPORT double shape_rr(double a0, double a1) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  return acc;
}

EXPORT const char* shape_rr_text(double a0, double a1) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rt(double a0, const char* a1) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  return acc;
}

EXPORT const char* shape_rt_text(double a0, const char* a1) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a1);
  return g_text;
}

EXPORT double shape_tr(const char* a0, double a1) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  return acc;
}

EXPORT const char* shape_tr_text(const char* a0, double a1) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  return g_text;
}

EXPORT double shape_tt(const char* a0, const char* a1) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  return acc;
}

EXPORT const char* shape_tt_text(const char* a0, const char* a1) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a1);
  return g_text;
}

EXPORT double shape_rrr(double a0, double a1, double a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  return acc;
}

EXPORT const char* shape_rrr_text(double a0, double a1, double a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrt(double a0, double a1, const char* a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  return acc;
}

EXPORT const char* shape_rrt_text(double a0, double a1, const char* a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a2);
  return g_text;
}

EXPORT double shape_rtr(double a0, const char* a1, double a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  return acc;
}

EXPORT const char* shape_rtr_text(double a0, const char* a1, double a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a1);
  return g_text;
}

EXPORT double shape_rtt(double a0, const char* a1, const char* a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  return acc;
}

EXPORT const char* shape_rtt_text(double a0, const char* a1, const char* a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a1);
  append_text(a2);
  return g_text;
}

EXPORT double shape_trr(const char* a0, double a1, double a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  return acc;
}

EXPORT const char* shape_trr_text(const char* a0, double a1, double a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  return g_text;
}

EXPORT double shape_trt(const char* a0, double a1, const char* a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  return acc;
}

EXPORT const char* shape_trt_text(const char* a0, double a1, const char* a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a2);
  return g_text;
}

EXPORT double shape_ttr(const char* a0, const char* a1, double a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  return acc;
}

EXPORT const char* shape_ttr_text(const char* a0, const char* a1, double a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a1);
  return g_text;
}

EXPORT double shape_ttt(const char* a0, const char* a1, const char* a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  return acc;
}

EXPORT const char* shape_ttt_text(const char* a0, const char* a1, const char* a2) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a1);
  append_text(a2);
  return g_text;
}

EXPORT double shape_rrrr(double a0, double a1, double a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  return acc;
}

EXPORT const char* shape_rrrr_text(double a0, double a1, double a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrt(double a0, double a1, double a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + text_value(a3);
  return acc;
}

EXPORT const char* shape_rrrt_text(double a0, double a1, double a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + text_value(a3);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a3);
  return g_text;
}

EXPORT double shape_rrtr(double a0, double a1, const char* a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + a3;
  return acc;
}

EXPORT const char* shape_rrtr_text(double a0, double a1, const char* a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + a3;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a2);
  return g_text;
}

EXPORT double shape_rrtt(double a0, double a1, const char* a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + text_value(a3);
  return acc;
}

EXPORT const char* shape_rrtt_text(double a0, double a1, const char* a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + text_value(a3);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a2);
  append_text(a3);
  return g_text;
}

EXPORT double shape_rtrr(double a0, const char* a1, double a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  return acc;
}

EXPORT const char* shape_rtrr_text(double a0, const char* a1, double a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a1);
  return g_text;
}

EXPORT double shape_rtrt(double a0, const char* a1, double a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + text_value(a3);
  return acc;
}

EXPORT const char* shape_rtrt_text(double a0, const char* a1, double a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + text_value(a3);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a1);
  append_text(a3);
  return g_text;
}

EXPORT double shape_rttr(double a0, const char* a1, const char* a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + a3;
  return acc;
}

EXPORT const char* shape_rttr_text(double a0, const char* a1, const char* a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + a3;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a1);
  append_text(a2);
  return g_text;
}

EXPORT double shape_rttt(double a0, const char* a1, const char* a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + text_value(a3);
  return acc;
}

EXPORT const char* shape_rttt_text(double a0, const char* a1, const char* a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + text_value(a3);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a1);
  append_text(a2);
  append_text(a3);
  return g_text;
}

EXPORT double shape_trrr(const char* a0, double a1, double a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  return acc;
}

EXPORT const char* shape_trrr_text(const char* a0, double a1, double a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  return g_text;
}

EXPORT double shape_trrt(const char* a0, double a1, double a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + text_value(a3);
  return acc;
}

EXPORT const char* shape_trrt_text(const char* a0, double a1, double a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + text_value(a3);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a3);
  return g_text;
}

EXPORT double shape_trtr(const char* a0, double a1, const char* a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + a3;
  return acc;
}

EXPORT const char* shape_trtr_text(const char* a0, double a1, const char* a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + a3;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a2);
  return g_text;
}

EXPORT double shape_trtt(const char* a0, double a1, const char* a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + text_value(a3);
  return acc;
}

EXPORT const char* shape_trtt_text(const char* a0, double a1, const char* a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + text_value(a3);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a2);
  append_text(a3);
  return g_text;
}

EXPORT double shape_ttrr(const char* a0, const char* a1, double a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  return acc;
}

EXPORT const char* shape_ttrr_text(const char* a0, const char* a1, double a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a1);
  return g_text;
}

EXPORT double shape_ttrt(const char* a0, const char* a1, double a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + text_value(a3);
  return acc;
}

EXPORT const char* shape_ttrt_text(const char* a0, const char* a1, double a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + text_value(a3);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a1);
  append_text(a3);
  return g_text;
}

EXPORT double shape_tttr(const char* a0, const char* a1, const char* a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + a3;
  return acc;
}

EXPORT const char* shape_tttr_text(const char* a0, const char* a1, const char* a2, double a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + a3;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a1);
  append_text(a2);
  return g_text;
}

EXPORT double shape_tttt(const char* a0, const char* a1, const char* a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + text_value(a3);
  return acc;
}

EXPORT const char* shape_tttt_text(const char* a0, const char* a1, const char* a2, const char* a3) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + text_value(a0);
  acc = acc * 3.0 + text_value(a1);
  acc = acc * 3.0 + text_value(a2);
  acc = acc * 3.0 + text_value(a3);
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  append_text(a0);
  append_text(a1);
  append_text(a2);
  append_text(a3);
  return g_text;
}

EXPORT double shape_rrrrr(double a0, double a1, double a2, double a3, double a4) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  return acc;
}

EXPORT const char* shape_rrrrr_text(double a0, double a1, double a2, double a3, double a4) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrr(double a0, double a1, double a2, double a3, double a4, double a5) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  return acc;
}

EXPORT const char* shape_rrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  return acc;
}

EXPORT const char* shape_rrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  return acc;
}

EXPORT const char* shape_rrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  return acc;
}

EXPORT const char* shape_rrrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  return acc;
}

EXPORT const char* shape_rrrrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  return acc;
}

EXPORT const char* shape_rrrrrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  return acc;
}

EXPORT const char* shape_rrrrrrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  acc = acc * 3.0 + a12;
  return acc;
}

EXPORT const char* shape_rrrrrrrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  acc = acc * 3.0 + a12;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  acc = acc * 3.0 + a12;
  acc = acc * 3.0 + a13;
  return acc;
}

EXPORT const char* shape_rrrrrrrrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  acc = acc * 3.0 + a12;
  acc = acc * 3.0 + a13;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrrrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  acc = acc * 3.0 + a12;
  acc = acc * 3.0 + a13;
  acc = acc * 3.0 + a14;
  return acc;
}

EXPORT const char* shape_rrrrrrrrrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  acc = acc * 3.0 + a12;
  acc = acc * 3.0 + a13;
  acc = acc * 3.0 + a14;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}

EXPORT double shape_rrrrrrrrrrrrrrrr(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  acc = acc * 3.0 + a12;
  acc = acc * 3.0 + a13;
  acc = acc * 3.0 + a14;
  acc = acc * 3.0 + a15;
  return acc;
}

EXPORT const char* shape_rrrrrrrrrrrrrrrr_text(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15) {
  ++g_calls;
  double acc = 0.0;
  acc = acc * 3.0 + a0;
  acc = acc * 3.0 + a1;
  acc = acc * 3.0 + a2;
  acc = acc * 3.0 + a3;
  acc = acc * 3.0 + a4;
  acc = acc * 3.0 + a5;
  acc = acc * 3.0 + a6;
  acc = acc * 3.0 + a7;
  acc = acc * 3.0 + a8;
  acc = acc * 3.0 + a9;
  acc = acc * 3.0 + a10;
  acc = acc * 3.0 + a11;
  acc = acc * 3.0 + a12;
  acc = acc * 3.0 + a13;
  acc = acc * 3.0 + a14;
  acc = acc * 3.0 + a15;
  snprintf(g_text, sizeof g_text, "%.17g", acc);
  return g_text;
}


// ---- Callbacks ----

typedef void (*post_map_fn)(int32_t map, int32_t event);
typedef int32_t (*create_map_fn)(int32_t n, ...);
typedef void (*add_real_fn)(int32_t map, const char* key, double value);
typedef void (*add_text_fn)(int32_t map, const char* key, const char* text);

static post_map_fn g_post;
static create_map_fn g_create;
static add_real_fn g_add_real;
static add_text_fn g_add_text;
static int g_near_miss_called = 0;

EXPORT void RegisterCallbacks(post_map_fn post, create_map_fn create, add_real_fn add_real, add_text_fn add_text) {
  g_post = post;
  g_create = create;
  g_add_real = add_real;
  g_add_text = add_text;
}

// A name that only contains the registration name: never handed the entry points.
EXPORT void MyRegisterCallbacksToo(void* a, void* b, void* c, void* d) { g_near_miss_called = 1; }
EXPORT double ext_near_miss_called(void) { return g_near_miss_called; }

EXPORT double ext_registered(void) { return g_post && g_create && g_add_real && g_add_text ? 1.0 : 0.0; }

static pthread_t g_thread;
static double g_thread_value;
static int g_thread_started = 0;

static void* post_event(void* unused) {
  int32_t map = g_create(2, "value", g_thread_value, (const char*)NULL, "kind", 0.0, "from a thread");
  g_add_real(map, "extra", g_thread_value * 2.0);
  g_add_text(map, "note", "added later");
  g_post(map, 70);
  return NULL;
}

// Starts a thread that builds a map and posts it as event 70; 1 when started.
EXPORT double ext_post_from_thread(double value) {
  if (!g_create || g_thread_started) return 0.0;
  g_thread_value = value;
  g_thread_started = pthread_create(&g_thread, NULL, post_event, NULL) == 0;
  return g_thread_started ? 1.0 : 0.0;
}

// Waits for that thread; 1 when there was one.
EXPORT double ext_join(void) {
  if (!g_thread_started) return 0.0;
  pthread_join(g_thread, NULL);
  g_thread_started = 0;
  return 1.0;
}
