#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EffectRenderElement;
class RenderServices;

// The Shape 2D node: one flat shape (circle, ring, box, rounded box, box
// with hole, line or chevron) in the node's XY plane. It builds no geometry:
// every node draws the one shared quad of two units with the one shared
// shape shader, whose compile switch for the shape type decides per pixel
// how much of the quad is covered, with a soft edge inside the outline. The
// colour, transparency and shadows come from the node's material block or a
// linked material node.
class Primitive2DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1979;
    static constexpr int32_t kMaterialConnectionLimit = 1000;
    // "Visible" must be above this for the shape to draw.
    static constexpr float kVisibleThreshold = 0.01f;
    // Blend modes above this use the last one.
    static constexpr int32_t kLastBlendMode = 11;
    // What every Shape 2D node of a device shares, by these keys.
    static constexpr const char* kSharedQuadKey = "Primitive2DNode/quad";
    static constexpr const char* kSharedShaderKey = "Primitive2DNode/shapeShader";

    // Values of m_primitiveType.
    enum PrimitiveType : int32_t
    {
        kCircle = 0,
        kRing = 1,
        kBox = 2,
        kRoundedBox = 3,
        kBoxWithHole = 4,
        kLine = 5,
        kChevron = 6,
    };

    Primitive2DNode();
    ~Primitive2DNode() override;
    Primitive2DNode(const Primitive2DNode&) = delete;
    Primitive2DNode& operator=(const Primitive2DNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The per-draw step of the node's element: the blend state of the
    // node's own material and the shape's radii and softness, each skipped
    // when the shader lacks it. Nothing without a shader. The blend state
    // comes from the given render manager, else the context's.
    void BindShapeParameters(RenderContext& ctx, BaseShader* shader, RenderManager* renderManager = nullptr);

    // The compile switch of a shape type; null for a value that has none.
    static const char* CompileSwitchOf(int32_t primitiveType);

    BaseGeometry* GetQuadGeometry() const { return m_quadGeometry.Get(); }
    Shader* GetShapeShader() const { return m_shapeShader.Get(); }
    Shader* GetDrawShader() const { return m_drawShader; }

    Scenegraph::NodeInput m_materialInput{"Material", kMaterialConnectionLimit};
    Scenegraph::Envelope m_visible{"Visible", 0.0f};
    Scenegraph::Envelope m_softness{"Softness", 0.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_outerRadius{"Outer Radius", 0.0f};
    int32_t m_primitiveType = kCircle;
    HalvenmarkResource::MaterialParameters m_material{false};

private:
    // Takes this node's references on the shared quad and shader, making
    // them when no other node holds them; a no-op without a device.
    void TakeSharedObjects(RenderServices* services);
    // The linked material node's block when the first connection is an
    // active material node, else the node's own.
    HalvenmarkResource::MaterialParameters& ResolveMaterial();
    static bool DrawCallback(void* data, EffectRenderElement* element, RenderContext& ctx,
                             RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    D3D11::SharedRef<Shader> m_shapeShader;
    Shader* m_drawShader = nullptr;
};

} // namespace Halvenmark::Fwd
