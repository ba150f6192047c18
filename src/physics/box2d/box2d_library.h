// Box2D, opened when the runtime first calls one of its routines rather than
// linked (box2d_library.S, on x86-64 Linux): a run that makes no physics
// world does not load it, nor the shared C++ runtime it needs.
#pragma once

// The library's file name, as the dynamic loader finds it.
constexpr const char* kBox2DLibraryName = "libbox2d.so.2";

// Opens the library once, from whichever thread first calls one of its
// routines (the others wait): checks that it has every routine and table of
// virtual routines the runtime uses, of the kind and size the runtime was
// built against, then fills the slots and tables. A library that cannot be
// opened, or lacks or differs in any of them, ends the run with one message
// that names what is missing: the program cannot simulate a world it has
// already started to make.
extern "C" void Box2DLibrary_Open() noexcept;

// Whether the library has been opened by this process.
bool Box2DLibrary_IsOpen();

// A test opens another library in its place (before the first call).
void Box2DLibrary_OpenInsteadForTest(const char* soname);
