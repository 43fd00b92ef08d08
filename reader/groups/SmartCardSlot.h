// ISO 7816 smart-card slot of a reader: activation, answer to reset and the
// APDU exchange over reader command 0xC0.
#ifndef KELM_SMART_CARD_SLOT_H
#define KELM_SMART_CARD_SLOT_H

#endif
