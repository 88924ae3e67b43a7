#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// A colour gradient drawn with keyframes: the keyed "Red", "Green",
// "Blue" and "Alpha" envelopes are sampled over their key range into a
// 1024-entry table, which every particle of the affected emitters looks up
// by its age in seconds or its normalised life and multiplies, adds or
// subtracts. The table is baked when the document edits the node, never
// while the timeline plays.
class ParticleGPUKeyedColourShadingNode : public ParticleGPUShadingNode
{
public:
    static constexpr int32_t kTableSize = 1024;
    // The shortest span a table covers, in seconds.
    static constexpr float kMinKeyTime = 0.001f;
    static constexpr const char* kShaderName = "ParticleKeyedColourShader";

    enum KeyTimeMode : uint32_t
    {
        kParticleTime = 0,
        kParticleLife = 1,
    };
    enum ColourBlendMode : uint32_t
    {
        kMultiply = 0,
        kAdd = 1,
        kSubtract = 2,
    };

    using Table = float[kTableSize][4];

    ParticleGPUKeyedColourShadingNode();
    ~ParticleGPUKeyedColourShadingNode() override;

    // The transform envelopes, then "Red", "Green", "Blue", "Alpha".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    // Samples the four envelopes from 0 to the latest last key (at least
    // 0.001 s) into the table and uploads it; the envelopes hold their
    // values at that time afterwards.
    void BakeKeyTable();

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    D3D11::Texture* GetKeyTableTexture() const { return m_keyTableTexture.Get(); }
    const Table& GetKeyTable() const { return m_keyTable; }
    float GetMaxKeyTime() const { return m_maxKeyTime; }
    uint32_t GetBakeCount() const { return m_bakeCount; }

    Scenegraph::Envelope m_red{"Red", 1.0f};
    Scenegraph::Envelope m_green{"Green", 1.0f};
    Scenegraph::Envelope m_blue{"Blue", 1.0f};
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    uint32_t m_keyTimeMode = kParticleTime;
    uint32_t m_colourBlendMode = kMultiply;

private:
    float LatestKeyTime() const;

    Table m_keyTable = {};
    float m_maxKeyTime = 0.0f;
    uint32_t m_bakeCount = 0;
    Core::Ref<D3D11::Texture> m_keyTableTexture;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
