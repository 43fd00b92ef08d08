// The configuration group of a reader module: access to the reader's
// configuration by parameter name, by page and as a whole, and the
// configuration file. It holds only a pointer to its reader's core, which
// the reader module sets, and owns nothing.
#ifndef KELM_GROUP_CONFIG_H
#define KELM_GROUP_CONFIG_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;

namespace Internal {
class ReaderBase;
}

class KELM_API Config {
public:
    Config();
    ~Config();

private:
    friend class ReaderModule;
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif
