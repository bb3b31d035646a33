// A format writer for tests: the base's sector session and block buffer with
// nothing on top, so that what a test pushes through the filter lands on the
// device byte for byte. Each recording starts at the block after the previous
// one. Tests register it in the writer factory table under any kind they need
// (RegisterPassThroughWriter).
#pragma once

#include <cstdint>
#include <memory>

#include "filter/FormatWriter.h"
#include "filter/WriterFactory.h"

class PassThroughWriter : public FormatWriter {
 public:
  explicit PassThroughWriter(uint32_t formatCode = kFormatDvdVideo) : formatCode_(formatCode) {}
  ~PassThroughWriter() override { PassThroughWriter::Close(); }

  HRESULT Open(BSTR targetText, BSTR folder, uint32_t index, uint32_t mode) override {
    ++opens;
    lastMode = mode;
    lastFolder = folder ? std::u16string(folder) : std::u16string();
    hadFolder = folder != nullptr;
    if (targetText) target = BStr(targetText);
    HRESULT hr = FormatWriter::Open(targetText, folder, index, mode);
    if (hr != S_OK) return hr;
    return AllocateBlockBuffer();
  }
  HRESULT Close() override {
    ++closes;
    FreeBlockBuffer();
    return FormatWriter::Close();
  }
  HRESULT BeginRecording() override {
    // The next recording follows the last one: its range starts where the
    // previous recording's last block ended.
    if (HasDevice() && position > 0) SetRange(int64_t(rangeStart + position), kKeepEnd);
    return FormatWriter::BeginRecording();
  }
  HRESULT GetFormatCode(uint32_t* out) override {
    if (!out) return E_POINTER;
    *out = formatCode_;
    return S_OK;
  }
  // Test access to the buffer state.
  uint64_t Fill() const { return fill; }
  void SetAbort() { abortFlag = 1; }

  int opens = 0;
  int closes = 0;
  uint32_t lastMode = 0;
  bool hadFolder = false;
  std::u16string lastFolder;

 private:
  uint32_t formatCode_;
};

// Makes the factory create PassThroughWriter for kind, answering formatCode.
inline void RegisterPassThroughWriter(WriterKind kind, uint32_t formatCode = kFormatDvdVideo) {
  WriterFactory::Instance().Register(
      kind, [formatCode]() -> std::unique_ptr<FormatWriter> {
        return std::make_unique<PassThroughWriter>(formatCode);
      });
}
