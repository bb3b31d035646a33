// A private folder for temporary files: made with mkdtemp (mode 0700, a
// name nobody else can have taken), removed with the files in it when the
// object goes. Files inside are created with WinFile's CREATE_NEW, which
// refuses a name that already exists.
#pragma once

#include <string>

class TempFolder {
 public:
  // Under parent, or the system's temporary folder when parent is empty.
  explicit TempFolder(const std::string& prefix = "qtx", const std::string& parent = std::string());
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  bool valid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // A name inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
