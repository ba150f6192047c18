// A modal message box with one OK button, kept above other windows where the
// desktop allows it.
#pragma once

// Shows `text` with the title `caption` and waits for the user. False, without
// a message, when there is no display to show it on or the box could not be
// shown.
bool Platform_ShowMessageBox(const char* text, const char* caption);
