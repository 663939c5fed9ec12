#include "config/kestro_config.h"

// Test builds point the window at a stand-in store (or at an address that does
// not parse) by defining KESTRO_STORE_ORIGIN; the product uses the real one.
#ifndef KESTRO_STORE_ORIGIN
#define KESTRO_STORE_ORIGIN "https://app.kestro.pk"
#endif

namespace kestro {

std::string_view store_origin() { return KESTRO_STORE_ORIGIN; }

}  // namespace kestro
