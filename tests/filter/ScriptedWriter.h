// A format writer without a device for the filter's tests: logs every call
// the filter makes and answers what the test scripts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filter/FormatWriter.h"
#include "filter/WriterFactory.h"
#include "platform/CCritSec.h"

// Replaces the real format writers so that a test can see which calls the filter makes, and in
// what order. InstallScriptedWriters registers a ScriptedWriter for each writer kind, all bound to
// one script. The test sets results there before the filter opens a writer and reads the log and
// the recorded arguments afterwards. The lock guards the log alone, so the other fields should be
// read when no call is in progress.
struct WriterScript {
  HRESULT openResult = S_OK;
  std::map<std::string, HRESULT> openByKind;  // overrides openResult per kind
  HRESULT writeResult = S_OK;
  bool takeDevice = false;  // open the base's sector device too
  std::mutex lock;
  std::vector<std::string> log;
  // The last writer's state, as the filter left it.
  std::u16string openTarget, label;
  bool openFolderGiven = false;
  std::u16string openFolder;
  uint32_t openIndex = 0, openMode = 0;
  uint8_t optionFlag = 1;
  std::string kindName;
  int destroyed = 0;
  uint32_t lastValue = 0;
  // When set, each Seek notes whether another thread finds this lock held
  // (by the thread that seeks), in seekUnderLock.
  CCritSec* watchedLock = nullptr;
  std::vector<bool> seekUnderLock;

  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    log.push_back(s);
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(lock);
    return log;
  }
  // Counts entries by their beginning, so "Write(" finds writes of any length.
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> g(lock);
    int n = 0;
    for (auto& s : log) n += s.rfind(prefix, 0) == 0;
    return n;
  }
};

class ScriptedWriter : public FormatWriter {
 public:
  ScriptedWriter(std::shared_ptr<WriterScript> s, std::string kind)
      : s_(std::move(s)), kind_(std::move(kind)) {
    s_->kindName = kind_;
  }
  ~ScriptedWriter() override {
    // Logs one more "Close" on destruction, even if the filter has already closed the writer. The
    // qualified name makes plain that no override of a derived class is called.
    ScriptedWriter::Close();
    ++s_->destroyed;
  }
  HRESULT Open(BSTR t, BSTR folder, uint32_t index, uint32_t mode) override {
    s_->Add("Open");
    s_->openTarget = t ? std::u16string(t) : u"";
    s_->openFolderGiven = folder != nullptr;
    s_->openFolder = folder ? std::u16string(folder) : u"";
    s_->openIndex = index;
    s_->openMode = mode;
    s_->optionFlag = optionFlag;
    // The base opens the device first, and its failure is returned in place of the scripted
    // result. The block buffer is allocated here because the base's Write is used later.
    if (s_->takeDevice) {
      HRESULT hr = FormatWriter::Open(t, folder, index, mode);
      if (FAILED(hr)) return hr;
      AllocateBlockBuffer();
    }
    // A result set for this kind wins over openResult, so a test can fail one kind and let another
    // open.
    auto it = s_->openByKind.find(kind_);
    return it != s_->openByKind.end() ? it->second : s_->openResult;
  }
  HRESULT Close() override {
    s_->Add("Close");
    return FormatWriter::Close();
  }
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override {
    s_->Add("Write(" + std::to_string(length) + "," + std::to_string(flushFirst) + ")");
    // Data reaches the base only when a device was asked for and no other result is scripted;
    // otherwise the write is just logged and answered.
    if (s_->takeDevice && s_->writeResult == S_OK) return FormatWriter::Write(data, length, flushFirst);
    return s_->writeResult;
  }
  HRESULT BeginRecording() override {
    s_->Add("BeginRecording");
    return S_OK;
  }
  HRESULT EndRecording() override {
    s_->Add("EndRecording");
    return FormatWriter::EndRecording();
  }
  HRESULT Seek(int64_t offset, uint32_t move) override {
    s_->Add("Seek(" + std::to_string(offset) + "," + std::to_string(move) + ")");
    // Checked during the call itself, while the seeking thread would still be holding the lock.
    if (s_->watchedLock) s_->seekUnderLock.push_back(HeldElsewhere(*s_->watchedLock));
    // Only move 0 changes the position; other values are logged without effect.
    if (!move) position = uint64_t(offset);  // a writer with its own seek
    return S_OK;
  }
  HRESULT Finish() override {
    s_->Add("Finish");
    return FormatWriter::Finish();
  }
  HRESULT SetVolumeLabel(BSTR l) override {
    s_->Add("SetVolumeLabel");
    // Keeps a null label apart from an empty one.
    s_->label = l ? std::u16string(l) : u"(null)";
    return FormatWriter::SetVolumeLabel(l);
  }
  HRESULT SetOptionFlag(uint8_t v) override {
    s_->optionFlag = v;
    return FormatWriter::SetOptionFlag(v);
  }
  HRESULT Read(uint8_t* buffer, uint32_t count, uint32_t* n) override {
    s_->Add("Read(" + std::to_string(count) + ")");
    // The pattern repeats every 256 bytes, so byte 256 is 0 again.
    for (uint32_t i = 0; i < count; ++i) buffer[i] = uint8_t(i);
    *n = count;
    return S_OK;
  }
  HRESULT SetMaxDuration(uint32_t* m) override {
    s_->lastValue = *m;
    s_->Add("SetMaxDuration");
    return S_OK;
  }
  HRESULT SetRecordMode(uint32_t* m) override {
    s_->lastValue = *m;
    s_->Add("SetRecordMode");
    return S_OK;
  }
  HRESULT GetFormatCode(uint32_t* out) override {
    *out = 77;
    return S_OK;
  }

 private:
  // The lock is recursive, so only another thread can tell that it is held.
  static bool HeldElsewhere(CCritSec& lock) {
    bool held = false;
    std::thread probe([&] {
      // A failed TryLock means another thread holds the lock. If it succeeds, this same thread
      // must unlock before it ends.
      held = !lock.TryLock();
      if (!held) lock.Unlock();
    });
    // The join comes before held is read, so the probe has finished writing it.
    probe.join();
    return held;
  }

  std::shared_ptr<WriterScript> s_;
  std::string kind_;
};

// Every writer kind creates a ScriptedWriter sharing one script.
inline std::shared_ptr<WriterScript> InstallScriptedWriters() {
  auto script = std::make_shared<WriterScript>();
  for (int k = 0; k < kWriterKindCount; ++k) {
    const WriterKind kind = WriterKind(k);
    // Script and kind are captured by value, so the factory entry stays usable after this function
    // returns.
    WriterFactory::Instance().Register(kind, [script, kind]() -> std::unique_ptr<FormatWriter> {
      return std::make_unique<ScriptedWriter>(script, WriterKindName(kind));
    });
  }
  return script;
}
