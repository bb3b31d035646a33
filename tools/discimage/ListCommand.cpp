/*
 * Takes one image name, opens it through ImageTree and prints the label, then a row per entry in
 * tree order. Bad arguments and an image that fails to open return different exit codes.
 */
#include "tools/discimage/ListCommand.h"

#include <cinttypes>

#include "tools/discimage/DiscImageTool.h"
#include "tools/discimage/ImageTree.h"

int ListCommand::Run(const std::vector<std::string>& args, FILE* out, FILE* err) {
  // A leading dash is refused as an option; a file so named can be given as ./-name.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    std::fprintf(err, "discimage: ls: expected %s\nTry 'discimage --help'.\n", kArguments);
    return DiscImageTool::kExitUsage;
  }
  ImageTree image;
  std::string error;
  if (!image.Open(args[0], &error)) {
    std::fprintf(err, "discimage ls: %s\n", error.c_str());
    return DiscImageTool::kExitFailed;
  }
  std::fprintf(out, "label: %s\n%10s %14s  %s\n", image.Tree().label.c_str(), "sector", "bytes",
               "path");
  for (const ImageTree::Entry& e : image.Entries()) {
    const DiscFileNode& n = *e.node;
    if (n.directory) {
      std::fprintf(out, "%10s %14s  %s/\n", "-", "-", e.path.c_str());
    } else if (!n.placed) {
      std::fprintf(out, "%10s %14" PRIu64 "  %s\n", "-", n.size, e.path.c_str());
    } else {
      // The location is a byte offset: 1,048,576 / 2048 prints as sector 512.
      std::fprintf(out, "%10" PRIu64 " %14" PRIu64 "  %s\n", n.location / 2048, n.size,
                   e.path.c_str());
    }
  }
  return DiscImageTool::kExitOk;
}
