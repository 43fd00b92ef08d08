/* Stand-in for the UDP discovery library libzkudp.so. The version and error
   texts work; discovery and network setup report ZKUDP_ERR_NOT_SUPPORTED for now. */
#include "zkudp.h"

#include <stddef.h>

#include "zkStandIn.h"

#define ZKUDP_BUILT_IN_VERSION "1.0.4"

/* The discovery managers build and read these records byte for byte. */
_Static_assert(sizeof(ZKUDP_SETTINGS_BLOCK) == 1292, "settings block is 1292 bytes");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, presentFlags) == 20, "present flags at 20");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, ipAddress) == 25, "IPv4 address at 25");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, discoveryAddress) == 73, "discovery address at 73");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, hostname) == 89, "host name at 89");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, domain) == 345, "domain at 345");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, port) == 604, "port at 604");
_Static_assert(sizeof(ZKUDP_READER_ITEM) == 2600, "reader item is 2600 bytes");
_Static_assert(offsetof(ZKUDP_READER_ITEM, ethernet) == 12, "ethernet block at 12");
_Static_assert(offsetof(ZKUDP_READER_ITEM, wifi) == 1304, "wifi block at 1304");

const char* ZKUDP_GetDLLVersion(void) { return zkStandInVersion("ZKUDP_VERSION", ZKUDP_BUILT_IN_VERSION); }

int ZKUDP_GetErrorText(int code, char* buffer) {
    const char* text;
    switch (code) {
    case ZKUDP_OK: text = "ZKUDP: no error"; break;
    case ZKUDP_ERR_NOT_SUPPORTED: text = "ZKUDP: function not supported"; break;
    case ZKUDP_ERR_PARAMETER: text = "ZKUDP: invalid parameter"; break;
    default: text = "ZKUDP: unknown error"; break;
    }
    return zkStandInCopyText(buffer, ZKUDP_ERROR_TEXT_SIZE, text) == 0 ? ZKUDP_OK : ZKUDP_ERR_PARAMETER;
}

int ZKUDP_Discover(int command, int mode, unsigned int reserved, const char* address,
                   const ZKUDP_DISCOVER_PARAM* param) {
    (void)command;
    (void)mode;
    (void)reserved;
    (void)address;
    (void)param;
    return ZKUDP_ERR_NOT_SUPPORTED;
}

int ZKUDP_Setup(int command, const ZKUDP_READER_ITEM* item) {
    (void)command;
    (void)item;
    return ZKUDP_ERR_NOT_SUPPORTED;
}
