/*
 * Turns path strings into lists of names and uses those lists to walk, grow and prune the folder
 * tree. A caller splits a path once, then looks up either the node itself or the folder above it,
 * and adds or removes a child in that folder. Nodes are handed out as shared pointers into the
 * tree, so changes made through them show up in it. Nothing here takes the tree's lock.
 */
#include "components/DiscFileTree.h"

#include <algorithm>

namespace {

// The longest name a file identifier holds: 255 bytes with its compression
// byte, so 254 Latin-1 characters (the UDF writer falls back to 16-bit
// characters, 127 of them, for anything else).
constexpr size_t kMaxNameBytes = 254;

// Only ASCII letters fold, whatever the locale; the bytes of other UTF-8 characters must match
// exactly.
char Fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

DiscFileTree::DiscFileTree() : root(std::make_shared<DiscFileNode>()) { root->directory = true; }

// "X:\A\\B.C" gives A and B.C, while "X:\" gives no names and so returns false. After a false
// return the list may hold the names found so far.
bool DiscFileTree::SplitPath(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  size_t i = 0;
  if (path.size() >= 2 && path[1] == ':') i = 2;
  std::string cur;
  auto flush = [&]() {
    // An empty run is accepted, which lets leading, doubled and trailing separators vanish.
    if (cur.empty()) return true;
    if (cur == "." || cur == ".." || cur.size() > kMaxNameBytes) return false;
    names->push_back(cur);
    cur.clear();
    return true;
  };
  for (; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\' || c == '/') {
      if (!flush()) return false;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
      // refused as control characters.
      return false;
    } else {
      cur += c;
    }
  }
  // The last name has no separator after it, so it is stored here.
  return flush() && !names->empty();
}

bool DiscFileTree::SameName(const std::string& a, const std::string& b) {
  // The size test comes first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Fold(x) == Fold(y); });
}

namespace {

std::shared_ptr<DiscFileNode> Child(const DiscFileNode& dir, const std::string& name) {
  for (const auto& c : dir.children)
    if (DiscFileTree::SameName(c->name, name)) return c;
  return nullptr;
}

}  // namespace

// An empty list yields the root.
std::shared_ptr<DiscFileNode> DiscFileTree::Find(const std::vector<std::string>& names) const {
  std::shared_ptr<DiscFileNode> cur = root;
  for (const std::string& n : names) {
    if (!cur->directory) return nullptr;
    cur = Child(*cur, n);
    if (!cur) return nullptr;
  }
  return cur;
}

// For A, B, C this walks A and B and leaves C to the caller. A failing call with create set adds
// nothing: once one folder is missing, the rest of the path is new folders and cannot meet a file.
std::shared_ptr<DiscFileNode> DiscFileTree::Parent(const std::vector<std::string>& names,
                                                   bool create) {
  std::shared_ptr<DiscFileNode> cur = root;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = Child(*cur, names[i]);
    if (!next) {
      if (!create) return nullptr;
      next = Add(*cur, names[i], true);
    }
    if (!next->directory) return nullptr;
    cur = next;
  }
  return cur;
}

std::shared_ptr<DiscFileNode> DiscFileTree::Add(DiscFileNode& parent, const std::string& name,
                                                bool directory) {
  auto node = std::make_shared<DiscFileNode>();
  node->name = name;
  node->directory = directory;
  parent.children.push_back(node);
  return node;
}

// A removed folder takes its subtree along, but a node that someone else still shares, such as an
// open handle, stays alive.
bool DiscFileTree::Remove(DiscFileNode& parent, const std::string& name) {
  auto& c = parent.children;
  auto it =
      std::find_if(c.begin(), c.end(), [&](const auto& n) { return SameName(n->name, name); });
  if (it == c.end()) return false;
  c.erase(it);
  return true;
}

void DiscFileTree::Count(uint32_t* files, uint32_t* folders) const {
  *files = 0;
  *folders = 0;
  // An explicit stack keeps deep trees off the call stack.
  std::vector<const DiscFileNode*> stack{root.get()};
  while (!stack.empty()) {
    const DiscFileNode* n = stack.back();
    stack.pop_back();
    if (!n->directory) {
      ++*files;
      continue;
    }
    ++*folders;
    for (const auto& c : n->children) stack.push_back(c.get());
  }
}
