#pragma once

#include <array>
#include <cstdint>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class RenderLayer;

// Replaces a render layer's image by one channel of that layer's G-buffer
// (normals, colours, camera distance, world position, the object mask or
// the identifiers), for compositing and for looking at what the deferred
// passes see. The layer read and written is the first usable linked render
// layer or render-to-texture node, else the layer whose chain runs the node.
class OutputGBufferPostProcessNode : public BaseImagePostProcessNode
{
public:
    static constexpr const char* kEffectName = "OutputGBufferShader";
    static constexpr int32_t kMaxLinks = 1000;
    static constexpr int32_t kChannelCount = 12;

    OutputGBufferPostProcessNode();
    ~OutputGBufferPostProcessNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Render Layer", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The technique of a "Channel" value; null outside 0..11.
    static const char* TechniqueOf(int32_t channel);
    // The false colour of an identifier stored as id / 256, as the effect
    // computes it.
    static std::array<float, 3> FalseColour(float stored);
    // The identifiers as "Object ID" and "Material ID" show them, from what
    // the deferred G-buffer pass stores: the object code of the
    // baked-lighting alpha (index mod 32 + 1, negative when unlit) without
    // its sign, and the material index of the normal alpha, each / 256.
    static float ObjectIdentifier(float objectCode);
    static float MaterialIdentifier(float materialIndex);

    // The layer Execute reads and writes: the first linked node active at
    // `time`, enabled, and a render layer or render-to-texture node; else
    // the context's current layer or the manager's first; null without one.
    RenderLayer* ChooseLayer(const RenderContext& ctx, const RenderManager& renderManager) const;

    Scenegraph::NodeInput m_renderLayer{"Render Layer", kMaxLinks};
    int32_t m_channel = 0;
};

} // namespace Halvenmark::Fwd
