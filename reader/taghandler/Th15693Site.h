// Internal to the ISO 15693 chip handlers' sources (not installed): the place
// an operation writes its log lines from, named by the operation itself.
#ifndef KELM_TH15693_SITE_H
#define KELM_TH15693_SITE_H

#include "Th15693.h"

// Where the enclosing operation writes its lines.
#define KELM_15693_SITE (::KELM::TagHandler::ThIso15693::LogSite{__PRETTY_FUNCTION__, __LINE__})

#endif
