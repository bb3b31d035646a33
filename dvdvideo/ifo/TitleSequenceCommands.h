// The commands of the video manager's chain 2, which a title's post-command
// calls: it plays the title after the one that just ended, and goes to menu
// chain 1 after the last one.
#pragma once

#include <cstdint>

// Writes the commands for a disc of `titles` titles into buffer (8 bytes
// each) and answers their count: 2 x titles, where the titles sequenced are
// only those whose commands fit in maxCommands (at most maxCommands / 2
// titles); the chain always ends with the link to chain 1.
uint32_t WriteTitleSequenceCommands(uint32_t titles, uint8_t* buffer, uint32_t maxCommands);
