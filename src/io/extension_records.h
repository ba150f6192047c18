// The records of the game's extension packages as the EXTN chunk gives them,
// shared by the extension table (extensions.cpp) and the initialisation and
// finalisation runs (extension_lifecycle.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum : int32_t {
  EXTENSION_FILE_LIBRARY = 1,
  EXTENSION_FILE_SCRIPTS = 4,
};
// The argument and result types of a function.
enum : int32_t {
  EXTENSION_TYPE_TEXT = 1,
  EXTENSION_TYPE_REAL = 2,
};
constexpr int32_t EXTENSION_STORED_ARGS = 16;

struct ExtensionFunction {
  std::string name;          // what game code calls
  std::string externalName;  // the library export, or the script of a script file
  int32_t kind = 0;
  int32_t id = 0;
  int32_t argc = -1;  // as the package gives it
  int32_t argTypes[EXTENSION_STORED_ARGS] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  int32_t resultType = EXTENSION_TYPE_REAL;
};

struct ExtensionFile {
  std::string fileName;
  int32_t kind = 0;
  std::string initFunction;   // empty: none
  std::string finalFunction;  // empty: none
  std::vector<ExtensionFunction> functions;
};

struct ExtensionPackage {
  std::string name;
  std::string further1;  // kept, not used
  std::string further2;
  bool kept = true;      // false for the dropped package (marked when read)
  std::vector<std::unique_ptr<ExtensionFile>> files;  // null: an empty file entry

  // The first function of exactly that name in file and function order.
  const ExtensionFunction* FindFunction(const char* functionName) const;
};

// One entry per package record of the chunk; null for an entry without one.
std::vector<std::unique_ptr<ExtensionPackage>>& Extension_Packages();

struct KvObjectBase;
// The temporary instance an initialisation or finalisation run made, while
// it runs (script-file functions called outside game code run with it);
// null otherwise.
KvObjectBase*& Extension_CallingInstance();
