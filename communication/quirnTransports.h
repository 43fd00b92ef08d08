// The table of transports: the keyword that a connector's first section
// names, with the factories of its plug-in and its listener.
#ifndef QUIRN_TRANSPORTS_H
#define QUIRN_TRANSPORTS_H

#include <cstdint>
#include <memory>
#include <string>

class QuirnListener;
class QuirnPlugin;
class QuirnStack;

struct QuirnTransport {
    using PluginFactory = std::unique_ptr<QuirnPlugin> (*)(QuirnStack* stack);
    using ListenerFactory = std::unique_ptr<QuirnListener> (*)(QuirnStack* stack);

    // The factories of a plug-in or listener class that is built from its stack.
    template <typename T>
    static std::unique_ptr<QuirnPlugin> pluginOf(QuirnStack* stack) {
        return std::unique_ptr<QuirnPlugin>(new T(stack));
    }
    template <typename T>
    static std::unique_ptr<QuirnListener> listenerOf(QuirnStack* stack) {
        return std::unique_ptr<QuirnListener>(new T(stack));
    }

    std::string keyword;  // lower case, matched without regard to case
    int32_t type = 0;     // the plug-in type (QuirnPluginType)
    PluginFactory createPlugin = nullptr;
    ListenerFactory createListener = nullptr;  // null: the transport cannot listen
};

// Process-wide; every call may come from any thread. The TCP and customer
// library transports are in the table from the start; the device transports
// are added by libquirn when it is loaded (QuirnDeviceTransports).
class QuirnTransports {
public:
    // Adds a row, or replaces the row with the same keyword.
    static void add(const QuirnTransport& transport);
    static void remove(const std::string& keyword);
    static bool find(const std::string& keyword, QuirnTransport& transport);
    // By the connector's first section ("TCP:IPAddress=…" names "tcp").
    static bool findForConnector(const char* connector, QuirnTransport& transport);
    static bool findForType(int32_t type, QuirnTransport& transport);
};

#endif
