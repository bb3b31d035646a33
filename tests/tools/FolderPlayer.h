// Plays a DVD-Video folder with libdvdnav from first play to the stop in a
// child process, so that a crash or a hang of the reader is seen as such
// instead of ending the test program, and looks in the same child for the
// folder writer's known ways of pointing past the end of a title.
//
//   FolderPlay play = PlayFolderInChild(folder);
//   EXPECT_TRUE(play.Played()) << play.Describe();
#pragma once

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct FolderPlay {
  bool ran = false;       // the child reported
  int signal = 0;         // the child died of this signal (SIGALRM: a hang)
  bool opened = false;    // libdvdnav opened the folder
  bool stopped = false;   // playback reached the stop
  std::vector<int> titles;  // titles entered, in order
  std::string error;      // libdvdnav's error, or its logged errors and warnings
  std::string writerFault;  // a title pointing past its VOB's end, if any

  bool Crashed() const { return signal != 0 || !ran; }
  bool Played() const { return ran && opened && stopped && error.empty(); }
  std::string Describe() const {
    std::ostringstream s;
    s << (signal ? "child died of signal " + std::to_string(signal) : ran ? "" : "child did not report")
      << " opened=" << opened << " stopped=" << stopped << " titles=";
    for (int t : titles) s << t << ' ';
    if (!error.empty()) s << " error: " << error;
    if (!writerFault.empty()) s << " writer fault: " << writerFault;
    return s.str();
  }
};

namespace folder_player {

inline std::string& Logged() {
  static std::string text;
  return text;
}

inline void Log(void*, dvdnav_logger_level_t level, const char* fmt, va_list args) {
  if (level != DVDNAV_LOGGER_LEVEL_ERROR && level != DVDNAV_LOGGER_LEVEL_WARN) return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, args);
  const std::string t = text;
  // Notices about the host (no libdvdcss, no device behind a folder) and
  // the language-independent menu unit, not about the disc.
  for (const char* host : {"Encrypted DVD support unavailable", "Couldn't find device name", "name block",
                           "dvd_read_name", "css", "For more information", "Language 'en' not found"})
    if (t.find(host) != std::string::npos) return;
  if (t.find_first_not_of("* \n\r\t") == std::string::npos) return;
  Logged() += t + "; ";
}

inline void Quiet(void*, dvd_logger_level_t, const char*, va_list) {}

// A cell or VOBU of any title set that reaches past the end of its VOB, or
// a VOBU whose next-VOBU pointer does not name the next VOBU.
inline std::string PastTheEnd(const std::string& folder) {
  dvd_logger_cb cb{&Quiet};
  dvd_reader_t* dvd = DVDOpen2(nullptr, &cb, folder.c_str());
  if (!dvd) return "";
  std::string fault;
  for (int vts = 1; vts <= 99 && fault.empty(); ++vts) {
    ifo_handle_t* ifo = ifoOpen(dvd, vts);
    if (!ifo) break;
    dvd_file_t* vob = DVDOpenFile(dvd, vts, DVD_READ_TITLE_VOBS);
    const ssize_t blocks = vob ? DVDFileSize(vob) : 0;
    const std::string where = "title set " + std::to_string(vts) + ": ";
    if (ifo->vts_vobu_admap && vob) {
      const uint32_t count = (ifo->vts_vobu_admap->last_byte + 1 - 4) / 4;
      for (uint32_t i = 0; i < count && fault.empty(); ++i) {
        const uint32_t at = ifo->vts_vobu_admap->vobu_start_sectors[i];
        if (ssize_t(at) >= blocks) {
          fault = where + "VOBU " + std::to_string(i) + " starts past the VOB's end";
          break;
        }
        unsigned char pack[DVD_VIDEO_LB_LEN];
        if (DVDReadBlocks(vob, int(at), 1, pack) != 1) break;
        dsi_t dsi;
        navRead_DSI(&dsi, pack + 0x407);
        if (ssize_t(at) + ssize_t(dsi.dsi_gi.vobu_ea) >= blocks)
          fault = where + "VOBU at sector " + std::to_string(at) + " ends past the VOB's end";
        if (fault.empty() && i + 1 < count && at + dsi.dsi_gi.vobu_ea >= ifo->vts_vobu_admap->vobu_start_sectors[i + 1])
          fault = where + "VOBU at sector " + std::to_string(at) + " ends at or after the next VOBU's start";
        if (fault.empty() && i + 1 == count && ssize_t(at + dsi.dsi_gi.vobu_ea) + 1 < blocks)
          fault = where + "the last VOBU ends at sector " + std::to_string(at + dsi.dsi_gi.vobu_ea) +
                  ", before the VOB's last sector " + std::to_string(blocks - 1);
        if (fault.empty() && dsi.dsi_gi.nv_pck_lbn != at)
          fault = where + "the navigation pack at sector " + std::to_string(at) + " gives its sector as " +
                  std::to_string(dsi.dsi_gi.nv_pck_lbn);
        const uint32_t next = dsi.vobu_sri.next_vobu & 0x3FFFFFFF;
        if (fault.empty() && next == 0)
          fault = where + "VOBU at sector " + std::to_string(at) + " names itself as its next VOBU";
        if (fault.empty() && next != 0x3FFFFFFF && next != 0 && ssize_t(at + next) >= blocks)
          fault = where + "VOBU at sector " + std::to_string(at) + " points past the VOB's end";
        else if (fault.empty() && next != 0x3FFFFFFF && next != 0 && i + 1 < count &&
                 at + next != ifo->vts_vobu_admap->vobu_start_sectors[i + 1])
          fault = where + "VOBU at sector " + std::to_string(at) + " names its next at sector " +
                  std::to_string(at + next) + ", not at the next VOBU's " +
                  std::to_string(ifo->vts_vobu_admap->vobu_start_sectors[i + 1]);
      }
    }
    if (ifo->vts_pgcit)
      for (int p = 0; p < ifo->vts_pgcit->nr_of_pgci_srp && fault.empty(); ++p) {
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[p].pgc;
        for (int c = 0; vob && pgc && pgc->cell_playback && c < pgc->nr_of_cells && fault.empty(); ++c)
          if (ssize_t(pgc->cell_playback[c].last_sector) >= blocks) {
            fault = where + "cell " + std::to_string(c + 1) + " ends past the VOB's end";
            break;
          } else {
            unsigned char pack[DVD_VIDEO_LB_LEN];
            const uint32_t first = pgc->cell_playback[c].first_sector;
            if (DVDReadBlocks(vob, int(first), 1, pack) == 1 &&
                !(pack[0x26] == 0 && pack[0x27] == 0 && pack[0x28] == 1 && pack[0x29] == 0xBF))
              fault = where + "cell " + std::to_string(c + 1) + " begins at sector " + std::to_string(first) +
                      ", which holds no navigation pack";
          }
      }
    if (vob) DVDCloseFile(vob);
    ifoClose(ifo);
  }
  DVDClose(dvd);
  return fault;
}

// The child's side: plays, then writes the report to fd.
inline void PlayAndReport(const std::string& folder, int fd) {
  FolderPlay r;
  dvdnav_logger_cb cb{&Log};
  dvdnav_t* nav = nullptr;
  if (dvdnav_open2(&nav, nullptr, &cb, folder.c_str()) == DVDNAV_STATUS_OK) {
    r.opened = true;
    std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
    for (int i = 0; i < 400000; ++i) {
      int event = 0, len = 0;
      if (dvdnav_get_next_block(nav, block.data(), &event, &len) != DVDNAV_STATUS_OK) {
        r.error = dvdnav_err_to_string(nav);
        break;
      }
      if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
      if (event == DVDNAV_VTS_CHANGE || event == DVDNAV_CELL_CHANGE) {
        int32_t title = 0, part = 0;
        if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0 &&
            (r.titles.empty() || r.titles.back() != title))
          r.titles.push_back(title);
      }
      if (event == DVDNAV_STOP) {
        r.stopped = true;
        break;
      }
    }
    dvdnav_close(nav);
  }
  if (r.error.empty()) r.error = Logged();
  std::string text = std::to_string(r.opened) + "\n" + std::to_string(r.stopped) + "\n";
  for (int t : r.titles) text += std::to_string(t) + " ";
  text += "\n" + r.error + "\n" + PastTheEnd(folder) + "\n";
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) break;
    at += size_t(n);
  }
}

}  // namespace folder_player

// timeoutSeconds bounds a hang: the child then dies of SIGALRM.
inline FolderPlay PlayFolderInChild(const std::string& folder, unsigned timeoutSeconds = 60) {
  FolderPlay r;
  int fds[2];
  if (::pipe(fds) != 0) return r;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(timeoutSeconds);
    folder_player::PlayAndReport(folder, fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  std::istringstream lines(text);
  std::string opened, stopped, titles;
  if (!std::getline(lines, opened) || !std::getline(lines, stopped) || !std::getline(lines, titles)) return r;
  r.ran = true;
  r.opened = opened == "1";
  r.stopped = stopped == "1";
  std::istringstream t(titles);
  for (int v; t >> v;) r.titles.push_back(v);
  std::getline(lines, r.error);
  std::getline(lines, r.writerFault);
  return r;
}
