// Marks the functions that libquirn exports; everything else stays hidden.
#ifndef QUIRN_EXPORT_H
#define QUIRN_EXPORT_H

#define QUIRN_API __attribute__((visibility("default")))

#endif
