// The one way the layers below the runner end the process (a fatal error in
// game code): the runner installs the end that writes the game's files and
// closes the devices; without it the process simply exits.
#pragma once

using ProcessEndHook = void (*)(int code);

// Returns the previous hook. The hook must not return.
ProcessEndHook Process_SetEndHook(ProcessEndHook hook);
ProcessEndHook Process_EndHook();

// Ends the process with the exit code through the installed hook.
[[noreturn]] void Process_End(int code);
