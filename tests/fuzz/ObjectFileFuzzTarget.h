#pragma once

// Feeds arbitrary bytes to the object file reader. Shared by the libFuzzer
// target and by the test that replays the stored corpus.

#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/Object.h"
#include "Resource/Testing/RecordingObjectLoader.h"

namespace Halvenmark::Fuzz {

// True when the reader accepted the bytes. An accepted object must write
// itself out again, and what it writes must read back.
inline bool FeedObjectFile(const uint8_t* data, size_t size)
{
    using HalvenmarkResource::Object;
    Core::Ref<HalvenmarkResource::Testing::RecordingObjectLoader> loader(
        new HalvenmarkResource::Testing::RecordingObjectLoader(), Core::AdoptRef);
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(data), size, 0);
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    if (!object->Read(stream, *loader))
    {
        // A refused file leaves the object as it was.
        if (object->GetNumLayers() != 0 || object->GetNumMaterials() != 0 || object->GetNumSubMaterials() != 0)
            __builtin_trap();
        return false;
    }
    Core::MemStream written;
    if (!object->Write(written))
        __builtin_trap();
    written.Seek(0, Core::Stream::kSeekStart);
    Core::Ref<Object> again(new Object(), Core::AdoptRef);
    if (!again->Read(written, *loader) || again->GetNumLayers() != object->GetNumLayers())
        __builtin_trap();
    return true;
}

} // namespace Halvenmark::Fuzz
