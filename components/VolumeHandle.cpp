/*
 * Turns a device path into a claim on a drive letter: DriveTable grants a ticket for the letter,
 * the handle keeps both, and the destructor gives both back. Emptying *out comes first, so a
 * handle already held there releases its volume before the new claim is made.
 */
#include "components/VolumeHandle.h"

#include <cctype>

#include "components/DriveTable.h"

HRESULT VolumeHandle::Open(const std::string& path, std::unique_ptr<VolumeHandle>* out) {
  if (!out) return E_POINTER;
  out->reset();
  DriveTable& table = DriveTable::Instance();
  HRESULT hr = table.Enter("VolumeHandle.Open", path);
  if (FAILED(hr)) return hr;
  // The device namespace form: two separators, '.', a separator, "X:".
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() != 6 || !sep(path[0]) || !sep(path[1]) || path[2] != '.' || !sep(path[3]) ||
      !std::isalpha(static_cast<unsigned char>(path[4])) || path[5] != ':')
    return E_INVALIDARG;
  // Upper case makes "//./d:" and "//./D:" compete for one and the same volume.
  const char letter = char(std::toupper(static_cast<unsigned char>(path[4])));
  uint64_t ticket = 0;
  hr = table.AcquireVolume(letter, &ticket);
  if (FAILED(hr)) return hr;
  out->reset(new VolumeHandle(letter, ticket));
  return S_OK;
}

HRESULT VolumeHandle::Open(LPCWSTR path, std::unique_ptr<VolumeHandle>* out) {
  return Open(WideToAnsi(path), out);
}

VolumeHandle::~VolumeHandle() {
  DriveTable& table = DriveTable::Instance();
  table.Enter("VolumeHandle.Close", std::string(1, letter_));
  table.ReleaseVolume(letter_, ticket_);
}
