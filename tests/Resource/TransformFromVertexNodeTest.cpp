#include "Resource/TransformFromVertexNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// Where the matrix sends a direction (row vector, w = 0).
Core::Vector3 Turn(const Core::Matrix& m, const Core::Vector3& d)
{
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

// The up vector turns to (0, 0, -1) once the direction is within |y| > 0.95
// of straight up or down, so the local x and y axes stay defined there; a
// direction just below the limit keeps (0, 1, 0).
TEST(TransformFromVertexNodeAxesTest, UpVectorSwitchesNearTheVertical)
{
    struct Case
    {
        float target[3];
        Core::Vector3 x, y, z;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0.0f, 1.0f, 0.0f}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0.0f, -1.0f, 0.0f}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{1.0f, 0.0f, 0.0f}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.target[0] << "," << c.target[1] << "," << c.target[2]);
        auto object = Core::MakeRefAdopted(new Object);
        auto* layer = new ObjectLayer(object.Get());
        layer->m_layerNumber = 0;
        for (const float* p : {static_cast<const float*>(nullptr), c.target})
        {
            RetainedVertex v;
            for (int k = 0; k < 3; ++k)
                v.position[k] = p ? p[k] : 0.0f;
            layer->m_retainedVertices.push_back(v);
        }
        object->AddLayer(layer);
        Object* slot = object.Get();
        TransformFromVertexNode node;
        node.m_object = &slot;
        node.m_layerIndex = 1;
        node.m_targetVertex = 1;
        const Core::Matrix m = node.ComputeVertexTransform(0);
        const Core::Vector3 axes[3][2] = {
            {Turn(m, {1, 0, 0}), c.x}, {Turn(m, {0, 1, 0}), c.y}, {Turn(m, {0, 0, 1}), c.z}};
        for (const auto& [got, want] : axes)
        {
            EXPECT_NEAR(got.x, want.x, 1e-5f);
            EXPECT_NEAR(got.y, want.y, 1e-5f);
            EXPECT_NEAR(got.z, want.z, 1e-5f);
        }
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
