#pragma once

// Feeds arbitrary bytes as a file of precompiled uber-shader variants (a
// project's ".ubc") to the reader that adds them to a shader. Without a
// render device no blob becomes a variant, so what is exercised is the
// set's framing: every read must stay inside the bytes, whatever the
// counts and sizes claim. Shared by the libFuzzer target and by the test
// that replays the stored corpus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Fwd/Render/ShaderCompile.h"
#include "Fwd/Shader.h"

namespace Halvenmark::Fuzz {

// What the reader made of the bytes.
struct CompiledVariantsResult
{
    bool accepted = false;
    int32_t variants = 0;
};

inline CompiledVariantsResult FeedCompiledVariants(const uint8_t* data, size_t size)
{
    // An exact-sized copy, so that a read one past the end shows under the
    // address sanitizer.
    auto block = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
    if (size != 0)
        std::memcpy(block.get(), data, size);
    Core::MemStream stream;
    stream.Open(block.get(), size, 0);
    auto shader = Core::MakeRefAdopted(new Fwd::Shader("x", 1));
    CompiledVariantsResult result;
    result.accepted = Fwd::ShaderVariantSet::Load(*shader, stream);
    result.variants = shader->GetNumVariants();
    // A refused set leaves the shader as it was.
    if (!result.accepted && result.variants != 0)
        std::abort();
    if (stream.GetPosition() > size)
        std::abort();
    return result;
}

} // namespace Halvenmark::Fuzz
