#pragma once

// The natural order of names as a module of its own, loaded at run time by
// kelvaro-batch: Qt Core and ICU, which the order needs, take longer to load
// than a small picture takes to make, and most runs sort no folder names.
// Plain C, so that no exception and no C++ type crosses the boundary.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The module's file name, and the names of its three functions.
#define KELVARO_NATURAL_ORDER_MODULE "kelvaro-natural-order.so"
#define KELVARO_NATURAL_ORDER_NEW "kelvaro_natural_order_new"
#define KELVARO_NATURAL_ORDER_LESS "kelvaro_natural_order_less"
#define KELVARO_NATURAL_ORDER_DELETE "kelvaro_natural_order_delete"

// A comparer for the user's language (as NaturalOrder); null when it cannot
// be made.
typedef void* (*KelvaroNaturalOrderNew)(void);
// Whether file name a (bytes) comes before b; -1 when the comparison failed.
typedef int (*KelvaroNaturalOrderLess)(void* order, const char* a, size_t aSize, const char* b,
                                       size_t bSize);
typedef void (*KelvaroNaturalOrderDelete)(void* order);

#ifdef __cplusplus
}
#endif
