// The commands of the video manager's chain 2, which a title's post-command
// calls: it plays the title after the one that just ended, and goes to menu
// chain 1 after the last one.
#pragma once

#include <cstdint>

// Writes the commands for a disc of `titles` titles into buffer (8 bytes
// each) and answers their count: 2 x titles up to 64 titles (a pair of
// commands a title); beyond that one compare-and-jump a title and a few
// register settings (82 commands for 65 titles, 119 for 99). Titles are
// sequenced only as far as their commands fit in maxCommands; the chain
// always ends with the link to chain 1.
uint32_t WriteTitleSequenceCommands(uint32_t titles, uint8_t* buffer, uint32_t maxCommands);
