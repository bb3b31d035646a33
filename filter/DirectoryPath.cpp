#include "filter/DirectoryPath.h"

#include <string>
#include <vector>

#include "platform/WinApi.h"

namespace {
bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool TestOrCreate(const std::string& prefix, const char* templateFolder) {
  if (IsFolder(prefix)) return true;
  if (GetFileAttributesA(prefix.c_str()) != INVALID_FILE_ATTRIBUTES) return false;  // a file stands there
  if (templateFolder ? CreateDirectoryExA(templateFolder, prefix.c_str()) : CreateDirectoryA(prefix.c_str()))
    return true;
  // Someone else made it in between: fine when it is a folder.
  return GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(prefix);
}
}  // namespace

bool CreateDirectoryPath(const char* path, const char* templateFolder, const void* /*securityAttributes*/) {
  if (!path || !*path) return false;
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
    if (!TestOrCreate(prefix, templateFolder)) return false;
  return true;
}
