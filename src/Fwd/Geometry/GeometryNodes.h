#pragma once

#include "Fwd/GeometryBuffers.h"
#include "Fwd/ImageNodeInput.h"
#include "Fwd/ObjectDeformContext.h"
#include "Fwd/Objects/MeshMaterial.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

class RenderContext;

// Stand-ins of the first geometry family's image and geometry sources: only
// what image and object inputs read. The family's own work completes them.

// An image plane: the texture of its own image input, else its default.
class ImagePlaneNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 509;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override
    {
        int32_t count = 0;
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageInput);
        return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
    }
    D3D11::Texture* GetImageTexture(Scenegraph::RenderContext& ctx)
    {
        D3D11::Texture* texture = m_imageInput.GetTexture(ctx, nullptr, nullptr);
        return texture ? texture : m_defaultTexture;
    }

    ImageNodeInput m_imageInput{"Image", Core::kSingleLinkInput};
    D3D11::Texture* m_defaultTexture = nullptr;
};

// An image plane that draws a drop shadow; the same kind to image inputs.
class DropShadowImageNode : public ImagePlaneNode
{
};

// A screen-space image.
class Image2DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1747;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override
    {
        int32_t count = 0;
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageInput);
        return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
    }
    D3D11::Texture* GetImageTexture(Scenegraph::RenderContext& ctx)
    {
        D3D11::Texture* texture = m_imageInput.GetTexture(ctx, nullptr, nullptr);
        return texture ? texture : m_defaultTexture;
    }

    ImageNodeInput m_imageInput{"Image", Core::kSingleLinkInput};
    D3D11::Texture* m_defaultTexture = nullptr;
};

// An object: GPU geometry once its mesh is loaded, the deform context of its
// last deformer pass, and its mesh's first material.
class ObjectNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 211;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    bool HasGeometry() const { return m_mesh != nullptr; }

    Mesh* m_mesh = nullptr;
    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
};

// The geometry sources that run their deformer pass into a render context
// when asked; the pass does nothing in the stand-in.
class DeformedGeometryNode : public Scenegraph::Node
{
public:
    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }
    virtual void RunDeformerPass(RenderContext&) {}

    GeometryBuffers m_geometry;
};

class TextNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 727;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

class GraphGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1993;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

class FacialTrackingGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1999;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

// Runs its deformer pass through the step it shares with the Kinect mesh.
class BlockGridGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2213;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
};

} // namespace Halvenmark::Fwd
