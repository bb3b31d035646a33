// The tree of folders and files of one disc's file system, as the disc file
// system keeps it in memory between Mount and Unmount. One tree per medium,
// shared by every DiscFileSystem instance and thread on that drive: callers
// hold `lock` around every use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct DiscFileNode {
  std::string name;  // as created (UTF-8); looked up without regard to case
  bool directory = false;
  // A file's data are one run of bytes from `location` on the volume; a file
  // never placed has none (and size 0).
  bool placed = false;
  uint64_t location = 0;
  uint64_t size = 0;
  std::vector<std::shared_ptr<DiscFileNode>> children;  // folders only, in creation order
};

class DiscFileTree {
 public:
  DiscFileTree();

  // Splits "X:\A\B.C" or "A/B.C" (drive prefix and empty components
  // dropped) into its names; false for an empty path, "." or "..", or a
  // name that no file system record could carry.
  static bool SplitPath(const std::string& path, std::vector<std::string>* names);
  static bool SameName(const std::string& a, const std::string& b);

  // The node at that path, or null.
  std::shared_ptr<DiscFileNode> Find(const std::vector<std::string>& names) const;
  // The folder that holds the last name, creating missing folders when
  // `create`; null when a component is a file or missing.
  std::shared_ptr<DiscFileNode> Parent(const std::vector<std::string>& names, bool create);
  // A new empty file or folder in `parent` (which has no child of that name).
  std::shared_ptr<DiscFileNode> Add(DiscFileNode& parent, const std::string& name, bool directory);
  // Removes the node of that name from `parent`; false when absent.
  bool Remove(DiscFileNode& parent, const std::string& name);

  // Number of files and of folders (the root included).
  void Count(uint32_t* files, uint32_t* folders) const;

  std::mutex lock;
  std::shared_ptr<DiscFileNode> root;
  std::string label;
  uint64_t generation = 0;  // the medium's (DriveTable::MediumGeneration)
};
