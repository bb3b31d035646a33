/*
 * Reads, sizes, places and writes a program chain. Programs stay raw 142-byte records, while cells
 * are unpacked and rebuilt. Read follows the stored cell addresses, but Write lays the cells end
 * to end, so ComputeAddresses must run after a change to programs or cells and before Write.
 * VrCell::Size has to agree with the bytes that Write emits, or the addresses go wrong.
 */
#include "dvdvr/VrProgramChain.h"

#include <cstring>

size_t VrCell::Size() const {
  size_t size = IsMovie() ? kMovieSize : kStillSize;
  for (const VrEntryPoint& e : entryPoints) {
    // A type byte with a 6-byte time stamp, or with a 1-byte still entry. A movie cell with one
    // plain and one text entry takes 18 + 7 + 7 + 128 = 160 bytes.
    size += IsMovie() ? 7 : 2;
    if (e.type >= VrEntryPoint::kTextType) size += sizeof e.text;
  }
  return size;
}

VrProgramChain::Program VrProgramChain::NewProgram(uint16_t cellCount, uint32_t charSet) {
  Program p{};
  SetProgramCellCount(p, cellCount);
  VrTextBlock text = VrText::DateBlock(charSet);
  std::memcpy(p.data() + kProgramTextOffset, text.data(), text.size());
  // The item-text number is already 0 from the zeroed record; an absent thumbnail is all 0xFF
  // instead.
  std::memset(p.data() + kProgramThumbnailOffset, 0xFF, kThumbnailSize);
  return p;
}

size_t VrProgramChain::Size() const {
  size_t size = kHeaderSize + kProgramSize * programs.size() + 4 * cells.size();
  for (const VrCell& c : cells) size += c.Size();
  return size;
}

bool VrProgramChain::Read(bytes::Reader& r) {
  header0 = r.U8();
  size_t p = r.U8();
  size_t c = r.Be16();
  if (!r.ok() || !r.Has(p * kProgramSize + 4 * c)) return false;
  programs.assign(p, Program{});
  for (Program& prog : programs) r.Bytes(prog.data(), prog.size());
  cellAddresses.assign(c, 0);
  for (uint32_t& a : cellAddresses) a = r.Be32();
  cells.assign(c, VrCell{});
  for (size_t i = 0; i < c; ++i) {
    // Checks only for the smallest cell; one that runs on past the end fails inside ReadCell.
    if (!r.HasAt(cellAddresses[i], VrCell::kStillSize)) return false;
    r.Seek(cellAddresses[i]);
    if (!ReadCell(r, cells[i])) return false;
  }
  return r.ok();
}

// Byte 0 of a cell is not kept. A cell of type 2 or more reads neither time
// stamps nor still entries, and of its entry points only the type byte.
bool VrProgramChain::ReadCell(bytes::Reader& r, VrCell& cell) {
  r.Skip(1);
  cell.cellType = r.U8() >> 5;
  cell.vobNumber = r.Be16();
  size_t n = r.Be16();
  if (cell.cellType == VrCell::kMovie) {
    cell.start.Read(r);
    cell.end.Read(r);
  } else if (cell.cellType == VrCell::kStill) {
    cell.firstStill = r.U8();
    cell.lastStill = r.U8();
  }
  if (!r.ok()) return false;
  cell.entryPoints.assign(n, VrEntryPoint{});
  for (VrEntryPoint& e : cell.entryPoints) {
    e.type = r.U8();
    if (cell.cellType == VrCell::kMovie) {
      e.time.Read(r);
    } else if (cell.cellType == VrCell::kStill) {
      e.stillEntry = r.U8();
    } else {
      continue;
    }
    if (e.type >= VrEntryPoint::kTextType) r.Bytes(e.text.data(), e.text.size());
    if (!r.ok()) return false;
  }
  // Folded only after the entries are read, because the type decides how many bytes each entry
  // takes. Write then treats the cell as a still cell.
  if (cell.cellType > VrCell::kStill) cell.cellType = VrCell::kStill;
  return r.ok();
}

void VrProgramChain::ComputeAddresses() {
  cellAddresses.resize(cells.size());
  // The first cell follows the header, programs and address list: with 1 program and 2 cells, at 4
  // + 142 + 8 = 154.
  uint32_t at = uint32_t(kHeaderSize + kProgramSize * programs.size() + 4 * cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    cellAddresses[i] = at;
    at += uint32_t(cells[i].Size());
  }
}

void VrProgramChain::Write(bytes::Writer& w, uint32_t charSet, bool hasTextData) const {
  w.U8(header0);
  w.U8(uint8_t(programs.size()));
  w.Be16(uint16_t(cells.size()));
  for (const Program& p : programs) {
    w.Bytes(p.data(), kProgramTextOffset);
    VrText::Write(w, p.data() + kProgramTextOffset, charSet);
    // Without a text-data table the number goes out as 0, while the record in memory keeps it.
    if (hasTextData) {
      w.Bytes(p.data() + kProgramItemTextOffset, 2);
    } else {
      w.Be16(0);
    }
    w.Bytes(p.data() + kProgramThumbnailOffset, kProgramSize - kProgramThumbnailOffset);
  }
  for (uint32_t a : cellAddresses) w.Be32(a);
  for (const VrCell& c : cells) {
    w.U8(0);
    // The low five bits, dropped on reading, go out as zeros.
    w.U8(uint8_t(c.cellType << 5));
    w.Be16(c.vobNumber);
    w.Be16(uint16_t(c.entryPoints.size()));
    if (c.IsMovie()) {
      c.start.Write(w);
      c.end.Write(w);
    } else {
      w.U8(c.firstStill);
      w.U8(c.lastStill);
    }
    for (const VrEntryPoint& e : c.entryPoints) {
      w.U8(e.type);
      if (c.IsMovie()) {
        e.time.Write(w);
      } else {
        w.U8(e.stillEntry);
      }
      if (e.type >= VrEntryPoint::kTextType) VrText::Write(w, e.text.data(), charSet);
    }
  }
}
