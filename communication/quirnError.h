// Result codes of libquirn, the plug-in types and the plug-in's no-data value.
#ifndef QUIRN_ERROR_H
#define QUIRN_ERROR_H

#include <cstdint>

// Result codes of the library. Plug-ins add codes of their own.
enum QuirnError : int32_t {
    QUIRN_OK = 0,
    QUIRN_ERR_CREATE = -5001,
    QUIRN_ERR_INVALID_HANDLE = -5002,
    QUIRN_ERR_CONNECTION_PARAMETER = -5003,
    QUIRN_ERR_CONNECT_FAILED = -5004,
    QUIRN_ERR_DETECTION_PARAMETER = -5005,
    QUIRN_ERR_DETECTION_FAILED = -5006,
    QUIRN_ERR_DISCONNECT_FAILED = -5007,
    QUIRN_ERR_LISTENER_RUNNING = -5008,
    QUIRN_ERR_LISTENER_PARAMETER = -5009,
    QUIRN_ERR_NULL_POINTER = -5010,
    QUIRN_ERR_TERMINATED = -5011,
    QUIRN_ERR_DISCONNECTED_BY_PEER = -5012,
    QUIRN_ERR_RECEIVE_TIMEOUT = -5015,
    QUIRN_ERR_INVALID_FRAME = -5016,
    QUIRN_ERR_PAYLOAD_TOO_LARGE = -5017,
    QUIRN_ERR_NOT_CONNECTED = -5018,
    QUIRN_ERR_INVALID_PLUGIN_TYPE = -5020,
    QUIRN_ERR_CANNOT_LOAD_PLUGIN = -5021,
    QUIRN_ERR_PLUGIN_VERSION = -5022,
    QUIRN_ERR_UDP_PARAMETER = -5023,
    QUIRN_ERR_NOT_IMPLEMENTED = -5024,
    QUIRN_ERR_INVALID_LISTENER_TYPE = -5030,
    QUIRN_ERR_ALREADY_STARTED = -5032,
    QUIRN_ERR_NOT_STARTED = -5033,
    QUIRN_ERR_TERMINATING = -5040,
    QUIRN_ERR_OUT_OF_STEP = -5041,
};

// A plug-in's receive returns this when no whole frame has arrived yet.
constexpr int32_t QUIRN_NO_DATA = static_cast<int32_t>(0x80000000u);

// Plug-in types, named by the first entry of a connector text.
enum QuirnPluginType : int32_t {
    QUIRN_PLUGIN_NONE = 0,
    QUIRN_PLUGIN_COM = 1,
    QUIRN_PLUGIN_USB = 2,
    QUIRN_PLUGIN_TCP = 3,
    QUIRN_PLUGIN_BLE = 4,
    QUIRN_PLUGIN_BLE_ALT = 5,
    QUIRN_PLUGIN_CUST = 10,
    QUIRN_PLUGIN_GADGET = 20,
};

#endif
