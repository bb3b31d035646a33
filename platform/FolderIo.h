// Files and folders on the hard disk, as the writers that record into a
// folder need them: whole small files read and replaced, entries found
// without regard to case, files deleted and renamed, free space measured.
// Host paths use '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FolderIo {
 public:
  // The names in folder ("." and ".." left out); empty when it cannot be read.
  static std::vector<std::string> List(const std::string& folder);
  // The entry of folder whose name equals name, else one that equals it
  // without regard to case; name itself when there is none.
  static std::string MatchNoCase(const std::string& folder, const std::string& name);

  static bool IsFolder(const std::string& path);
  static bool Exists(const std::string& path);
  // The size of a regular file; false for anything else.
  static bool FileSize(const std::string& path, uint64_t* size);

  // The whole of a regular file of at most limit bytes; false (out emptied)
  // when it cannot be read or is larger.
  static bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, uint64_t limit = UINT64_MAX);
  // Writes the file under a temporary name in folder (ending in '/') and
  // renames it over name, matched without regard to case, so that a failed
  // write never leaves a half-written file in place of a good one. False
  // (and no trace) on any failure.
  static bool Replace(const std::string& folder, const std::string& name, const uint8_t* data, size_t length);
  // True when the file was removed.
  static bool Delete(const std::string& path);
  // Renames, replacing a file that has the new name.
  static bool Rename(const std::string& from, const std::string& to);

  // Free bytes for an unprivileged writer on the file system that holds path
  // or its nearest existing parent; 0 when none can be asked.
  static uint64_t FreeSpace(std::string path);
  // The path made absolute against the working folder; "" when that is unknown.
  static std::string AbsolutePath(const std::string& path);
};
