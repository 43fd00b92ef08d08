// Log lines of the device plug-ins and listeners. They are macros so that the
// header names the plug-in's own operation and source line:
//   " RH=<reader handle>[ PH=0x<port>] Class::operation:<line>[ ERROR]"
// Information lines need the plug-in's condition bit, error lines that bit or
// logerror. A stack without logger logs nothing.
#ifndef QUIRN_DEVICE_LOG_H
#define QUIRN_DEVICE_LOG_H

#include <ios>

#include "quirnLogger.h"

#define QUIRN_DEVICE_LINE_(stack, isError, bit, headerExtra, message)                       \
    do {                                                                                    \
        QuirnLogger* quirnDeviceLogger_ = (stack)->m_logger;                                \
        if (quirnDeviceLogger_ != nullptr) {                                                \
            if (isError)                                                                    \
                ZK_LOG_ERROR(quirnDeviceLogger_, bit, headerExtra, message);                \
            else                                                                            \
                ZK_LOG(quirnDeviceLogger_, bit, headerExtra, message);                      \
        }                                                                                   \
    } while (0)

// Without the port.
#define QUIRN_DEVICE_INFO(stack, bit, message) QUIRN_DEVICE_LINE_(stack, false, bit, "", message)
#define QUIRN_DEVICE_ERROR(stack, bit, message) QUIRN_DEVICE_LINE_(stack, true, bit, "", message)
// With " PH=0x" and the port in lower-case hexadecimal.
#define QUIRN_DEVICE_INFO_PORT(stack, bit, port, message) \
    QUIRN_DEVICE_LINE_(stack, false, bit, " PH=0x" << std::hex << (port), message)
#define QUIRN_DEVICE_ERROR_PORT(stack, bit, port, message) \
    QUIRN_DEVICE_LINE_(stack, true, bit, " PH=0x" << std::hex << (port), message)
// With " TID=" and the calling thread's id.
#define QUIRN_DEVICE_ERROR_TID(stack, bit, message) \
    QUIRN_DEVICE_LINE_(stack, true, bit, " TID=" << std::this_thread::get_id(), message)

// Inside an operation of a device plug-in: returns -5021 or -5022 (kept as
// last error, with an error line naming the operation) while the library
// cannot be used.
#define QUIRN_DEVICE_GUARD(bit)                                                 \
    do {                                                                        \
        const int32_t quirnDeviceRefused_ = checkLibrary();                     \
        if (quirnDeviceRefused_ < 0) {                                          \
            QUIRN_DEVICE_ERROR(m_stack, bit, m_stack->errorText(quirnDeviceRefused_)); \
            return quirnDeviceRefused_;                                         \
        }                                                                       \
    } while (0)

// The outcome of loading a device library, logged where it was loaded:
// not loaded: error loadFailed + the loader's failing step; too old: error
// with the loader's mismatch text; accepted: information with its version text.
#define QUIRN_DEVICE_LOG_LOAD(stack, bit, lib, loaded, accepted, loadFailed) \
    do {                                                                     \
        if (!(loaded))                                                       \
            QUIRN_DEVICE_ERROR(stack, bit, (loadFailed) << (lib).m_failingStep); \
        else if (!(accepted))                                                \
            QUIRN_DEVICE_ERROR(stack, bit, (lib).versionInfo());             \
        else                                                                 \
            QUIRN_DEVICE_INFO(stack, bit, (lib).versionInfo());              \
    } while (0)

#endif
