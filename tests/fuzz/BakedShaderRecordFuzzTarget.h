#pragma once

// Feeds arbitrary bytes as a project's "Baked Shader" record the way a
// loaded project reaches the engine: the record's check first, then, for an
// accepted record, its compiled bytes through the compiled-effect reader the
// shader creates its effect with. The compiled bytes are read from an
// exact-sized copy, so that a read past their end shows under the address
// sanitizer even when the record carries more bytes behind them. Shared by
// the libFuzzer target and by the test that replays the stored corpus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FwdFX/Meshing/BakedProceduralShader.h"
#include "Platform/Effects/EffectBlob.h"
#include "fuzz/BakedShaderFuzzTarget.h"
#include "fuzz/EffectFuzzTargets.h"

namespace Halvenmark::Fuzz {

// How far a record got.
enum class BakedShaderRecordResult
{
    kRefused,
    // The record fits, but its compiled bytes make no effect.
    kNoEffect,
    kEffect,
};

inline BakedShaderRecordResult FeedBakedShaderRecord(const uint8_t* data, size_t size)
{
    // The record check, with its own bounds checks on what it hands on.
    if (!FeedBakedShaderBlob(data, size))
        return BakedShaderRecordResult::kRefused;
    FwdFX::BakedProceduralShader::BlobView view;
    if (!FwdFX::BakedProceduralShader::ReadBlob(data, size, view))
        std::abort();
    const size_t count = view.m_byteCount;
    auto bytes = std::make_unique<uint8_t[]>(count == 0 ? 1 : count);
    if (count != 0)
        std::memcpy(bytes.get(), view.m_bytes, count);
    // The reader's lookups and writer on whatever it accepts.
    FeedEffectBlob(bytes.get(), count);
    Platform::Effects::CompiledEffect effect;
    std::string errors;
    return Platform::Effects::EffectBlob::Read(bytes.get(), count, effect, errors) ? BakedShaderRecordResult::kEffect
                                                                                    : BakedShaderRecordResult::kNoEffect;
}

} // namespace Halvenmark::Fuzz
