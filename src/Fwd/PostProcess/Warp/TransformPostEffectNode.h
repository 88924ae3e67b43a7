#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Moves, rotates and scales the layer image inside its frame. Every output
// pixel reads the input at its coordinate taken back through the transform;
// each axis chooses what fills the area the moved image leaves: the clamped
// edge, a repeat of the image, or transparent black.
class TransformPostEffectNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "TransformPostProcessShader";
    static constexpr const char* kTechnique = "ApplyTransformImage";
    // A scale is kept at least this far from 0, its sign kept, so the
    // transform always has an inverse.
    static constexpr float kSmallestScale = 1e-6f;

    enum WrapMode : int32_t
    {
        kClamp = 0,
        kRepeat = 1,
        kClip = 2,
    };

    TransformPostEffectNode();
    ~TransformPostEffectNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Position X", "Position Y", "Rotation",
    // "Scale X", "Scale Y".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The scale the transform is built with: at least kSmallestScale in
    // magnitude, 0 counting as positive.
    static float EffectiveScale(float scale);
    // The forward transform of texture coordinates (u right, v down, row
    // vectors): scaled and rotated about the image centre, then moved; a
    // position of 1 moves by half the image.
    static Core::Matrix BuildTransform(float positionX, float positionY, float rotation, float scaleX,
                                       float scaleY);
    // What the effect receives: the inverse of BuildTransform at the
    // envelopes' current values.
    Core::Matrix CurrentSourceTransform() const;
    // The triangle the pass draws, made on the first render; null before.
    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }

    Scenegraph::Envelope m_positionX{"Position X", 0.0f};
    Scenegraph::Envelope m_positionY{"Position Y", 0.0f};
    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};
    Scenegraph::Envelope m_scaleX{"Scale X", 1.0f};
    Scenegraph::Envelope m_scaleY{"Scale Y", 1.0f};
    int32_t m_wrapModeX = kClamp;
    int32_t m_wrapModeY = kClamp;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_geometry;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
