/*
 * Copies the tree of an image's file system into a host folder. Run opens the image, checks the
 * names of its entries, makes the target folder and then takes the entries in order, folders
 * through MakeFolder and files through CopyFile. A folder has to be listed before its contents,
 * because MakeFolder creates a single level. The first failure ends the run, and what was copied
 * before it stays.
 */
#include "tools/discimage/ExportCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "components/PositionedIo.h"
#include "tools/discimage/DiscImageTool.h"
#include "tools/discimage/ImageTree.h"

namespace {

constexpr size_t kChunk = 1 << 20;

bool MakeFolder(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st;
  // A folder that is already there counts as made, so an export can go into an existing tree and
  // MakeFolders can pass over parents that exist.
  if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error = "cannot create folder '" + path + "': " + std::strerror(errno);
  return false;
}

// The folder and its missing parents.
bool MakeFolders(const std::string& path, std::string* error) {
  // Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" and "/a/b".
  // Starting at 1 keeps a leading slash from giving an empty prefix.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    if (!MakeFolder(path.substr(0, i), error)) return false;
  }
  return true;
}

// A name read from a disc never leaves the folder it is exported to.
bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool CopyFile(const ImageTree& image, const DiscFileNode& n, const std::string& path,
              std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> buf(kChunk);
  bool ok = true;
  // done is the offset both in the disc file and in the output. A file of 2.5 MiB takes steps of
  // 1, 1 and 0.5 MiB; an empty one takes none and has been created by the open above.
  for (uint64_t done = 0; ok && done < n.size;) {
    const size_t count = size_t(std::min<uint64_t>(kChunk, n.size - done));
    ok = image.ReadBytes(n.location + done, count, buf.data()) &&
         PositionedIo::WriteAll(fd, buf.data(), count, done);
    done += count;
  }
  // Closing can report a write error that came late, so it counts as a failed copy.
  if (::close(fd) != 0) ok = false;
  if (!ok) *error = "cannot copy '" + path + "'";
  return ok;
}

}  // namespace

int ExportCommand::Run(const std::vector<std::string>& args, FILE* out, FILE* err) {
  (void)out;
  if (args.size() != 2 || args[0].empty() || args[1].empty() || args[0][0] == '-' ||
      args[1][0] == '-') {
    std::fprintf(err, "discimage: export: expected %s\nTry 'discimage --help'.\n", kArguments);
    return DiscImageTool::kExitUsage;
  }
  ImageTree image;
  std::string error;
  if (!image.Open(args[0], &error)) {
    std::fprintf(err, "discimage export: %s\n", error.c_str());
    return DiscImageTool::kExitFailed;
  }
  const auto entries = image.Entries();
  // A pass of its own before anything is created, so a refused name leaves no half-made tree.
  for (const ImageTree::Entry& e : entries) {
    if (!SafeName(e.node->name)) {
      std::fprintf(err, "discimage export: the disc holds a name that cannot be exported: '%s'\n",
                   e.path.c_str());
      return DiscImageTool::kExitFailed;
    }
  }
  if (!MakeFolders(args[1], &error)) {
    std::fprintf(err, "discimage export: %s\n", error.c_str());
    return DiscImageTool::kExitFailed;
  }
  for (const ImageTree::Entry& e : entries) {
    const std::string path = args[1] + "/" + e.path;
    const bool ok =
        e.node->directory ? MakeFolder(path, &error) : CopyFile(image, *e.node, path, &error);
    if (!ok) {
      std::fprintf(err, "discimage export: %s\n", error.c_str());
      return DiscImageTool::kExitFailed;
    }
  }
  return DiscImageTool::kExitOk;
}
