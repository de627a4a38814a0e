/*
 * Hands out a NaturalOrder as an opaque pointer that the caller passes to each comparison and
 * finally to delete; exceptions become null or -1.
 */
#include "platform/collation/NaturalOrderModule.h"

#include <string>

#include "platform/collation/NaturalOrder.h"

#define KELVARO_EXPORT __attribute__((visibility("default")))

extern "C" {

KELVARO_EXPORT void* kelvaro_natural_order_new(void) {
  try {
    return new kelvaro::NaturalOrder;
  } catch (...) {
    return nullptr;
  }
}

KELVARO_EXPORT int kelvaro_natural_order_less(void* order, const char* a, size_t aSize,
                                              const char* b, size_t bSize) {
  try {
    // The sizes bound the names, so they need no terminating NUL.
    return (*static_cast<kelvaro::NaturalOrder*>(order))(std::string(a, aSize), std::string(b, bSize))
               ? 1
               : 0;
  } catch (...) {
    return -1;
  }
}

KELVARO_EXPORT void kelvaro_natural_order_delete(void* order) {
  delete static_cast<kelvaro::NaturalOrder*>(order);
}

}  // extern "C"
