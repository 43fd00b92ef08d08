// Internal to the NXP ICODE handlers' sources (not installed): the place an
// operation writes its log lines from, named by the operation itself.
#ifndef KELM_TH15693_NXP_SITE_H
#define KELM_TH15693_NXP_SITE_H

#include "Th15693_NXP.h"

// Where the enclosing operation writes its lines.
#define KELM_NXP_SITE (::KELM::TagHandler::ThIso15693_NXP::LogSite{__PRETTY_FUNCTION__, __LINE__})

#endif
