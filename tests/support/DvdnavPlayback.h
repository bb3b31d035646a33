// Plays a DVD-Video folder or image with libdvdnav from first play to the
// stop, as a player does, skipping still frames and waits: the titles
// entered in order, whether it reached the stop, and how many data blocks it
// handed out (navigation packs are not among them). Errors and warnings
// libdvdnav logs about the disc become test failures; its notices about the
// host (no libdvdcss, no device behind a folder) do not.
//
//   DvdnavPlayback play = PlayThrough(folder);
//   EXPECT_TRUE(play.stopped);
#pragma once

#include <gtest/gtest.h>

#include <dvdnav/dvdnav.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

struct DvdnavPlayback {
  bool stopped = false;
  std::vector<int> titles;
  size_t blocks = 0;
};

inline void DvdnavTestLog(void*, dvdnav_logger_level_t level, const char* fmt, va_list args) {
  if (level != DVDNAV_LOGGER_LEVEL_ERROR && level != DVDNAV_LOGGER_LEVEL_WARN) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, args);
  const std::string t = text;
  const char* hostNotices[] = {"Encrypted DVD support unavailable", "Couldn't find device name", "name block",
                               "dvd_read_name", "css", "For more information",
                               // The menu language unit is language-independent (code FF FF).
                               "Language 'en' not found"};
  for (const char* notice : hostNotices)
    if (t.find(notice) != std::string::npos) return;
  if (t.find_first_not_of("* \n\r\t") == std::string::npos) return;
  ADD_FAILURE() << "libdvdnav: " << t;
}

inline DvdnavPlayback PlayThrough(const std::string& folder, int maxEvents = 400000) {
  DvdnavPlayback play;
  dvdnav_logger_cb cb{&DvdnavTestLog};
  dvdnav_t* nav = nullptr;
  if (dvdnav_open2(&nav, nullptr, &cb, folder.c_str()) != DVDNAV_STATUS_OK) {
    ADD_FAILURE() << "dvdnav_open2 failed on " << folder;
    return play;
  }
  std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
  for (int i = 0; i < maxEvents; ++i) {
    int event = 0, len = 0;
    if (dvdnav_get_next_block(nav, block.data(), &event, &len) != DVDNAV_STATUS_OK) {
      ADD_FAILURE() << "dvdnav: " << dvdnav_err_to_string(nav);
      break;
    }
    if (event == DVDNAV_BLOCK_OK) ++play.blocks;
    if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
    if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
    if (event == DVDNAV_VTS_CHANGE || event == DVDNAV_CELL_CHANGE) {
      int32_t title = 0, part = 0;
      if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0 &&
          (play.titles.empty() || play.titles.back() != title))
        play.titles.push_back(title);
    }
    if (event == DVDNAV_STOP) {
      play.stopped = true;
      break;
    }
  }
  dvdnav_close(nav);
  return play;
}
