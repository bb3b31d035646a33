/*
 * Finds the folder of the loaded module by asking the dynamic loader which file holds one of its
 * own functions, unless an override is set. Override and flag share one mutex.
 */
#include "platform/ModuleFolder.h"

#include <dlfcn.h>

#include <mutex>

namespace {

struct ModuleFolderState {
  std::mutex lock;
  // Kept apart from folder so that an empty override still counts; File then returns an empty
  // string.
  bool overridden = false;
  std::string folder;
};

ModuleFolderState& State() {
  static ModuleFolderState state;
  return state;
}

// Any address inside this module identifies the file it was loaded from.
std::string FolderOfThisModule() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&FolderOfThisModule), &info) || !info.dli_fname) return {};
  const std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  // A module directly in the root, such as "/a.so", gives "/", and File then adds no second slash.
  return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

std::string ModuleFolder::Path() {
  ModuleFolderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.overridden) return s.folder;
  return FolderOfThisModule();
}

std::string ModuleFolder::File(const std::string& name) {
  const std::string folder = Path();
  if (folder.empty()) return {};
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void ModuleFolder::SetOverride(const std::string& folder) {
  ModuleFolderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.overridden = true;
  s.folder = folder;
}

void ModuleFolder::Reset() {
  ModuleFolderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.overridden = false;
  s.folder.clear();
}
