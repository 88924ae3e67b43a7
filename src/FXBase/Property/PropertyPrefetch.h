#pragma once

#include <cstddef>

namespace Halvenmark::FXBase {

class Property;

// The per-frame updates walk properties that lie apart in memory. They ask
// for this many properties ahead at once, so that the misses overlap
// instead of following one another.
constexpr size_t kPrefetchWindow = 16;

// What an update reads of a property spans its first two lines.
inline void PrefetchProperty(const Property* property)
{
    __builtin_prefetch(property);
    __builtin_prefetch(reinterpret_cast<const char*>(property) + 64);
}

} // namespace Halvenmark::FXBase
