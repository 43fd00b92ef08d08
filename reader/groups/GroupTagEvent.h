// Tag-event group of a reader module: the transponder events the reader reports
// and their layout.
#ifndef KELM_GROUP_TAG_EVENT_H
#define KELM_GROUP_TAG_EVENT_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API TagEvent {
public:
    TagEvent();
    ~TagEvent();
    TagEvent(const TagEvent&) = delete;
    TagEvent& operator=(const TagEvent&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif
