// Digital input and output group of a reader module: outputs, inputs and input
// events.
#ifndef KELM_GROUP_IO_H
#define KELM_GROUP_IO_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API IO {
public:
    IO();
    ~IO();
    IO(const IO&) = delete;
    IO& operator=(const IO&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif
