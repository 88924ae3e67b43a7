#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/MorphNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/Objects/Morph.h"
#include "Fwd/Objects/ObjectLayerShaders.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"

// The morph and spline-deformer passes on small vertex buffers, read back
// and compared with the positions worked out by hand.

namespace Halvenmark::Fwd {
namespace {

using BufferRef = Core::Ref<D3D11::StructuredBuffer>;

struct Vertex
{
    float v[4] = {0, 0, 0, 0};
};

constexpr float kTolerance = 1e-4f;

class MorphSplineDeformGLTest : public Test::FwdDeviceGLTest
{
protected:
    static BufferRef Make(const std::vector<Vertex>& data, bool writable)
    {
        BufferRef buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(data.size()), sizeof(Vertex), false, writable, data.data()));
        return buffer;
    }
    std::vector<Vertex> Read(D3D11::StructuredBuffer* buffer)
    {
        std::vector<Vertex> out =
            Platform::Gpu::Test::ReadBufferAs<Vertex>(m_device, m_context, buffer->m_buffer.Get());
        out.resize(buffer->m_elementCount);
        return out;
    }
    static void ExpectNear(const std::vector<Vertex>& got, const std::vector<Vertex>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got[i].v[c], want[i].v[c], kTolerance * (1.0f + std::fabs(want[i].v[c])))
                    << "vertex " << i << " component " << c;
    }

    RenderContext m_ctx;
};

// A layer with morph targets of the given names and point counts, each
// target's offset for point i being (i + 1) * (k + 1) * (1, 2, 3) for the
// k-th target.
struct MorphLayerFixture
{
    MorphLayerFixture(std::initializer_list<std::pair<const char*, uint32_t>> targets)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object);
        auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>();
        layer->m_layerNumber = 0;
        float k = 1.0f;
        for (const auto& [name, points] : targets)
        {
            auto* morph = new Morph;
            morph->m_name = name;
            for (uint32_t i = 0; i < points; ++i)
            {
                const float s = float(i + 1) * k;
                morph->m_deltas.push_back(Core::Vector4(s, 2.0f * s, 3.0f * s, 0.0f));
            }
            morph->m_deltaCount = int32_t(points);
            morph->CreateGPUResources();
            layer->m_morphs.Add(morph);
            k += 1.0f;
        }
        object->AddLayer(std::move(layer));
        slot = object.Get();
        parent.SetObject(&slot);
        parent.m_layerIndex = 1;
    }
    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    HalvenmarkResource::ObjectNode parent;
};

TEST_F(MorphSplineDeformGLTest, MorphAddsWeightTimesTargetAboveTheThresholdOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kPoints = 70;  // two groups of 64
    {
        // "Short" has offsets for fewer points than the vertices: never read.
        MorphLayerFixture fixture({{"Smile", kPoints}, {"Tiny", kPoints}, {"Short", 3}, {"Frown", kPoints}});
        ObjectLayerShaders shaders;
        BaseShader* shader = shaders.GetDeformShader();
        ASSERT_NE(shader, nullptr);
        MorphNode node;
        node.UpdateMorphs(&fixture.parent);
        ASSERT_EQ(node.GetNumMorphs(), 4);
        const float weights[] = {0.5f, 0.00009f, 1.0f, -0.25f};
        for (int32_t k = 0; k < 4; ++k)
            node.GetMorph(k)->m_weight.m_currentValue = weights[k];
        EXPECT_TRUE(node.HasNonZeroWeight());

        std::vector<Vertex> start(kPoints);
        for (uint32_t i = 0; i < kPoints; ++i)
            start[i] = Vertex{{float(i), -float(i), 0.5f, float(i) + 0.25f}};
        BufferRef positions = Make(start, true);
        node.Apply(m_ctx, positions.Get(), kPoints, *shader);

        // Smile (k = 1) at 0.5 and Frown (k = 4) at -0.25 cancel to 0.5 - 1.
        std::vector<Vertex> want = start;
        for (uint32_t i = 0; i < kPoints; ++i)
        {
            const float s = float(i + 1) * (0.5f * 1.0f - 0.25f * 4.0f);
            for (int c = 0; c < 3; ++c)
                want[i].v[c] += s * float(c + 1);
        }
        ExpectNear(Read(positions.Get()), want);

        // All weights at or below the threshold: nothing to run.
        for (int32_t k = 0; k < 4; ++k)
            node.GetMorph(k)->m_weight.m_currentValue = k == 1 ? -0.0001f : 0.0f;
        EXPECT_FALSE(node.HasNonZeroWeight());
        positions = nullptr;
    }
}

// Vertices of a unit box's z range, with x and y across it.
std::vector<Vertex> SplineVertices()
{
    std::vector<Vertex> vertices;
    for (int i = 0; i < 66; ++i)
    {
        const float z = float(i % 11) / 10.0f;
        vertices.push_back(Vertex{{0.1f * float(i % 3) - 0.1f, 0.05f * float(i % 5), z, float(i)}});
    }
    return vertices;
}

// Appends own points at the positions, each with the identity rotation
// (up +y).
void AddPoints(SplineDeformerNode& deformer, std::initializer_list<Core::Vector3> positions)
{
    for (const Core::Vector3& p : positions)
    {
        HalvenmarkResource::SplineDeformerNode::SplinePoint point;
        point.m_position[0] = p.x;
        point.m_position[1] = p.y;
        point.m_position[2] = p.z;
        deformer.AddPoint(point);
    }
}

TEST_F(MorphSplineDeformGLTest, SplineDeformerBendsAlongTwoPointsAndNotWithFewer)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        SplineDeformerNode deformer;
        const std::vector<Vertex> start = SplineVertices();
        BufferRef positions = Make(start, true);

        // One point is no spline: the vertices stay.
        AddPoints(deformer, {{0.0f, 0.0f, 0.0f}});
        deformer.Deform(m_ctx, positions.Get(), nullptr);
        ExpectNear(Read(positions.Get()), start);

        // Along +x for 10 units, up +y: z runs along x as a fraction of the
        // length, x turns onto -z, y stays; the deltas move it all.
        AddPoints(deformer, {{10.0f, 0.0f, 0.0f}});
        deformer.m_deltaX.m_currentValue = 1.0f;
        deformer.m_deltaZ.m_currentValue = -2.0f;
        deformer.Deform(m_ctx, positions.Get(), nullptr);
        std::vector<Vertex> want;
        for (const Vertex& s : start)
            want.push_back(Vertex{{10.0f * s.v[2] + 1.0f, s.v[1], -s.v[0] - 2.0f, s.v[3]}});
        ExpectNear(Read(positions.Get()), want);
        positions = nullptr;
    }
}

TEST_F(MorphSplineDeformGLTest, SplineShiftMovesAlongAndClampsAtTheEnds)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        SplineDeformerNode deformer;
        AddPoints(deformer, {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 8.0f}});
        // Along +z the frame is the identity: only the shift and the
        // stretch of the length fraction show.
        deformer.m_shiftOffset.m_currentValue = 0.5f;
        deformer.m_shiftScale.m_currentValue = 0.5f;
        const std::vector<Vertex> start = {Vertex{{0.5f, 0.25f, 0.0f, 1.0f}}, Vertex{{0.0f, 0.0f, 0.5f, 2.0f}},
                                           Vertex{{-0.5f, 1.0f, 0.9f, 3.0f}}};
        BufferRef positions = Make(start, true);
        deformer.Deform(m_ctx, positions.Get(), nullptr);
        // Places 0.25, 0.75 and 1.15 (clamped to 1) of the 8 units.
        ExpectNear(Read(positions.Get()), {Vertex{{0.5f, 0.25f, 2.0f, 1.0f}}, Vertex{{0.0f, 0.0f, 6.0f, 2.0f}},
                                           Vertex{{-0.5f, 1.0f, 8.0f, 3.0f}}});
        positions = nullptr;
    }
}

// A connected spline node takes the place of the own points; a connected
// spline of one knot bends nothing, whatever the own points say.
TEST_F(MorphSplineDeformGLTest, ConnectedSplineNodeLeadsAndNeedsTwoKnots)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        SplineDeformerNode deformer;
        AddPoints(deformer, {{0.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}});
        SplineNode spline;
        // Knots as an importer gives them: each with its successor and the
        // chord as both tangents.
        std::vector<Scenegraph::SplinePoint> knots(2);
        knots[1].m_position = Core::Vector3(10.0f, 0.0f, 0.0f);
        for (Scenegraph::SplinePoint& knot : knots)
        {
            knot.m_nextPosition = knots[1].m_position;
            knot.m_tangent = knot.m_nextTangent = Core::Vector3(10.0f, 0.0f, 0.0f);
        }
        spline.SetPoints(knots.data(), 1);
        spline.BuildSpline();
        deformer.m_splineInput.AddNode(&spline);

        const std::vector<Vertex> start = SplineVertices();
        BufferRef positions = Make(start, true);
        deformer.Deform(m_ctx, positions.Get(), nullptr);
        ExpectNear(Read(positions.Get()), start);

        spline.SetPoints(knots.data(), 2);
        ASSERT_TRUE(spline.BuildSpline());
        ASSERT_NE(spline.GetKnotBuffer(), nullptr);
        deformer.Deform(m_ctx, positions.Get(), nullptr);
        // The curve runs straight along x from 0 to 10: a vertex's z places
        // it along x as a fraction of the length, x turns onto -z and y
        // stays.
        const std::vector<Vertex> got = Read(positions.Get());
        ASSERT_EQ(got.size(), start.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(got[i].v[1], start[i].v[1], kTolerance);
            EXPECT_NEAR(got[i].v[2], -start[i].v[0], kTolerance);
            EXPECT_NEAR(got[i].v[0], 10.0f * start[i].v[2], 1e-3f);
        }
        deformer.m_splineInput.ClearNodes();
        positions = nullptr;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
