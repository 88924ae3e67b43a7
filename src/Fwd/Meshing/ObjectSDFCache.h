#pragma once

#include <cstdint>

namespace Halvenmark::Fwd {

class ObjectLayer;
class ObjectSDFVolume;

// The process-wide cache of object layers' signed distance fields: each
// (layer, resolution) field is generated once, on its first request, and
// the same field is answered afterwards. Entries go with their layer (the
// cache listens for destroyed layers) or at Clear. Main render thread only.
class ObjectSDFCache
{
public:
    // Padding around a layer's bounds of every field the cache makes.
    static constexpr float kBand = 0.2f;

    // The cached field of the layer at that size, generated when absent;
    // outside a device frame the generation opens and closes one of its own.
    // Null without a layer or a size.
    static ObjectSDFVolume* FindOrCreate(ObjectLayer* layer, uint32_t width, uint32_t height, uint32_t depth);
    // The first cached field of the layer at any size; null when the cache
    // holds none. Generates nothing.
    static ObjectSDFVolume* FindAny(const ObjectLayer* layer);
    // Deletes every entry made from the layer; their slots stay, empty.
    static void RemoveLayer(ObjectLayer* layer);
    // Deletes every entry and frees the slots.
    static void Clear();

    // Slots, empty ones included, and entries held.
    static int32_t GetSlotCount();
    static int32_t GetEntryCount();
};

} // namespace Halvenmark::Fwd
