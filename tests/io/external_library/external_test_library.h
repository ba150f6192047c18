// What the test library's hand-written part (external_test_library.c) shares
// with its shape functions (written by write_shapes.py).
#pragma once

#define EXPORT __attribute__((visibility("default")))

// Calls of the shape functions so far.
extern int lib_calls;
// The text a text-returning function hands back.
extern _Thread_local char lib_text[4096];
// The value a text argument adds to the fold: the sum of (position + 1) *
// byte, -1 for a null text.
double text_value(const char* t);
// Appends "|" and the text ("(null)" for a null one) to lib_text.
void append_text(const char* t);
