/*
 * Ties a uniquely named directory to an object's lifetime: a failed creation leaves the path
 * empty, and the destructor then does nothing.
 */
#include "platform/TempFolder.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/WinApi.h"

TempFolder::TempFolder(const std::string& prefix, const std::string& parent) {
  std::string base = parent.empty() ? TempPath() : parent;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data())) path_ = name.data();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  // Only plain entries are made in here; nothing below is followed.
  if (DIR* dir = opendir(path_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Flags 0 removes no subdirectory; one left here makes the rmdir below fail.
      unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
  }
  rmdir(path_.c_str());
}
