// The folder of the library's own module file: where the bitmaps that ship
// with the library lie. Tests point it at a folder of their own.
#pragma once

#include <string>

class ModuleFolder {
 public:
  // The folder holding the shared object (or the executable it was linked
  // into), without a trailing '/'; the override when one is set. Empty when
  // the module's path cannot be learned.
  static std::string Path();
  // A file name inside that folder.
  static std::string File(const std::string& name);
  // Replaces the answer of Path until Reset.
  static void SetOverride(const std::string& folder);
  static void Reset();
};
