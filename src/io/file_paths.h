// Folder creation for files about to be written.
#pragma once

// Creates every missing folder of the folder part of a file path (the text
// before its last backslash or, failing that, its last slash). False when the
// path has no folder part or a folder cannot be made.
bool File_CreatePathDirectories(const char* path);
