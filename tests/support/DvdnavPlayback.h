// Plays a DVD-Video folder or image with libdvdnav from first play to the
// stop, as a player does, skipping still frames and waits: the titles
// entered in order, whether it reached the stop, and how many data blocks it
// handed out (navigation packs are not among them). Errors and warnings
// libdvdnav logs about the disc become test failures; its notices about the
// host (no libdvdcss, no device behind a folder) do not.
//
//   DvdnavPlayback play = PlayThrough(folder);
//   EXPECT_TRUE(play.stopped);
//
// DvdnavRemote drives a disc's menus as a viewer with a remote control does:
// arrow moves along the buttons' neighbours, then activation.
//
//   DvdnavRemote remote(image);
//   ASSERT_TRUE(remote.RunToMenu());
//   ASSERT_TRUE(remote.MoveTo(2) && remote.Activate());
//   EXPECT_EQ(remote.RunToTitle(), 1);
#pragma once

#include <gtest/gtest.h>

#include <dvdnav/dvdnav.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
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
                               "Language 'en' not found",
                               // The recording manager's VMGI keeps the word 1 at 0x2E.
                               "vmgi_mat->zero_3 : 0x00000000010000"};
  for (const char* notice : hostNotices)
    if (t.find(notice) != std::string::npos) return;
  if (t.find_first_not_of("* \n\r\t") == std::string::npos) return;
  ADD_FAILURE() << "libdvdnav: " << t;
}

// The title buttons of a menu page in reading order (top to bottom, then
// left to right); the page buttons (which act when highlighted) are left out.
inline std::vector<int> TitleButtons(const std::vector<btni_t>& buttons) {
  std::vector<int> titles;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (!buttons[i].auto_action_mode) titles.push_back(int(i + 1));
  std::sort(titles.begin(), titles.end(), [&](int a, int b) {
    const btni_t &x = buttons[size_t(a - 1)], &y = buttons[size_t(b - 1)];
    return x.y_start != y.y_start ? x.y_start < y.y_start : x.x_start < y.x_start;
  });
  return titles;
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

class DvdnavRemote {
 public:
  explicit DvdnavRemote(const std::string& path) : block_(DVD_VIDEO_LB_LEN) {
    dvdnav_logger_cb cb{&DvdnavTestLog};
    if (dvdnav_open2(&nav_, nullptr, &cb, path.c_str()) != DVDNAV_STATUS_OK) {
      ADD_FAILURE() << "dvdnav_open2 failed on " << path;
      nav_ = nullptr;
    }
  }
  ~DvdnavRemote() {
    if (nav_) dvdnav_close(nav_);
  }
  DvdnavRemote(const DvdnavRemote&) = delete;
  DvdnavRemote& operator=(const DvdnavRemote&) = delete;

  dvdnav_t* Nav() const { return nav_; }

  // Plays on, through stills and waits outside the menus, to the next
  // navigation pack of the video manager's menu that offers buttons. A menu
  // still reached first means the menu shows no new page: false, as when
  // the events run out.
  bool RunToMenu(int maxEvents = 20000) {
    for (int i = 0; nav_ && i < maxEvents; ++i) {
      int event = 0;
      if (!Next(&event)) return false;
      const bool menu = dvdnav_is_domain_vmgm(nav_);
      if (event == DVDNAV_NAV_PACKET && menu && Pci()->hli.hl_gi.hli_ss && Pci()->hli.hl_gi.btn_ns > 0) return true;
      if (event == DVDNAV_STILL_FRAME) {
        if (menu) return false;
        dvdnav_still_skip(nav_);
      }
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav_);
      if (event == DVDNAV_STOP) return false;
    }
    return false;
  }

  // The menu page shown: the VOB number of its navigation pack.
  int MenuVob() const { return nav_ ? int(dvdnav_get_current_nav_dsi(nav_)->dsi_gi.vobu_vob_idn) : 0; }

  // The buttons of the shown page, number b at index b - 1.
  std::vector<btni_t> Buttons() const {
    std::vector<btni_t> buttons;
    if (const pci_t* pci = Pci())
      for (unsigned b = 0; b < pci->hli.hl_gi.btn_ns && b < 36; ++b) buttons.push_back(pci->hli.btnit[b]);
    return buttons;
  }

  int Highlighted() const {
    int32_t button = 0;
    return nav_ && dvdnav_get_current_highlight(nav_, &button) == DVDNAV_STATUS_OK ? int(button) : 0;
  }

  // Highlights button target by arrow moves from the highlighted button
  // along the shortest way its neighbours give, passing over no other
  // button that acts when it is highlighted; a target that does so acts on
  // arrival. False when no such way exists or a move is refused.
  bool MoveTo(int target) {
    const std::vector<btni_t> buttons = Buttons();
    const int count = int(buttons.size());
    int from = Highlighted();
    if (target < 1 || target > count || from < 1 || from > count) return false;
    // Breadth-first over the neighbours: the arrow that first reached each button.
    std::vector<int> previous(size_t(count) + 1, 0), arrow(size_t(count) + 1, -1);
    std::deque<int> queue{from};
    previous[size_t(from)] = from;
    while (!queue.empty() && previous[size_t(target)] == 0) {
      const int b = queue.front();
      queue.pop_front();
      if (b != from && buttons[size_t(b - 1)].auto_action_mode) continue;
      const btni_t& e = buttons[size_t(b - 1)];
      const int next[4] = {int(e.up), int(e.down), int(e.left), int(e.right)};
      for (int a = 0; a < 4; ++a) {
        const int n = next[a];
        if (n < 1 || n > count || previous[size_t(n)] != 0) continue;
        previous[size_t(n)] = b;
        arrow[size_t(n)] = a;
        queue.push_back(n);
      }
    }
    if (previous[size_t(target)] == 0) return false;
    std::vector<int> arrows;
    for (int b = target; b != from; b = previous[size_t(b)]) arrows.insert(arrows.begin(), arrow[size_t(b)]);
    for (int a : arrows) {
      pci_t* pci = Pci();
      const dvdnav_status_t st = a == 0   ? dvdnav_upper_button_select(nav_, pci)
                                 : a == 1 ? dvdnav_lower_button_select(nav_, pci)
                                 : a == 2 ? dvdnav_left_button_select(nav_, pci)
                                          : dvdnav_right_button_select(nav_, pci);
      if (st != DVDNAV_STATUS_OK) return false;
    }
    return true;
  }

  bool Activate() { return nav_ && dvdnav_button_activate(nav_, Pci()) == DVDNAV_STATUS_OK; }

  // Plays on to the first data block of a title: its number, 0 when the
  // events run out or playback stops first.
  int RunToTitle(int maxEvents = 20000) {
    for (int i = 0; nav_ && i < maxEvents; ++i) {
      int event = 0;
      if (!Next(&event)) return 0;
      if (event == DVDNAV_BLOCK_OK && dvdnav_is_domain_vts(nav_)) {
        int32_t title = 0, part = 0;
        return dvdnav_current_title_info(nav_, &title, &part) == DVDNAV_STATUS_OK ? int(title) : 0;
      }
      if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav_);
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav_);
      if (event == DVDNAV_STOP) return 0;
    }
    return 0;
  }

 private:
  pci_t* Pci() const { return nav_ ? dvdnav_get_current_nav_pci(nav_) : nullptr; }

  bool Next(int* event) {
    int len = 0;
    if (dvdnav_get_next_block(nav_, block_.data(), event, &len) == DVDNAV_STATUS_OK) return true;
    ADD_FAILURE() << "dvdnav: " << dvdnav_err_to_string(nav_);
    return false;
  }

  dvdnav_t* nav_ = nullptr;
  std::vector<uint8_t> block_;
};
