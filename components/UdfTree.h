// The contents of a UDF volume as its writer takes them and its reader gives
// them back: a label, a recording time and a tree of folders and files, each
// file's data one or more extents at absolute sectors of the volume. The
// data themselves are the caller's; the tree only says where they lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"

class UdfTree {
 public:
  struct Extent {
    uint32_t sector = 0;  // absolute sector of the volume
    uint64_t bytes = 0;   // every extent but a file's last is whole sectors
  };
  struct Node {
    std::string name;  // UTF-8; empty for the root
    bool directory = false;
    std::vector<Extent> extents;  // a file's data in file order
    std::vector<Node> children;   // a folder's entries in the order they were added

    uint64_t Size() const;
    // The entry of that name, matched without regard to ASCII case.
    Node* Child(const std::string& name);
    const Node* Child(const std::string& name) const;
  };

  UdfTree() { root.directory = true; }

  std::string label;     // cut or mapped to what each descriptor field holds
  SYSTEMTIME time{};     // recording time of every record
  Node root;

  // Paths use '/' or '\'; empty components are ignored; each component is
  // matched without regard to case. Pointers stay valid until the next
  // entry is added to the same folder.
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  // Creates the folder and any missing parents; null when a component is a
  // file. An existing folder is answered as it is.
  Node* AddDirectory(const std::string& path);
  // Creates the file (parents implicit); an existing file is answered as it
  // is; null when the path is a folder, empty, or crosses a file.
  Node* AddFile(const std::string& path);

  // Counts below the root (the root itself is a directory of its own).
  void Count(uint32_t* files, uint32_t* directories) const;

  static std::vector<std::string> SplitPath(const std::string& path);
  static bool SameName(const std::string& a, const std::string& b);
};
