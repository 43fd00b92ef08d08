// APDU blocks of the smart-card slot: requests cut into blocks and the
// assembly of the response from the reader's answers.
#ifndef KELM_SMART_CARD_PROTOCOL_FRAMES_H
#define KELM_SMART_CARD_PROTOCOL_FRAMES_H

#endif
