// The table of writer creation functions that writer selection consults.
// Each writer registers itself from its own source file with a registrar:
//
//   namespace {
//   const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
//     f.Register(WriterKind::DvdVideoFolderWriter,
//                [] { return std::make_unique<DvdVideoFolderWriter>(); });
//   });
//   }
//
// Tests replace entries with fakes and Reset the table, which runs every
// registrar again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/ComBase.h"

class FormatWriter;

enum class WriterKind : int {
  DvdVideoFolderWriter,
  DvdVideoDiscWriter,
  VrmDiscWriter,
  DvdVrWriter,
  BdavFolderWriter,
  BdavDiscWriter,
  VcdWriter,
  AviDataDiscWriter,
};
constexpr int kWriterKindCount = 8;

const char* WriterKindName(WriterKind kind);

class WriterFactory {
 public:
  using Creator = std::function<std::unique_ptr<FormatWriter>()>;
  using Registrar = void (*)(WriterFactory&);

  static WriterFactory& Instance();

  void Register(WriterKind kind, Creator creator);
  void Unregister(WriterKind kind);
  bool IsRegistered(WriterKind kind) const;
  // E_NOTIMPL for a kind that nobody registered (the writer is not built),
  // E_OUTOFMEMORY when the creation function gives nothing; out is left
  // empty on failure.
  HRESULT Create(WriterKind kind, std::unique_ptr<FormatWriter>* out);
  // Successful creations of kind since the last Reset.
  int CreationCount(WriterKind kind) const;
  // Forget every entry, then run every registrar again.
  void Reset();

  // A registrar added after the table exists registers at once.
  static bool AddRegistrar(Registrar registrar);

 private:
  WriterFactory() = default;
  struct Entry {
    Creator creator;
    int created = 0;
  };
  mutable std::recursive_mutex lock_;
  Entry entries_[kWriterKindCount];
};
