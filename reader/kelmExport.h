// Marks the classes and functions that libkelm exports; everything else stays hidden.
#ifndef KELM_EXPORT_H
#define KELM_EXPORT_H

#define KELM_API __attribute__((visibility("default")))

#endif
