#include "Fwd/Geometry/MappingNode.h"

#include <gtest/gtest.h>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Layers/RenderToTextureNode.h"

// The engine mapping node's transform: the inverse world matrix, the world
// matrix itself for a perspective mapping with nothing linked, and the last
// view of a linked render-to-texture node.

namespace Halvenmark::Fwd {
namespace {

Core::Matrix Translation(float x, float y, float z)
{
    Core::Matrix m;
    m.SetTranslation(x, y, z);
    return m;
}

TEST(MappingNodeTest, PerspectiveProjectsThroughTheLastRenderToTextureView)
{
    MappingNode mapping;
    mapping.m_worldMatrix = Translation(3.0f, 0.0f, 0.0f);
    RenderContext ctx;
    Core::Matrix out;

    mapping.m_mappingType = MappingNode::Spherical;
    mapping.GetMappingMatrix(out, ctx);
    EXPECT_FLOAT_EQ(out.m[3][0], -3.0f);

    // Nothing linked: the world matrix, not inverted.
    mapping.m_mappingType = MappingNode::Perspective;
    mapping.GetMappingMatrix(out, ctx);
    EXPECT_EQ(out, mapping.m_worldMatrix);

    RenderToTextureNode target;
    target.m_lastViewProjection.SetScaling(2.0f, 3.0f, 4.0f);
    mapping.m_transformModifiers.AddNode(&target);
    mapping.GetMappingMatrix(out, ctx);
    EXPECT_EQ(out, target.m_lastViewProjection);

    // Other kinds keep inverting the world matrix whatever is linked.
    mapping.m_mappingType = MappingNode::Planar;
    mapping.GetMappingMatrix(out, ctx);
    EXPECT_FLOAT_EQ(out.m[3][0], -3.0f);
    mapping.m_transformModifiers.RemoveNode(&target);
}

} // namespace
} // namespace Halvenmark::Fwd
