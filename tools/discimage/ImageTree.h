// The file tree of a disc image file, read straight from the file (no drive
// is added, no side file written), and the bytes of its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/DiscFileTree.h"

class ImageTree {
 public:
  ImageTree() = default;
  ImageTree(const ImageTree&) = delete;
  ImageTree& operator=(const ImageTree&) = delete;
  ~ImageTree();

  // False with the reason in *error: the image does not open, holds no
  // file system, or one that cannot be read.
  bool Open(const std::string& path, std::string* error);

  const DiscFileTree& Tree() const { return tree_; }
  // `count` bytes of the volume from `offset`; bytes past the end of the
  // file (a sparse image) read as zeros.
  bool ReadBytes(uint64_t offset, size_t count, uint8_t* out) const;

  // Every node below the root with its path ("A/B.C"), folders before
  // their contents, in the order they were recorded.
  struct Entry {
    std::string path;
    const DiscFileNode* node;
  };
  std::vector<Entry> Entries() const;

 private:
  int fd_ = -1;
  DiscFileTree tree_;
};
