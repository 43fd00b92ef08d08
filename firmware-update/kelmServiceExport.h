// Marks the classes that libkelm-service exports; everything else stays hidden.
#ifndef KELM_SERVICE_EXPORT_H
#define KELM_SERVICE_EXPORT_H

#define KELM_SERVICE_API __attribute__((visibility("default")))

#endif
