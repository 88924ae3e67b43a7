#pragma once

#include <cstdint>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/ExposedTexture.h"

namespace Halvenmark::Fwd {
class Shader;
}

namespace Halvenmark::Scenegraph {

class RenderContext;

// Replaces a resource slot another node exposes with a resource of its own,
// for the frame. Not a value modifier: envelopes do not take it.
class BaseResourceModifierNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 709;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    // Empty here; each kind acts on the slots of its own resource type.
    virtual void ApplyToResource(ExposedResource* resource, RenderContext& ctx);
};

// One texture with a blend weight and a brightness: a replacement texture,
// and the source type of texture blenders.
class TextureResourceModifierNode : public BaseResourceModifierNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1487;

    TextureResourceModifierNode();

    uint32_t GetNodeTypeId() const override { return BaseResourceModifierNode::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetExposedResources(ExposedResource** out, int32_t capacity) override;
    // Only texture slots: the slot shows this node's texture when it has one.
    void ApplyToResource(ExposedResource* resource, RenderContext& ctx) override;

    ExposedTexture m_exposedTexture;
    Envelope m_blend{"Blend", 1.0f};
    Envelope m_brightness{"Brightness", 1.0f};
    Envelope m_contrast{"Contrast", 1.0f};
};

// One shader for the shader slots it is linked to.
class ShaderResourceModifierNode : public BaseResourceModifierNode
{
public:
    // Only shader slots; a null shader leaves the slot as it is.
    void ApplyToResource(ExposedResource* resource, RenderContext& ctx) override;

    Fwd::Shader* m_shader = nullptr;
};

} // namespace Halvenmark::Scenegraph
