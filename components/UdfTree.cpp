/*
 * Implements lookup, insertion and counting on the in-memory tree. Find, AddDirectory and AddFile
 * all cut the path with SplitPath and walk down from the root through Node::Child, which compares
 * names with SameName, so the three agree on which entry a path means. Nodes are stored by value
 * in their parent's vector, so adding an entry can move its siblings.
 */
#include "components/UdfTree.h"

#include <cctype>

namespace {

// Adds to the counters without resetting them, which lets the recursion share them; Count zeroes
// them first.
void CountBelow(const UdfTree::Node& n, uint32_t* files, uint32_t* dirs) {
  for (const UdfTree::Node& c : n.children) {
    if (c.directory) {
      ++*dirs;
      CountBelow(c, files, dirs);
    } else {
      ++*files;
    }
  }
}

}  // namespace

uint64_t UdfTree::Node::Size() const {
  uint64_t total = 0;
  for (const Extent& e : extents) total += e.bytes;
  return total;
}

UdfTree::Node* UdfTree::Node::Child(const std::string& n) {
  for (Node& c : children)
    if (SameName(c.name, n)) return &c;
  return nullptr;
}

const UdfTree::Node* UdfTree::Node::Child(const std::string& n) const {
  return const_cast<Node*>(this)->Child(n);
}

bool UdfTree::SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative values, which bytes of multi-byte
  // UTF-8 characters can be where char is signed.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Empty components vanish, so "/a//b\c/" gives a, b, c, and "/" gives nothing, which Find answers
// with the root.
std::vector<std::string> UdfTree::SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

UdfTree::Node* UdfTree::Find(const std::string& path) {
  Node* n = &root;
  for (const std::string& part : SplitPath(path)) {
    if (!n->directory) return nullptr;
    n = n->Child(part);
    if (!n) return nullptr;
  }
  return n;
}

const UdfTree::Node* UdfTree::Find(const std::string& path) const {
  return const_cast<UdfTree*>(this)->Find(path);
}

// Once one folder has been created, everything below it is new, so a clash with a file can only
// come before any creation. A null result therefore leaves the tree unchanged.
UdfTree::Node* UdfTree::AddDirectory(const std::string& path) {
  Node* n = &root;
  for (const std::string& part : SplitPath(path)) {
    Node* c = n->Child(part);
    if (!c) {
      Node d;
      d.name = part;
      d.directory = true;
      n->children.push_back(std::move(d));
      c = &n->children.back();
    }
    if (!c->directory) return nullptr;
    n = c;
  }
  return n;
}

UdfTree::Node* UdfTree::AddFile(const std::string& path) {
  std::vector<std::string> parts = SplitPath(path);
  if (parts.empty()) return nullptr;
  const std::string leaf = parts.back();
  parts.pop_back();
  std::string parentPath;
  for (const std::string& p : parts) parentPath += "/" + p;
  Node* parent = AddDirectory(parentPath);
  if (!parent) return nullptr;
  // Reuses a file whose name differs only in case and keeps its stored spelling.
  if (Node* existing = parent->Child(leaf)) return existing->directory ? nullptr : existing;
  Node f;
  f.name = leaf;
  parent->children.push_back(std::move(f));
  return &parent->children.back();
}

void UdfTree::Count(uint32_t* files, uint32_t* directories) const {
  *files = 0;
  *directories = 0;
  CountBelow(root, files, directories);
}
