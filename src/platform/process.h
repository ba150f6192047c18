// Starting other programs. Programs always get their arguments as an
// argument vector: nothing passes through a shell.
#pragma once
#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH when it holds no '/') with the whole
// vector as its arguments, in `folder` when it is not null or empty. With
// `wait`, returns after the program has ended, calling `onWait` (when not
// null) every `pollMs` milliseconds meanwhile, and stores its exit status in
// `exitCode` (128 + signal number when a signal ended it). Without `wait`,
// the program is reaped in the background. False when it could not be started.
bool Process_Start(const std::vector<std::string>& argv, const char* folder, bool wait,
                   int* exitCode = nullptr, void (*onWait)() = nullptr, int pollMs = 50);

// Runs argv[0] (looked up on PATH when it holds no '/') with the whole vector
// as its arguments and waits for it, keeping at most `limit` bytes of what it
// writes on its standard output in *output (the rest is read and dropped) and
// its exit status in *exitCode. False when it could not be started (a program
// missing from PATH included).
bool Process_Capture(const std::vector<std::string>& argv, std::string* output, int* exitCode,
                     size_t limit = 65536);

// Whether a program of this name is on PATH (or the path names an executable
// file).
bool Process_IsInstalled(const char* program);

// Opens a document, folder or address with the desktop's handler
// ("xdg-open", the target as its one argument). False when the handler could
// not be started.
bool Process_OpenDocument(const char* target);

// Sets the scheduling niceness of the process (-20 most favoured .. 19
// least); false when the system refused it (a more favoured value needs the
// right to raise priority).
bool Process_SetNiceness(int niceness);

// Splits a Windows-style command-line text into arguments: blanks and tabs
// separate, double quotes group (a doubled quote inside quotes is one quote),
// 2n backslashes before a quote give n backslashes and a quote that groups,
// 2n+1 give n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> Process_SplitCommandLine(const char* text);
