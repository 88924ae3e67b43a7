#pragma once

#include "Fwd/Geometry/GeometryBuffers.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// The base of the geometry sources that run their deformer pass into a render context
// when asked (text, graph, facial-tracking, extruded-spline, Kinect mesh and
// block grid): their buffers and a deformer pass that does nothing until
// their families complete it.
class DeformedGeometryNode : public Scenegraph::Node
{
public:
    bool HasGeometry() const { return m_geometry.HasVertexBuffer(); }
    virtual void RunDeformerPass(RenderContext&) {}

    GeometryBuffers m_geometry;

protected:
    // A material element of `geometry` for the node, transparent, casting
    // shadows and lit as the context's surface says; null when the manager
    // adds none.
    EffectRenderElement* AddSurfaceElement(RenderContext& ctx, RenderManager& manager, BaseGeometry* geometry,
                                           Shader* shader);
};

} // namespace Halvenmark::Fwd
