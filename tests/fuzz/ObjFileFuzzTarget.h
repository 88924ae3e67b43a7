#pragma once

// Feeds arbitrary bytes to the OBJ reader and, when it accepts them, builds
// the object through the whole import pipeline. Shared by the libFuzzer
// target and by the test that replays the stored corpus.

#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "Resource/WavefrontObjLoader.h"

namespace Halvenmark::Fuzz {

// True when the reader accepted the bytes. An accepted file with positions
// must build one layer with a sub-material and a material per material name.
inline bool FeedObjFile(const uint8_t* data, size_t size)
{
    using namespace HalvenmarkResource;
    WavefrontObjLoader file;
    if (!file.Parse(reinterpret_cast<const char*>(data), size))
        return false;
    if (file.m_positions.GetCount() == 0)
        return true;
    Core::Ref<Testing::RecordingObjectLoader> loader(new Testing::RecordingObjectLoader(), Core::AdoptRef);
    ObjectImportProperties properties;
    // The mirrored road reverses every face's corners; let the input pick it.
    properties.m_flipZAxis = size % 2;
    properties.m_unweldVertices = size % 3 == 0;
    loader->SetImportProperties(&properties);
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    const bool built = object->BuildFromWavefront(file, *loader);
    loader->SetImportProperties(nullptr);
    if (!built || object->GetNumLayers() != 1 || object->GetNumSubMaterials() != file.m_materialNames.GetCount() ||
        object->GetNumMaterials() != object->GetNumSubMaterials())
        __builtin_trap();
    return true;
}

} // namespace Halvenmark::Fuzz
