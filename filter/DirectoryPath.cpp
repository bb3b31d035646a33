#include "filter/DirectoryPath.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {
bool TestOrCreate(const std::string& prefix, mode_t mode) {
  struct stat st;
  if (stat(prefix.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (mkdir(prefix.c_str(), mode) == 0) return true;
  // Someone else made it in between: fine when it is a folder.
  return errno == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

bool CreateDirectoryPath(const char* path, const char* templateFolder, const void* /*securityAttributes*/) {
  if (!path || !*path) return false;
  mode_t mode = 0777;
  if (templateFolder) {
    struct stat st;
    if (stat(templateFolder, &st) == 0 && S_ISDIR(st.st_mode)) mode = st.st_mode & 07777;
  }
  std::string p(path);
  // Each level's prefix in turn; the last one keeps a trailing separator.
  std::vector<std::string> prefixes;
  size_t i = p[0] == '/' ? 1 : 0;
  while (i < p.size()) {
    size_t next = p.find('/', i);
    if (next == std::string::npos || next + 1 == p.size()) {
      prefixes.push_back(p);
      break;
    }
    if (next > i) prefixes.push_back(p.substr(0, next));
    i = next + 1;
  }
  for (const std::string& prefix : prefixes)
    if (!TestOrCreate(prefix, mode)) return false;
  return true;
}
