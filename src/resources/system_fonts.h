// Fonts installed on the system, found by name through fontconfig: what a
// game gets when it names a font ("Arial", "DejaVu Sans.ttf") that neither
// its save area nor its own files hold.
#pragma once
#include <string>

// The file of the installed font whose family is the name (ignoring case,
// spaces and a ".ttf" or ".otf" ending), with the weight and slant asked; ""
// when no installed family has that name.
std::string SystemFont_Find(const char* name, bool bold, bool italic);
// The file of the desktop's own sans-serif font (fontconfig's choice for
// "sans-serif"), for text the runtime draws itself; "" when there is none.
std::string SystemFont_FindInterface();
