#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Tints particles by a colour ramp over their life: four keys at fixed
// life positions 0, 0.3, 0.6 and 0.9, each spreading with an exponential
// falloff, summed (neither normalised nor clamped) into a 256-entry table
// that is rebuilt only after a key moved and that the effect looks every
// particle up in. A shading node despite its name.
class ParticleGPULifeColourAffectorNode : public ParticleGPUShadingNode
{
public:
    static constexpr int32_t kKeyCount = 4;
    static constexpr int32_t kTableSize = 256;
    // A key value moves only when a component changes by more than this.
    static constexpr float kKeyTolerance = 0.00001f;
    static constexpr float kKeyPositions[kKeyCount] = {0.0f, 0.3f, 0.6f, 0.9f};
    static constexpr const char* kShaderName = "ParticleLifeColourAffectorShader";

    using Table = float[kTableSize][4];

    ParticleGPULifeColourAffectorNode();
    ~ParticleGPULifeColourAffectorNode() override;

    // The transform envelopes, then "Weight".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    // Each stores all four values and marks the table for a rebuild when
    // any differs from the stored one by more than the tolerance; true
    // when it did.
    bool SetKeyColour(int32_t key, const float colour[4]);
    bool SetKeyFalloffs(const float falloffs[4]);
    bool SetKeyScales(const float scales[4]);

    // Entry i is the sum over the keys of colour x exp(-|i / 255 - position|
    // x falloff) x scale, channel by channel.
    static void BuildTable(const float colours[kKeyCount][4], const float falloffs[kKeyCount],
                           const float scales[kKeyCount], Table& out);
    // Rebuilds the table and uploads it when a key moved; true when it did.
    bool RebuildTableIfDirty();

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    D3D11::Texture* GetColourTableTexture() const { return m_colourTableTexture.Get(); }
    const Table& GetColourTable() const { return m_colourTable; }
    bool IsTableDirty() const { return m_tableDirty; }
    uint32_t GetTableBuildCount() const { return m_tableBuildCount; }

    float m_keyColours[kKeyCount][4] = {{1.0f, 1.0f, 1.0f, 1.0f},
                                        {1.0f, 1.0f, 1.0f, 1.0f},
                                        {1.0f, 1.0f, 1.0f, 1.0f},
                                        {1.0f, 1.0f, 1.0f, 1.0f}};
    float m_keyFalloffs[kKeyCount] = {11.0f, 6.0f, 5.7f, 5.2f};
    float m_keyScales[kKeyCount] = {16.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_weight{"Weight", 1.0f};

private:
    static bool StoreIfMoved(float* stored, const float* values);
    void UploadTable();

    bool m_tableDirty = true;
    uint32_t m_tableBuildCount = 0;
    Table m_colourTable = {};
    Core::Ref<D3D11::Texture> m_colourTableTexture;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
