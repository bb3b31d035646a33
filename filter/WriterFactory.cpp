/*
 * Keeps one table of creation functions for the process, indexed by WriterKind, and builds writers
 * from it. AddRegistrar remembers each registrar in a separate list and runs it on the table at
 * once; Reset empties the table and replays that list. Every access to an entry is made under
 * lock_, after the kind has been checked against the table's bounds.
 */
#include "filter/WriterFactory.h"

#include <vector>

#include "filter/FormatWriter.h"

namespace {
// A function-local static is built on first use, so a registrar added during static initialisation
// of another source file finds the list ready.
std::vector<WriterFactory::Registrar>& Registrars() {
  static std::vector<WriterFactory::Registrar> list;
  return list;
}

bool Valid(WriterKind kind) { return int(kind) >= 0 && int(kind) < kWriterKindCount; }
}  // namespace

const char* WriterKindName(WriterKind kind) {
  static const char* const names[kWriterKindCount] = {
      "DvdVideoFolderWriter", "DvdVideoDiscWriter", "VrmDiscWriter", "DvdVrWriter",
      "BdavFolderWriter",     "BdavDiscWriter",     "VcdWriter",     "AviDataDiscWriter"};
  return Valid(kind) ? names[int(kind)] : "?";
}

WriterFactory& WriterFactory::Instance() {
  static WriterFactory table;
  return table;
}

void WriterFactory::Register(WriterKind kind, Creator creator) {
  if (!Valid(kind)) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  entries_[int(kind)].creator = std::move(creator);
}

void WriterFactory::Unregister(WriterKind kind) {
  if (!Valid(kind)) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Only the creator goes; the created count stays until Reset.
  entries_[int(kind)].creator = nullptr;
}

bool WriterFactory::IsRegistered(WriterKind kind) const {
  if (!Valid(kind)) return false;
  std::lock_guard<std::recursive_mutex> g(lock_);
  return bool(entries_[int(kind)].creator);
}

HRESULT WriterFactory::Create(WriterKind kind, std::unique_ptr<FormatWriter>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (!Valid(kind)) return E_INVALIDARG;
  Creator creator;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The creator is copied so that it can run without the lock: a slow one holds up no other
    // thread, and a concurrent Unregister cannot destroy it mid-call.
    creator = entries_[int(kind)].creator;
  }
  if (!creator) return E_NOTIMPL;
  std::unique_ptr<FormatWriter> w = creator();
  if (!w) return E_OUTOFMEMORY;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    ++entries_[int(kind)].created;
  }
  *out = std::move(w);
  return S_OK;
}

int WriterFactory::CreationCount(WriterKind kind) const {
  if (!Valid(kind)) return 0;
  std::lock_guard<std::recursive_mutex> g(lock_);
  return entries_[int(kind)].created;
}

void WriterFactory::Reset() {
  // Registrars call Register, which takes lock_ again on this thread, so the mutex has to be
  // recursive.
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (Entry& e : entries_) e = Entry{};
  for (Registrar r : Registrars()) r(*this);
}

bool WriterFactory::AddRegistrar(Registrar registrar) {
  Registrars().push_back(registrar);
  registrar(Instance());
  return true;
}
