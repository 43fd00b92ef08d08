// Opening the files of a firmware update for reading.
#ifndef KELM_FW_FILE_OPEN_H
#define KELM_FW_FILE_OPEN_H

#include <cstdio>

namespace KELM {
namespace Internal {

// Opens a file for reading without waiting on a FIFO for a writer; only a
// regular file is taken (a folder reads as nothing, a FIFO or device may
// never end or give a size). Null when the file cannot be used.
std::FILE* openFileForReading(const char* path);

}  // namespace Internal
}  // namespace KELM

#endif
