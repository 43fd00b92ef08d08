/*
 * Ties each connector keyword to a plug-in type and its plug-in function in the transport table;
 * com and gadget also get a listener function, the others null.
 */
#include "quirnDeviceTransports.h"

#include <memory>

#include "quirnPluginBle.h"
#include "quirnPluginCom.h"
#include "quirnPluginGadget.h"
#include "quirnPluginUsb.h"
#include "quirnTransports.h"

void QuirnDeviceTransports::registerAll() {
    using T = QuirnTransport;
    QuirnTransports::add({"com", QUIRN_PLUGIN_COM, &T::pluginOf<QuirnPluginCom>, &T::listenerOf<QuirnListenerCom>});
    QuirnTransports::add({"usb", QUIRN_PLUGIN_USB, &T::pluginOf<QuirnPluginUsb>, nullptr});
    QuirnTransports::add({"bthle", QUIRN_PLUGIN_BLE, &T::pluginOf<QuirnPluginBle>, nullptr});
    // Same plug-in as bthle: pliConnect picks the kind from the connector's keyword.
    QuirnTransports::add({"bthspp", QUIRN_PLUGIN_BLE, &T::pluginOf<QuirnPluginBle>, nullptr});
    QuirnTransports::add(
        {"gadget", QUIRN_PLUGIN_GADGET, &T::pluginOf<QuirnPluginGadget>, &T::listenerOf<QuirnListenerGadget>});
}
