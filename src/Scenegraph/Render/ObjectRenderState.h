#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {

// The per-draw block that render elements copy when they are queued. The
// render core and the node families give each word its meaning; words 29 to
// 44 hold a matrix.
struct ObjectRenderState
{
    static constexpr int kWordCount = 47;
    static constexpr int kMatrixFirstWord = 29;
    // Words that only the context's full reset sets, not Reset.
    static constexpr int kContextWordsFirst = 10;
    static constexpr int kContextWordsCount = 8;
    static constexpr int kContextFlagWord = 18;
    static constexpr uint32_t kContextFlagValue = 268435456u;

    uint32_t m_words[kWordCount] = {};

    void Reset();
    void SetFloat(int word, float value);
    float GetFloat(int word) const;
};

static_assert(sizeof(ObjectRenderState) == 47 * 4);

} // namespace Halvenmark::Scenegraph
