/*
 * Fills the per-draw word block with its defaults and copies floats into and out of its integer
 * words bit for bit.
 */
#include "Scenegraph/Render/ObjectRenderState.h"

#include <cstring>

namespace Halvenmark::Scenegraph {

void ObjectRenderState::SetFloat(int word, float value)
{
    std::memcpy(&m_words[word], &value, sizeof(float));
}

float ObjectRenderState::GetFloat(int word) const
{
    float value;
    std::memcpy(&value, &m_words[word], sizeof(float));
    return value;
}

void ObjectRenderState::Reset()
{
    for (int i = 0; i < kWordCount; ++i)
    {
        // Words 10 to 18 keep their values here; RenderContext::ResetBase sets them after calling
        // this.
        if (i >= kContextWordsFirst && i <= kContextFlagWord)
            continue;
        m_words[i] = 0;
    }
    SetFloat(2, 10.0f);
    m_words[5] = 0xFFFFFFFFu;
    m_words[6] = 65536u;
    // Only the low 16 bits belong to this word's value; its third byte is 0.
    m_words[7] = (m_words[7] & 0xFF000000u) | 1u;
    SetFloat(8, 1.0f);
    SetFloat(19, 1.0f);
    SetFloat(20, 1.0f);
    SetFloat(28, 10.0f);
    // Puts 1 in words 29, 34, 39 and 44, the diagonal, which over the zeros gives an identity
    // matrix.
    for (int row = 0; row < 4; ++row)
        SetFloat(kMatrixFirstWord + row * 5, 1.0f);
    SetFloat(45, 1.0f);
}

} // namespace Halvenmark::Scenegraph
