#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Lays grain over the layer: a grey value per noise cell, from the lattice
// hash of the cell, blended over the image. Points flicker with a sequence
// index that steps at the animation rate, lines merge a row's cells,
// time-filtered points fade in and out each on its own period, and RGB
// noise is black-and-white speckle.
class NoisePostProcess : public BasePostProcessNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1697;
    static constexpr const char* kEffectName = "NoisePostProcessShader";

    enum Mode : int32_t
    {
        kPoints = 0,
        kLines = 1,
        kTimeFilteredPoints = 2,
    };
    // The shortest attack and decay the time-filtered mode divides by.
    static constexpr float kMinFilterLength = 0.00001f;

    // The lattice hash the effect gives every cell, in wrapping 32-bit
    // arithmetic: n' = (n << 13) ^ n, then
    // (n' (n'² 15731 + 789221) + 1376312589) & 0x7FFFFFFF.
    static uint32_t LatticeHash(uint32_t n);
    // The attack or decay as bound: anything not above the minimum
    // (NaN included) becomes the minimum.
    static float FilterLength(float value);
    // The technique a mode and its switches draw with: the time-filtered
    // mode wins over RGB noise, which wins over interpolation.
    static const char* TechniqueFor(int32_t mode, int32_t rgbNoise, int32_t interpolation);

    NoisePostProcess();
    ~NoisePostProcess() override;

    uint32_t GetNodeTypeId() const override { return BasePostProcessNode::GetNodeTypeId() * m_nodeTypeId; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Amount", "Scale", "Intensity",
    // "Animation Rate", "Attack", "Decay".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The sequence step the points and lines show: the whole part of
    // "Animation Rate" x the accumulated time.
    uint32_t SequenceIndex() const;

    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_scale{"Scale", 0.0f};
    Scenegraph::Envelope m_intensity{"Intensity", 0.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 0.0f};
    Scenegraph::Envelope m_attack{"Attack", 0.0f};
    Scenegraph::Envelope m_decay{"Decay", 0.0f};
    int32_t m_rgbNoise = 0;
    int32_t m_mode = kPoints;
    int32_t m_interpolation = 0;
    // The frame time steps of the frames the node rendered; a node that was
    // off resumes its sequence where it stopped.
    double m_accumulatedTime = 0.0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void BindNoise(BaseShader& shader, const RenderContext& ctx) const;

    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
