// Test helper for every libdvdread-based check. libdvdread reports failed
// consistency checks (CHECK_VALUE) at warning level, and prints them on the
// standard output when no logger is set, where a test would never notice
// them. Open discs through DvdReadLogger::Open (DVDOpen2 with this logger):
// every warning or error libdvdread logs becomes a test failure.
//
//   DvdReadLogger log;
//   DvdReaderPtr dvd = log.Open(folder);
//   ASSERT_TRUE(dvd);
//   ifo_handle_t* ifo = ifoOpen(dvd.get(), 0);
//   ...
//   EXPECT_TRUE(log.Problems().empty());   // optional: failures are already recorded
//
// Functions that take no reader handle (navRead_PCI, navRead_DSI) cannot be
// given a logger; wrap such calls in DvdReadLogger::ExpectSilent, which fails
// when anything mentioning libdvdread reaches stdout or stderr.
#pragma once

#include <gtest/gtest.h>

#include <dvdread/dvd_reader.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct DvdReaderCloser {
  void operator()(dvd_reader_t* dvd) const {
    if (dvd) DVDClose(dvd);
  }
};
using DvdReaderPtr = std::unique_ptr<dvd_reader_t, DvdReaderCloser>;

class DvdReadLogger {
 public:
  struct Message {
    dvd_logger_level_t level;
    std::string text;
  };

  // failOnProblems: record a test failure for each warning or error as it is
  // logged. Tests that expect libdvdread to complain pass false and look at
  // Problems() themselves.
  explicit DvdReadLogger(bool failOnProblems = true) : failOnProblems_(failOnProblems) { cb_.pf_log = &Log; }
  DvdReadLogger(const DvdReadLogger&) = delete;
  DvdReadLogger& operator=(const DvdReadLogger&) = delete;

  // The pair to hand to DVDOpen2 / DVDOpenStream2 yourself.
  void* Private() { return this; }
  const dvd_logger_cb* Callback() const { return &cb_; }

  // DVDOpen2 over a folder, image file or device with this logger.
  DvdReaderPtr Open(const std::string& path) { return DvdReaderPtr(DVDOpen2(this, &cb_, path.c_str())); }

  const std::vector<Message>& Messages() const { return messages_; }
  // Warnings and errors only, without the host notices.
  std::vector<std::string> Problems() const {
    std::vector<std::string> out;
    for (const Message& m : messages_)
      if (IsProblem(m.level) && !IsHostNotice(m.text)) out.push_back(m.text);
    return out;
  }
  void Clear() { messages_.clear(); }

  // Runs fn with stdout and stderr captured; fails when libdvdread printed
  // anything. Answers the captured text.
  template <typename Fn>
  static std::string ExpectSilent(Fn&& fn) {
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::forward<Fn>(fn)();
    std::fflush(stdout);
    std::fflush(stderr);
    std::string text = testing::internal::GetCapturedStdout();
    text += testing::internal::GetCapturedStderr();
    if (text.find("libdvdread") != std::string::npos || text.find("CHECK_VALUE") != std::string::npos)
      ADD_FAILURE() << "libdvdread printed: " << text;
    return text;
  }

 private:
  static bool IsProblem(dvd_logger_level_t level) {
    return level == DVD_LOGGER_LEVEL_WARN || level == DVD_LOGGER_LEVEL_ERROR;
  }
  // What libdvdread says about the host rather than the disc: no libdvdcss
  // installed, and no block device behind a folder or image file. Every
  // open of a test folder logs these; they say nothing about our output.
  static bool IsHostNotice(const std::string& text) {
    return text.find("Encrypted DVD support unavailable") != std::string::npos ||
           text.find("Couldn't find device name") != std::string::npos;
  }
  static const char* LevelName(dvd_logger_level_t level) {
    switch (level) {
      case DVD_LOGGER_LEVEL_ERROR: return "error";
      case DVD_LOGGER_LEVEL_WARN: return "warning";
      case DVD_LOGGER_LEVEL_INFO: return "info";
      default: return "debug";
    }
  }
  static void Log(void* priv, dvd_logger_level_t level, const char* fmt, va_list args) {
    auto* self = static_cast<DvdReadLogger*>(priv);
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", args);
    if (!self) return;
    self->messages_.push_back({level, buf});
    if (self->failOnProblems_ && IsProblem(level) && !IsHostNotice(buf))
      ADD_FAILURE() << "libdvdread " << LevelName(level) << ": " << buf;
  }

  dvd_logger_cb cb_{};
  bool failOnProblems_;
  std::vector<Message> messages_;
};
