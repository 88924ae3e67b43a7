#pragma once

// Feeds arbitrary bytes to the LightWave object reader, then to the whole
// LightWave import. Shared by the libFuzzer target and by the test that
// replays the stored corpus.

#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "Resource/LightWave/LWLibAllocator.h"
#include "Resource/LightWave/LwoReader.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/Testing/RecordingObjectLoader.h"

namespace Halvenmark::Fuzz {

namespace LwoFeed {

inline const uint8_t* g_data = nullptr;
inline size_t g_size = 0;

inline bool Callback(const char*, int32_t request, void** data, uint64_t* size)
{
    if (request == HalvenmarkResource::kLwoReadFile)
    {
        *data = const_cast<uint8_t*>(g_data);
        *size = g_size;
    }
    return true;
}

// Every index the reader hands out names a record that exists.
inline void CheckObject(const HalvenmarkResource::LwoObject& object)
{
    for (const HalvenmarkResource::LwoLayer* layer = object.layers; layer; layer = layer->next)
    {
        const auto& polygons = layer->polygons;
        for (int32_t p = 0; p < polygons.count; ++p)
        {
            const auto& polygon = polygons.polygons[p];
            if (object.tags.count > 0 && !polygon.surface)
                __builtin_trap();
            for (int32_t k = 0; k < polygon.vertexCount; ++k)
                if (polygon.vertices[k].index < 0 || polygon.vertices[k].index >= layer->points.count)
                    __builtin_trap();
        }
        for (const auto* map = layer->vertexMaps; map; map = map->next)
            for (int32_t e = 0; e < map->entryCount; ++e)
                if (map->points[e] < 0 || map->points[e] >= layer->points.count ||
                    (map->perPolygon && (map->polygons[e] < 0 || map->polygons[e] >= polygons.count)))
                    __builtin_trap();
    }
}

} // namespace LwoFeed

// True when the reader accepted the bytes.
inline bool FeedLwoFile(const uint8_t* data, size_t size)
{
    bool read = false;
    {
        HalvenmarkResource::LWLibAllocator scope;
        LwoFeed::g_data = data;
        LwoFeed::g_size = size;
        HalvenmarkResource::LWFileCallback = LwoFeed::Callback;
        HalvenmarkResource::LwoObject* object = nullptr;
        read = HalvenmarkResource::LoadLWO2Object("fuzz.lwo", &object);
        if (read != (object != nullptr))
            __builtin_trap();
        if (object)
            LwoFeed::CheckObject(*object);
        HalvenmarkResource::LWFileCallback = nullptr;
    }
    // The import agrees with the reader, and a refused file builds nothing.
    HalvenmarkResource::ObjectImportProperties properties;
    properties.m_retainVertexData = 1;
    Core::Ref<HalvenmarkResource::Testing::RecordingObjectLoader> loader(
        new HalvenmarkResource::Testing::RecordingObjectLoader(), Core::AdoptRef);
    loader->SetImportProperties(&properties);
    Core::Ref<HalvenmarkResource::Object> imported(new HalvenmarkResource::Object(), Core::AdoptRef);
    const bool built = imported->LoadLightwaveFromMemory(data, size, *loader);
    if (built != read || (!built && imported->GetNumLayers() != 0) || imported->m_lightwaveObject)
        __builtin_trap();
    loader->SetImportProperties(nullptr);
    return read;
}

} // namespace Halvenmark::Fuzz
