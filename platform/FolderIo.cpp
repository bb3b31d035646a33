/*
 * Wraps the POSIX file calls for code that records into a folder. Failures come back as false,
 * zero or an empty result, without the reason. Replace builds on MatchNoCase, which builds on
 * List, while ReadWhole relies on FileSize to turn away anything but a regular file. No state is
 * kept between calls.
 */
#include "platform/FolderIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::vector<std::string> FolderIo::List(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.push_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

// An exact match ends the search at once. Otherwise the last entry that differs only in case wins,
// in the order readdir gives, which is not sorted.
std::string FolderIo::MatchNoCase(const std::string& folder, const std::string& name) {
  std::string found = name;
  for (const std::string& entry : List(folder)) {
    if (entry == name) return name;
    if (::strcasecmp(entry.c_str(), name.c_str()) == 0) found = entry;
  }
  return found;
}

bool FolderIo::IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderIo::Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool FolderIo::FileSize(const std::string& path, uint64_t* size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = uint64_t(st.st_size);
  return true;
}

bool FolderIo::ReadWhole(const std::string& path, std::vector<uint8_t>& out, uint64_t limit) {
  out.clear();
  uint64_t size = 0;
  if (!FileSize(path, &size) || size > limit) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // The limit is tested again because the file can grow after FileSize: with a limit of 100, a
    // file of 80 bytes that has become 120 is refused here. n < 0 has to come first, before the
    // cast to size_t.
    if (n < 0 || out.size() + size_t(n) > limit) {
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

bool FolderIo::Replace(const std::string& folder, const std::string& name, const uint8_t* data, size_t length) {
  const std::string finalPath = folder + MatchNoCase(folder, name);
  // The temporary file sits in the same folder so that rename stays within one file system and
  // swaps the file in a single step. "A.IFO" is written as ".A.IFO.tmp", and an existing "a.ifo"
  // keeps its spelling.
  const std::string temp = folder + "." + name + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data, hence the loop; counting 0 as failure keeps it from
    // spinning forever.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  // Some file systems report a failed write only at close, so its result decides whether the
  // rename may go ahead.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), finalPath.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool FolderIo::Delete(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool FolderIo::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

uint64_t FolderIo::FreeSpace(std::string path) {
  for (;;) {
    struct statvfs vfs {};
    if (!path.empty() && ::statvfs(path.c_str(), &vfs) == 0) return uint64_t(vfs.f_bavail) * vfs.f_frsize;
    if (path.size() <= 1) return 0;
    // Starting at size - 2 skips a trailing slash. If "/disc/new/" does not exist, the path
    // becomes "/disc" and then "/", where the search ends. A relative name without a slash has no
    // parent to try and gives 0.
    const size_t slash = path.find_last_of('/', path.size() - 2);
    if (slash == std::string::npos) return 0;
    path.resize(slash ? slash : 1);
  }
}

std::string FolderIo::AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return std::string();
  return std::string(cwd) + "/" + path;
}
