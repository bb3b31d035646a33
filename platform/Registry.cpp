/*
 * Keeps a registry in memory as three trees of keys, one for each supported root, and optionally
 * mirrors it to a text file. The Windows-style functions at the end forward to the single Registry
 * object, whose methods turn a handle into a root index and a path, look the node up again on each
 * call and work on it under one lock. Changes end in Changed, which rewrites the file when one is
 * set. Handles hold paths and not nodes, so deleting a key leaves no dangling pointer behind.
 */
#include "platform/Registry.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/WinApi.h"

namespace {

// The order must match RootIndex, since Save and Load use the position here as the index into
// roots_.
const char* const kRootNames[3] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr size_t kMaxNameLength = 255;

// Splits "a\b\c" into its components; empty components (doubled or
// trailing backslashes) are dropped, as Windows does for a trailing one.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Joins two paths without creating a stray separator: "a" and "b" give "a\b", while an empty or
// null side yields just the other.
std::string Join(const std::string& a, const char* b) {
  std::string tail = b ? b : "";
  if (a.empty()) return tail;
  if (tail.empty()) return a;
  return a + "\\" + tail;
}

// Makes text fit on one line of the file, between quotes where needed. A real line break becomes a
// backslash and an n, because Load reads line by line.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash takes the next character with it, n becoming a line break and others standing
    // for themselves. A single one at the very end has nothing to take and is kept.
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      out += s[i] == 'n' ? '\n' : s[i];
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Orders names without regard to case, so that "Run" and "RUN" land on the same map entry.
bool Registry::NoCase::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Registry& Registry::Instance() {
  static Registry registry;
  return registry;
}

// The roots must exist before anything else, as Find and Make start from them without a null
// check. The environment variable is read once, when the single object is built.
Registry::Registry() {
  for (auto& r : roots_) r = std::make_unique<Node>();
  const char* file = std::getenv("QTX_REGISTRY_FILE");
  if (file && *file) UseFile(file);
}

// Returns to an empty store. Clearing file_ also ends the mirroring, so later changes stay in
// memory and the old file is left as it is.
void Registry::Reset() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto& r : roots_) r = std::make_unique<Node>();
  handles_.clear();
  badCloses_ = 0;
  version_ = Version();
  file_.clear();
}

// Replaces the whole content and drops open handles, which then answer ERROR_INVALID_HANDLE. A
// file that cannot be opened counts as a new, empty store.
bool Registry::UseFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto& r : roots_) r = std::make_unique<Node>();
  handles_.clear();
  file_ = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // a new store
  std::stringstream text;
  text << in.rdbuf();
  if (!Load(text.str())) {
    // Load fills the trees as it reads, so a bad line would leave half of the content behind;
    // start over empty.
    for (auto& r : roots_) r = std::make_unique<Node>();
    return false;
  }
  return true;
}

int Registry::RootIndex(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return 0;
  if (root == HKEY_CURRENT_USER) return 1;
  if (root == HKEY_LOCAL_MACHINE) return 2;
  // Other values are not roots; Resolve then looks them up among the open handles.
  return -1;
}

// Turns a root or an open handle plus a subkey into a root index and a full path. It does not
// check that the key exists, which is left to Find.
bool Registry::Resolve(HKEY key, const char* subKey, int* root, std::string* path) const {
  int index = RootIndex(key);
  if (index >= 0) {
    *root = index;
    *path = Join("", subKey);
    return true;
  }
  auto it = handles_.find(reinterpret_cast<uintptr_t>(key));
  if (it == handles_.end()) return false;
  *root = it->second.root;
  *path = Join(it->second.path, subKey);
  return true;
}

// Walks down one component at a time, and an empty path gives the root itself. The pointer is good
// only while the lock is held, since a deletion frees the node.
Registry::Node* Registry::Find(int root, const std::string& path) const {
  Node* node = roots_[root].get();
  for (const std::string& part : Split(path)) {
    auto it = node->keys.find(part);
    if (it == node->keys.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

// Like Find, but creates the missing keys on the way. Null means that a component is longer than
// 255 characters.
Registry::Node* Registry::Make(int root, const std::string& path) {
  Node* node = roots_[root].get();
  for (const std::string& part : Split(path)) {
    if (part.size() > kMaxNameLength) return nullptr;
    // The lookup inserts an empty pointer for a new name, which the next line fills.
    auto& child = node->keys[part];
    if (!child) child = std::make_unique<Node>();
    node = child.get();
  }
  return node;
}

LONG Registry::NewHandle(int root, const std::string& path, REGSAM access, PHKEY result) {
  uintptr_t id = nextHandle_;
  nextHandle_ += 4;
  // Stores the path and not the node. A handle whose key was deleted therefore fails with
  // ERROR_KEY_DELETED, and works again once the same path has been created anew.
  handles_[id] = Handle{root, path, access};
  *result = reinterpret_cast<HKEY>(id);
  return ERROR_SUCCESS;
}

void Registry::PutValue(Node* node, const std::string& name, DWORD type,
                        std::vector<uint8_t> data) {
  auto it = node->values.find(name);
  // valueOrder and values must hold the same names: a name is appended only when it is new, and
  // overwriting keeps its position and first spelling. EnumValue and Save look up each ordered
  // name with at(), which throws if the two differ.
  if (it == node->values.end()) node->valueOrder.push_back(name);
  Value& v = node->values[name];
  v.type = type;
  v.data = std::move(data);
}

void Registry::Changed() {
  // Runs with the lock held, after the trees are already updated. Each change writes the complete
  // file, so many small changes on a large store cost accordingly.
  if (!file_.empty()) Save();
}

// Common end of the typed setters. It creates missing keys and checks neither type nor length,
// unlike SetValue, which serves the Windows call.
bool Registry::Put(HKEY root, const std::string& path, const std::string& name, DWORD type,
                   const std::vector<uint8_t>& data) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int index = RootIndex(root);
  if (index < 0) return false;
  Node* node = Make(index, path);
  if (!node) return false;
  PutValue(node, name, type, data);
  Changed();
  return true;
}

bool Registry::SetString(HKEY root, const std::string& path, const std::string& name,
                         const std::string& text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  // The stored string includes its terminator, so "ab" takes 3 bytes and QueryValue reports 3.
  data.push_back(0);
  return Put(root, path, name, REG_SZ, data);
}

bool Registry::SetDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  std::vector<uint8_t> data{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
  return Put(root, path, name, REG_DWORD, data);
}

bool Registry::SetBinary(HKEY root, const std::string& path, const std::string& name,
                         const std::vector<uint8_t>& data) {
  return Put(root, path, name, REG_BINARY, data);
}

// Can store combinations that SetValue refuses, such as a REG_DWORD of 2 bytes.
bool Registry::SetRaw(HKEY root, const std::string& path, const std::string& name, DWORD type,
                      const std::vector<uint8_t>& data) {
  return Put(root, path, name, type, data);
}

bool Registry::GetValue(HKEY root, const std::string& path, const std::string& name,
                        Value* out) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int index = RootIndex(root);
  if (index < 0) return false;
  Node* node = Find(index, path);
  if (!node) return false;
  auto it = node->values.find(name);
  if (it == node->values.end()) return false;
  // out receives a copy, which stays valid after the lock is gone; null just asks whether the
  // value exists.
  if (out) *out = it->second;
  return true;
}

bool Registry::KeyExists(HKEY root, const std::string& path) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int index = RootIndex(root);
  return index >= 0 && Find(index, path) != nullptr;
}

// Lists direct children only, in the case-blind order of the map. An unknown root or path gives an
// empty list.
std::vector<std::string> Registry::SubKeys(HKEY root, const std::string& path) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<std::string> names;
  int index = RootIndex(root);
  Node* node = index >= 0 ? Find(index, path) : nullptr;
  if (node)
    for (const auto& k : node->keys) names.push_back(k.first);
  return names;
}

size_t Registry::KeyCount() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  size_t count = 0;
  // A stack of nodes still to visit takes the place of recursion. The roots are not counted: a
  // single path "a\b" gives 2.
  std::vector<const Node*> open;
  for (const auto& r : roots_) open.push_back(r.get());
  while (!open.empty()) {
    const Node* n = open.back();
    open.pop_back();
    for (const auto& k : n->keys) {
      ++count;
      open.push_back(k.second.get());
    }
  }
  return count;
}

void Registry::SetVersion(const Version& version) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  version_ = version;
}

Registry::Version Registry::GetVersion() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return version_;
}

// Separates the two ways to fail: a handle that is not open, and an open one whose key has gone
// meanwhile. The caller must hold the lock for as long as it uses the node.
LONG Registry::NodeOf(HKEY key, Node** node) const {
  int root;
  std::string path;
  if (!Resolve(key, nullptr, &root, &path)) return ERROR_INVALID_HANDLE;
  *node = Find(root, path);
  return *node ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG Registry::CopyValue(const Value& v, DWORD* type, BYTE* data, DWORD* size) {
  if (type) *type = v.type;
  LONG result = ERROR_SUCCESS;
  // Without a buffer only type and length are reported, as success. With one that is too small
  // nothing is copied: for 10 bytes and room for 4 the answer is ERROR_MORE_DATA with *size set to
  // 10, so the caller can retry. Callers make sure that size is given whenever data is.
  if (data) {
    if (*size < v.data.size())
      result = ERROR_MORE_DATA;
    else if (!v.data.empty())
      std::memcpy(data, v.data.data(), v.data.size());
  }
  if (size) *size = DWORD(v.data.size());
  return result;
}

LONG Registry::OpenKey(HKEY parent, const char* subKey, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int root;
  std::string path;
  if (!Resolve(parent, subKey, &root, &path)) return ERROR_INVALID_HANDLE;
  // Opening never creates. A null or empty subkey opens the parent once more under a new handle.
  if (!Find(root, path)) return ERROR_FILE_NOT_FOUND;
  return NewHandle(root, path, access, result);
}

LONG Registry::CreateKey(HKEY parent, const char* subKey, REGSAM access, PHKEY result,
                         DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int root;
  std::string path;
  if (!Resolve(parent, subKey, &root, &path)) return ERROR_INVALID_HANDLE;
  // Looked up before Make, since afterwards old and new keys cannot be told apart. The file is
  // rewritten only when something was created.
  bool existed = Find(root, path) != nullptr;
  if (!existed) {
    if (!Make(root, path)) return ERROR_INVALID_PARAMETER;
    Changed();
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  return NewHandle(root, path, access, result);
}

LONG Registry::CloseKey(HKEY key) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Closing a root is accepted and does nothing, because roots have no entry in handles_.
  if (RootIndex(key) >= 0) return ERROR_SUCCESS;
  if (handles_.erase(reinterpret_cast<uintptr_t>(key))) return ERROR_SUCCESS;
  // Counts closes of unknown handles, including a second close of the same one, so that
  // BadCloseCount can reveal them.
  ++badCloses_;
  return ERROR_INVALID_HANDLE;
}

size_t Registry::OpenHandleCount() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return handles_.size();
}

size_t Registry::BadCloseCount() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return badCloses_;
}

LONG Registry::SetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
  if (type != REG_SZ && type != REG_DWORD && type != REG_BINARY) return ERROR_INVALID_PARAMETER;
  // Save and readers of a REG_DWORD rely on exactly four bytes.
  if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
  if (size && !data) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Node* node = nullptr;
  if (LONG rc = NodeOf(key, &node)) return rc;
  // A null name means the default value of the key, stored under the empty name.
  std::string valueName = name ? name : "";
  if (valueName.size() > kMaxNameLength) return ERROR_INVALID_PARAMETER;
  PutValue(node, valueName, type, std::vector<uint8_t>(data, data + size));
  Changed();
  return ERROR_SUCCESS;
}

LONG Registry::QueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
  // CopyValue reads *size once there is a buffer, so a buffer without a size is refused here. Both
  // null is allowed and just tests for the value.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Node* node = nullptr;
  if (LONG rc = NodeOf(key, &node)) return rc;
  auto it = node->values.find(name ? name : "");
  if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
  return CopyValue(it->second, type, data, size);
}

LONG Registry::EnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type,
                         BYTE* data, DWORD* dataSize) {
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Node* node = nullptr;
  if (LONG rc = NodeOf(key, &node)) return rc;
  // Index follows the order of creation. Deleting a value moves the later ones down by one, so a
  // loop that deletes as it goes should stay at the same index.
  if (index >= node->valueOrder.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& valueName = node->valueOrder[index];
  const Value& v = node->values.at(valueName);
  // The name size counts characters without the terminator on the way out,
  // the buffer's room with it on the way in.
  if (*nameSize < valueName.size() + 1) return ERROR_MORE_DATA;
  // Copies the terminator too: "Path" needs a *nameSize of at least 5 and comes back with 4.
  std::memcpy(name, valueName.c_str(), valueName.size() + 1);
  *nameSize = DWORD(valueName.size());
  // Name and name length are already written here, even if the data turns out not to fit.
  return CopyValue(v, type, data, dataSize);
}

LONG Registry::EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize) {
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Node* node = nullptr;
  if (LONG rc = NodeOf(key, &node)) return rc;
  if (index >= node->keys.size()) return ERROR_NO_MORE_ITEMS;
  auto it = node->keys.begin();
  // Steps through the sorted map, so a new key can shift the indexes of those behind it. Each call
  // walks from the start.
  std::advance(it, index);
  if (*nameSize < it->first.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, it->first.c_str(), it->first.size() + 1);
  *nameSize = DWORD(it->first.size());
  return ERROR_SUCCESS;
}

LONG Registry::DeleteValue(HKEY key, const char* name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Node* node = nullptr;
  if (LONG rc = NodeOf(key, &node)) return rc;
  std::string valueName = name ? name : "";
  auto it = node->values.find(valueName);
  if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
  node->values.erase(it);
  // The name has to leave the order list as well. The comparison ignores case like the map does,
  // since the caller may spell the name differently from the stored form.
  for (auto o = node->valueOrder.begin(); o != node->valueOrder.end(); ++o) {
    if (strcasecmp(o->c_str(), valueName.c_str()) == 0) {
      node->valueOrder.erase(o);
      break;
    }
  }
  Changed();
  return ERROR_SUCCESS;
}

// Removes a key with everything below it. Handles to the removed keys stay open and answer
// ERROR_KEY_DELETED until closed.
LONG Registry::DeleteTree(HKEY parent, const char* subKey) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int root;
  std::string path;
  if (!Resolve(parent, subKey, &root, &path)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts = Split(path);
  if (parts.empty()) return ERROR_BADKEY;  // a root itself is never deleted
  std::string last = parts.back();
  parts.pop_back();
  // Walks to the parent and not to the key itself, because the entry has to be erased from the
  // parent's map; that frees the subtree.
  Node* node = roots_[root].get();
  for (const std::string& part : parts) {
    auto it = node->keys.find(part);
    if (it == node->keys.end()) return ERROR_FILE_NOT_FOUND;
    node = it->second.get();
  }
  if (!node->keys.erase(last)) return ERROR_FILE_NOT_FOUND;
  Changed();
  return ERROR_SUCCESS;
}

bool Registry::DeleteIfEmpty(HKEY root, const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int index = RootIndex(root);
  if (index < 0) return false;
  Node* node = Find(index, path);
  if (!node || !node->keys.empty() || !node->values.empty()) return false;
  // Calls DeleteTree with the lock already held, which works because the mutex is recursive. For a
  // root DeleteTree refuses, so the result is false.
  return DeleteTree(root, path.c_str()) == ERROR_SUCCESS;
}

// --- the file form ---

void Registry::Save() const {
  // The text is built completely in memory first, and the file is opened only after that.
  std::ostringstream out;
  struct Item {
    std::string path;
    const Node* node;
  };
  for (int r = 0; r < 3; ++r) {
    std::vector<Item> open{{kRootNames[r], roots_[r].get()}};
    while (!open.empty()) {
      Item item = open.back();
      open.pop_back();
      // A root always gets its header line. Another key gets one only when it holds values; a
      // parent without values comes back through the longer path of its child, as Make creates the
      // steps between.
      if (item.node != roots_[r].get() || !item.node->values.empty())
        out << "[" << item.path << "]\n";
      for (const std::string& name : item.node->valueOrder) {
        const Value& v = item.node->values.at(name);
        // The default value is written as a bare @. A value really named "@" comes out in quotes,
        // so Load can tell them apart.
        out << (name.empty() ? std::string("@") : "\"" + Escape(name) + "\"") << "=";
        // The readable form is used only for text with exactly one zero, at its end, because Load
        // adds one back. Bytes 41 00 become sz:A, whereas 41 00 42 00 would lose data that way and
        // go out as hex.
        if (v.type == REG_SZ && !v.data.empty() && v.data.back() == 0 &&
            std::memchr(v.data.data(), 0, v.data.size() - 1) == nullptr) {
          out << "sz:" << Escape(std::string(v.data.begin(), v.data.end() - 1)) << "\n";
        } else if (v.type == REG_DWORD && v.data.size() == 4) {
          char hex[9];
          // Rebuilds the number from its bytes, lowest first: 0a 00 00 00 is written as 0000000a.
          DWORD d = DWORD(v.data[0]) | DWORD(v.data[1]) << 8 | DWORD(v.data[2]) << 16 |
                    DWORD(v.data[3]) << 24;
          std::snprintf(hex, sizeof hex, "%08x", d);
          out << "dword:" << hex << "\n";
        } else {
          out << "hex(" << v.type << "):";
          for (uint8_t b : v.data) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            out << hex;
          }
          out << "\n";
        }
      }
      // Children in reverse so that they come out in order.
      for (auto it = item.node->keys.rbegin(); it != item.node->keys.rend(); ++it)
        open.push_back({item.path + "\\" + it->first, it->second.get()});
    }
  }
  std::ofstream file(file_, std::ios::binary | std::ios::trunc);
  file << out.str();
}

// Reads the form that Save writes, and stops with false at the first line it does not understand.
// It stores through PutValue instead of Put, so reading does not trigger a save of the half-read
// content.
bool Registry::Load(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  Node* current = nullptr;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') return false;
      std::string path = line.substr(1, line.size() - 2);
      size_t slash = path.find('\\');
      // Without a backslash slash is npos, and substr then takes the whole text as the root name.
      std::string rootName = path.substr(0, slash);
      int root = -1;
      for (int r = 0; r < 3; ++r)
        if (rootName == kRootNames[r]) root = r;
      if (root < 0) return false;
      // Values on the following lines go to this key until the next header.
      current = Make(root, slash == std::string::npos ? "" : path.substr(slash + 1));
      if (!current) return false;
      continue;
    }
    // A value line before the first header has no key to belong to.
    if (!current) return false;
    std::string name;
    size_t pos;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      size_t end = 1;
      while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
      // The scan steps over an escaped character as a pair, so the name in "a\"b" ends at the last
      // quote and becomes a"b. Reaching the end of the line means that the closing quote is
      // missing.
      if (end >= line.size()) return false;
      name = Unescape(line.substr(1, end - 1));
      pos = end + 1;
    } else {
      return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    std::string rest = line.substr(pos + 1);
    if (rest.compare(0, 3, "sz:") == 0) {
      std::string s = Unescape(rest.substr(3));
      std::vector<uint8_t> data(s.begin(), s.end());
      // Save left the terminator out, so it is put back here.
      data.push_back(0);
      PutValue(current, name, REG_SZ, data);
    } else if (rest.compare(0, 6, "dword:") == 0) {
      char* end = nullptr;
      unsigned long d = std::strtoul(rest.c_str() + 6, &end, 16);
      // Refuses a number without digits as well as one followed by other text.
      if (end == rest.c_str() + 6 || *end) return false;
      PutValue(current, name, REG_DWORD,
               {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)});
    } else if (rest.compare(0, 4, "hex(") == 0) {
      size_t close = rest.find("):");
      if (close == std::string::npos) return false;
      DWORD type = DWORD(std::strtoul(rest.c_str() + 4, nullptr, 10));
      std::string hex = rest.substr(close + 2);
      // Two digits make one byte, so an odd count means a damaged line.
      if (hex.size() % 2) return false;
      std::vector<uint8_t> data;
      for (size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        std::string byte = hex.substr(i, 2);
        unsigned long b = std::strtoul(byte.c_str(), &end, 16);
        // A character that is not a hex digit stops the conversion early: in "0g" end points at
        // the g.
        if (*end) return false;
        data.push_back(uint8_t(b));
      }
      PutValue(current, name, type, data);
    } else {
      return false;
    }
  }
  return true;
}

// --- the Windows calls ---

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, PHKEY result) {
  // The unnamed parameter is the options word, which this registry does not use.
  return Registry::Instance().OpenKey(key, subKey, access, result);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, void*,
                     PHKEY result, DWORD* disposition) {
  // Class name, options and security attributes are accepted and ignored.
  return Registry::Instance().CreateKey(key, subKey, access, result, disposition);
}

LONG RegCloseKey(HKEY key) { return Registry::Instance().CloseKey(key); }

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return Registry::Instance().SetValue(key, name, type, data, size);
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return Registry::Instance().QueryValue(key, name, type, data, size);
}

LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
  return Registry::Instance().EnumValue(key, index, name, nameSize, type, data, dataSize);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char*, DWORD*,
                   void*) {
  return Registry::Instance().EnumKey(key, index, name, nameSize);
}

LONG RegDeleteValueA(HKEY key, const char* name) {
  return Registry::Instance().DeleteValue(key, name);
}

LONG RegDeleteTreeA(HKEY key, const char* subKey) {
  return Registry::Instance().DeleteTree(key, subKey);
}

BOOL GetVersionExA(OSVERSIONINFOEXA* info) {
  // The caller must set the size field beforehand; another size would mean a different structure,
  // and the memset below could write past its end.
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Registry::Version v = Registry::Instance().GetVersion();
  // Lets a caller of SetVersion simulate a failing version query.
  if (v.queryFails) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(info, 0, sizeof *info);
  // The memset has just cleared the size, so it is set again for the caller's next use of the
  // structure.
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platform;
  info->wProductType = v.productType;
  return TRUE;
}
