#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Colour.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// Tints and offsets the shadows, midtones and highlights of the layer's
// image separately, split around a movable midtone point, then applies a
// global tint and offset, in one full-screen pass. Tints and offsets are
// neutral at 0.5 grey. The colours are plain members the wrapper copies
// in; only the three falloffs are envelopes.
class ColourGradingNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ColourGradingShader";
    // The grading effect shares the correction's technique name.
    static constexpr const char* kTechnique = "ColourCorrect";

    ColourGradingNode();
    ~ColourGradingNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Shadow Falloff", "Midtone Falloff",
    // "Highlight Falloff".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Core::Colour m_globalTint{0.5f, 0.5f, 0.5f, 0.0f};
    Core::Colour m_globalOffset{0.5f, 0.5f, 0.5f, 0.0f};
    Core::Colour m_shadowTint{0.5f, 0.5f, 0.5f, 0.0f};
    Core::Colour m_shadowOffset{0.5f, 0.5f, 0.5f, 0.0f};
    Core::Colour m_midtoneTint{0.5f, 0.5f, 0.5f, 0.0f};
    Core::Colour m_midtoneOffset{0.5f, 0.5f, 0.5f, 0.0f};
    Core::Colour m_highlightTint{0.5f, 0.5f, 0.5f, 0.0f};
    Core::Colour m_highlightOffset{0.5f, 0.5f, 0.5f, 0.0f};
    Core::Colour m_midtonePoint{0.5f, 0.5f, 0.5f, 0.0f};
    Scenegraph::Envelope m_shadowFalloff{"Shadow Falloff", 2.0f};
    Scenegraph::Envelope m_midtoneFalloff{"Midtone Falloff", 2.0f};
    Scenegraph::Envelope m_highlightFalloff{"Highlight Falloff", 2.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
