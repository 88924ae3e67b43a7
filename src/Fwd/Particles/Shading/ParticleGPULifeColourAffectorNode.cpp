/*
 * Colours particles over their life from a table blended out of a few fixed-position colour keys.
 * The setters store a key value only if it has really changed and then mark the table dirty; the
 * next first-pass shading call rebuilds and uploads it before binding. Many edits between two
 * frames thus cost one rebuild. The table is kept both in memory and in a texture, and the effect
 * reads the texture.
 */
#include "Fwd/Particles/Shading/ParticleGPULifeColourAffectorNode.h"

#include <cmath>
#include <cstring>

#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleLifeColourAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// One table entry is four floats, 16 bytes, which matches one texel of the R32G32B32A32 texture.
constexpr size_t kEntryBytes = 4 * sizeof(float);

} // namespace

ParticleGPULifeColourAffectorNode::ParticleGPULifeColourAffectorNode()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    // A texture that could not be created is dropped, and UploadTable then does nothing.
    if (texture->Create(kTableSize, 1, 1, Platform::Gpu::Format::R32G32B32A32_Float, true, nullptr, 0))
        m_colourTableTexture = texture;
    m_defaultShader = services->SharedEffect("ParticleGPULifeColourAffectorNode/lifeColourShader", kShaderName,
                                              EmbeddedEffectText::kParticleLifeColourAffectorShaderSource);
}

ParticleGPULifeColourAffectorNode::~ParticleGPULifeColourAffectorNode()
{
    m_colourTableTexture = nullptr;
    // The active pointer is cleared while the default is still held, so it does not outlast this
    // node's reference.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPULifeColourAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_weight);
    return count;
}

// One component beyond the tolerance is enough to copy all four. The comparison is with the stored
// values, not the last ones offered, so a slow drift in tiny steps still registers once its sum
// passes the tolerance.
bool ParticleGPULifeColourAffectorNode::StoreIfMoved(float* stored, const float* values)
{
    bool moved = false;
    for (int32_t c = 0; c < 4; ++c)
        moved = moved || std::fabs(stored[c] - values[c]) > kKeyTolerance;
    if (moved)
        std::memcpy(stored, values, 4 * sizeof(float));
    return moved;
}

bool ParticleGPULifeColourAffectorNode::SetKeyColour(int32_t key, const float colour[4])
{
    // The range test has to come first: it stops the evaluation before m_keyColours is indexed
    // with a bad key. A false result means either a bad key or no real change.
    if (key < 0 || key >= kKeyCount || !StoreIfMoved(m_keyColours[key], colour))
        return false;
    m_tableDirty = true;
    return true;
}

bool ParticleGPULifeColourAffectorNode::SetKeyFalloffs(const float falloffs[4])
{
    if (!StoreIfMoved(m_keyFalloffs, falloffs))
        return false;
    m_tableDirty = true;
    return true;
}

bool ParticleGPULifeColourAffectorNode::SetKeyScales(const float scales[4])
{
    if (!StoreIfMoved(m_keyScales, scales))
        return false;
    m_tableDirty = true;
    return true;
}

// Each entry is the sum of the key colours, weighted by an exponential fall with distance from the
// key. The weights are not normalised and the sum is not clamped, so overlapping keys can go above
// 1.
void ParticleGPULifeColourAffectorNode::BuildTable(const float colours[kKeyCount][4], const float falloffs[kKeyCount],
                                                   const float scales[kKeyCount], Table& out)
{
    for (int32_t i = 0; i < kTableSize; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(kTableSize - 1);
        float entry[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < kKeyCount; ++k)
        {
            // At the key itself the weight equals the scale. With falloff 4 and scale 1, a
            // distance of 0.25 gives exp(-1), about 0.37; falloff 0 spreads the key evenly over
            // the whole life.
            const float weight = std::exp(-std::fabs(t - kKeyPositions[k]) * falloffs[k]) * scales[k];
            for (int32_t c = 0; c < 4; ++c)
                entry[c] += colours[k][c] * weight;
        }
        std::memcpy(out[i], entry, kEntryBytes);
    }
}

void ParticleGPULifeColourAffectorNode::UploadTable()
{
    D3D11::TextureMapping mapping;
    if (!m_colourTableTexture || !m_colourTableTexture->Lock(0, mapping))
        return;
    // A single row with the array's own layout, so one copy is enough.
    std::memcpy(mapping.data, m_colourTable, sizeof(m_colourTable));
    m_colourTableTexture->Unlock(0);
}

bool ParticleGPULifeColourAffectorNode::RebuildTableIfDirty()
{
    if (!m_tableDirty)
        return false;
    // Built in memory before the upload, because UploadTable copies from m_colourTable.
    BuildTable(m_keyColours, m_keyFalloffs, m_keyScales, m_colourTable);
    UploadTable();
    m_tableDirty = false;
    ++m_tableBuildCount;
    return true;
}

void ParticleGPULifeColourAffectorNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    // The table follows the keys even while no effect can use it.
    (void)RebuildTableIfDirty();
    BaseShader* shader = ChooseShader(m_defaultShader.Get());
    if (!shader)
        return;
    BindStandardViews(buffers, *shader);
    SetTexture(*shader, "LIFECOLOURTABLE", m_colourTableTexture.Get());
    // The weight is applied by the effect and not baked in, so animating it does not cause a table
    // rebuild.
    SetFloat(*shader, "LIFECOLOURWEIGHT", m_weight.m_currentValue);
    (void)RunShadingPass(buffers, ctx, *shader);
}

} // namespace Halvenmark::Fwd
