/* Export marker of the device libraries' entry points. The SDK compiles with
   hidden visibility; the entry points are the only symbols a device library
   exports. */
#ifndef ZK_DEVICE_API_H
#define ZK_DEVICE_API_H

#if defined(__GNUC__)
#define ZK_DEVICE_API __attribute__((visibility("default")))
#else
#define ZK_DEVICE_API
#endif

#endif
