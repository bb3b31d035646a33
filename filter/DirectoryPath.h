// Creates every missing folder of a path.
#pragma once

// Walks the path from its first separator ('/'), testing each prefix: an
// existing entry must be a folder, a missing one is created (with the mode of
// templateFolder when one is given). A trailing '/' makes the last test use
// the path with it. True when the whole path exists as a folder; false at the
// first prefix that is not a folder or cannot be created, with nothing
// further created. securityAttributes is accepted and unused.
bool CreateDirectoryPath(const char* path, const char* templateFolder = nullptr,
                         const void* securityAttributes = nullptr);
