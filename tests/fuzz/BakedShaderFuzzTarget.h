#pragma once

// Feeds arbitrary bytes as the blob of a baked generated shader to the check
// the loader runs before it hands a stored shader to the engine. An accepted
// blob must lie inside the bytes: its text ends with a NUL within them and
// its compiled bytes end no later than they do. Shared by the libFuzzer
// target and by the test that replays the stored corpus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FwdFX/Meshing/BakedProceduralShader.h"

namespace Halvenmark::Fuzz {

// True when the check accepted the bytes.
inline bool FeedBakedShaderBlob(const uint8_t* data, size_t size)
{
    // An exact-sized copy, so that a read one past the end shows under the
    // address sanitizer.
    auto block = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
    if (size != 0)
        std::memcpy(block.get(), data, size);
    FwdFX::BakedProceduralShader::BlobView view;
    if (!FwdFX::BakedProceduralShader::ReadBlob(block.get(), size, view))
        return false;
    const uint8_t* begin = block.get();
    const uint8_t* end = begin + size;
    const auto* text = reinterpret_cast<const uint8_t*>(view.m_text);
    if (text < begin + FwdFX::BakedProceduralShader::kHeaderBytes || text >= end)
        std::abort();
    if (view.m_bytes < text || view.m_bytes > end || size_t(end - view.m_bytes) < view.m_byteCount)
        std::abort();
    // The text's NUL lies before the compiled bytes.
    if (view.m_bytes == text || view.m_bytes[-1] != 0 || std::strlen(view.m_text) >= size_t(view.m_bytes - text))
        std::abort();
    return true;
}

} // namespace Halvenmark::Fuzz
