#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class FieldNode;

// Warps the layer's image (or a field's colour volume) through a map of
// source positions, one per simulation cell, that the velocities of the
// linked field roots carry along frame by frame and that dampening pulls
// back to rest: the image flows with the field and slowly settles. The map
// is the node's whole state, held locked in the render-target cache; it
// starts again at rest during the first 0.05 s of the timeline, when the
// simulation size changes, when the node switches between images and
// volumes and whenever ResetState runs.
class FieldPositionImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FieldPositionBasedDeformerShader";
    // Below this context time the map starts again at rest.
    static constexpr float kRestartTime = 0.05f;
    static constexpr Platform::Gpu::Format kPositionFormat2D = Platform::Gpu::Format::R16G16_Float;
    static constexpr Platform::Gpu::Format kPositionFormat3D = Platform::Gpu::Format::R16G16B16A16_Float;

    FieldPositionImageWarpNode();
    ~FieldPositionImageWarpNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // The volume form runs whatever the node's activity: field roots call
    // it on their colour volume. The second volume is not read.
    void ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void* user) override;
    // Gives the position map and volume back to the cache.
    void ResetState() override;
    // "Active", "Blend Amount", "Simulation Speed", "Velocity Scale",
    // "Displacement Scale", "Velocity Dampening", "Brightness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Source Field", then the envelopes' inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::NodeInput m_sourceFieldInput{"Source Field", 1000};
    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    // Declared, stored and bound for the document; no pass reads it.
    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 0.0f};
    Scenegraph::Envelope m_displacementScale{"Displacement Scale", 0.0f};
    Scenegraph::Envelope m_velocityDampening{"Velocity Dampening", 0.0f};
    // Declared, stored and bound for the document; no pass reads it.
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};

    // The source position of every cell, a texture coordinate of the image
    // (or volume) being warped; empty until the first pass of its kind.
    D3D11::RenderTargetLease m_positions2D;
    D3D11::VolumeTextureLease m_positions3D;
    // 0 takes the size of the image or volume being warped. Nothing writes
    // the depth, so the 3D simulation follows the volume's.
    int32_t m_simulationWidth = 0;
    int32_t m_simulationHeight = 0;
    int32_t m_simulationDepth = 0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    template <typename Visit>
    void ForEachSourceField(const RenderContext& ctx, Visit&& visit);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
