#include "Fwd/Inputs/ObjectNodeInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "D3D11/D3D11TestDevice.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Particles/Core/ObjectCollisionDatabase.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/TempFolder.h"

// An object node as the object inputs of emitters, renderers and affectors
// see it: a quad read from an OBJ file by the render-side loader, shown by
// the node, resolves to its layer's own device buffers, the frame's deformed
// positions when asked for the node's deformation, and the colour of the
// mesh's material as the node's overlay leaves it; the nodes that gather
// triangles from their inputs find the quad's.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

// A quad of half size 1 in the z = 0 plane with its texture corners.
const char* kQuadObj = "g Quad\nusemtl Paint\n"
                       "v -1 -1 0\nv -1 1 0\nv 1 1 0\nv 1 -1 0\n"
                       "vt 0 0\nvt 0 1\nvt 1 1\nvt 1 0\n"
                       "vn 0 0 -1\n"
                       "f 1/1/1 2/2/1 3/3/1 4/4/1\n";

// The description slot of a deform role past the positions.
int32_t SlotOfRole(int32_t role)
{
    return ObjectGeometryDesc::kFirstRoleSlot + role - 1;
}

class ObjectNodeInputGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
        m_handler->SetImportProperties(&m_properties);
        m_object = Core::Ref<HalvenmarkResource::Object>(m_handler->CreateObject(), Core::AdoptRef);
        ASSERT_TRUE(m_object->LoadWavefront(m_folder.Write("quad.obj", kQuadObj), *m_handler));
        m_slot = m_object.Get();
        m_node.m_endTime = kLongTime;
        m_node.SetObject(&m_slot);
        m_node.SetLayerIndex(1);
        m_input.AddNode(&m_node);
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
    }
    void TearDown() override
    {
        m_input.ClearNodes();
        if (m_handler)
        {
            // The node's frame state (its shaders and scratch buffers) goes
            // before the device.
            m_ownedNode.reset();
            m_slot = nullptr;
            m_object = nullptr;
            m_handler->SetImportProperties(nullptr);
            m_handler = nullptr;
        }
        D3D11GLTest::TearDown();
    }

    HalvenmarkResource::ObjectImportProperties m_properties;
    Core::Ref<ObjectLoaderHandler> m_handler;
    TestSupport::TempFolder m_folder;
    Core::Ref<HalvenmarkResource::Object> m_object;
    HalvenmarkResource::Object* m_slot = nullptr;
    std::unique_ptr<ObjectNode> m_ownedNode = std::make_unique<ObjectNode>();
    ObjectNode& m_node = *m_ownedNode;
    ObjectNodeInput m_input{"Object Nodes", Core::kManyLinkInput};
    RenderContext m_ctx;
    ObjectGeometryDesc m_desc;
};

// Before any frame, the shown layer resolves to its own buffers, made on
// demand, with its edges, counts, bounds and placement, and the mesh's material
// gives the factors and the texture.
TEST_F(ObjectNodeInputGLTest, AnObjectResolvesItsShownLayersOwnBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    ASSERT_TRUE(m_node.HasGeometry());
    ObjectDeformContext resolved;
    ASSERT_TRUE(m_input.ResolveGeometry(m_desc, m_ctx, true, 0, &resolved));
    const ObjectLayer* layer = m_node.GetRenderLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->m_positionBuffer, nullptr);
    EXPECT_EQ(m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot], layer->m_positionBuffer.Get());
    EXPECT_EQ(m_desc.m_buffers[ObjectGeometryDesc::kIndexSlot], layer->m_cornerIndexBuffer.Get());
    EXPECT_EQ(m_desc.m_buffers[SlotOfRole(ObjectDeformContext::kNormalRole)], layer->m_cornerNormalBuffer.Get());
    EXPECT_EQ(m_desc.m_buffers[SlotOfRole(ObjectDeformContext::kUvRole)], layer->m_cornerUvBuffers[0].Get());
    EXPECT_EQ(m_desc.m_buffers[SlotOfRole(ObjectDeformContext::kColourRole)], layer->m_colourBuffer.Get());
    // The edges and the device counts go with the resolved deform context.
    EXPECT_EQ(resolved.m_wingedEdges, layer->m_edgeBuffer.Get());
    EXPECT_NE(resolved.m_wingedEdges, nullptr);
    EXPECT_EQ(resolved.m_extraBuffers[ObjectDeformContext::kTriangleCountSlot], layer->m_triangleCountBuffer.Get());
    EXPECT_EQ(m_desc.m_vertexCount, 4u);
    EXPECT_EQ(m_desc.m_primitiveCount, 6u);
    EXPECT_EQ(m_desc.m_triangleCount, 2u);
    EXPECT_EQ(m_desc.m_bounds.min, Core::Vector3(-1.0f, -1.0f, 0.0f));
    EXPECT_EQ(m_desc.m_bounds.max, Core::Vector3(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(m_desc.m_worldMatrix, m_node.m_worldMatrix);

    ASSERT_NE(m_node.m_mesh, nullptr);
    const HalvenmarkResource::SurfaceProperties* surface = m_node.m_mesh->GetFirstSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_FLOAT_EQ(m_desc.m_materialFactors[0], surface->m_colour.x);
    EXPECT_FLOAT_EQ(m_desc.m_materialFactors[3], surface->m_colour.w);
    EXPECT_EQ(m_desc.m_materialTexture, surface->ColourTexture());
}

// A frame's preparation deforms the positions (here by subdividing): with the
// node's deformation they come first and the roles it left take the layer's
// own; without it the layer's positions. The overlay's colour reaches the
// factors, and the context's deform context is left as it was.
TEST_F(ObjectNodeInputGLTest, TheFramesDeformationAndOverlayColourReachTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_EQ(m_node.GetMaterialOverlayCount(), 1);
    HalvenmarkResource::MaterialParameters& overlay = m_node.GetMaterialOverlay(0)->m_parameters;
    overlay.m_colourR.SetValue(0.25f);
    overlay.m_colourG.SetValue(0.5f);
    m_node.m_subdivisionLevels = 1;
    // The node's envelopes (its overlay's among them) at the frame's time,
    // then the frame's preparation.
    Core::Envelope* envelopes[256];
    const int32_t count = m_node.GetEnvelopes(envelopes, 256);
    for (int32_t i = 0; i < count; ++i)
        envelopes[i]->Update(m_ctx.m_time);
    m_node.PrepareForRender(m_ctx, nullptr, true);
    const ObjectLayer* layer = m_node.GetRenderLayer();
    D3D11::StructuredBuffer* deformed = m_node.m_deformContext.m_deformedVertices;
    ASSERT_NE(deformed, nullptr);
    ASSERT_NE(deformed, layer->m_positionBuffer.Get());

    m_ctx.m_objectDeformContext.Reset();
    m_ctx.m_objectDeformContext.m_subdivisionLevel = 3;
    ObjectDeformContext before;
    before.CopyFrom(m_ctx.m_objectDeformContext);
    ASSERT_TRUE(m_input.ResolveGeometry(m_desc, m_ctx, true, 0));
    EXPECT_EQ(m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot], deformed);
    // Each role the frame made comes from the frame, each other from the
    // layer.
    for (int32_t role = 1; SlotOfRole(role) < ObjectGeometryDesc::kBufferSlotCount; ++role)
    {
        D3D11::StructuredBuffer* made = m_node.m_deformContext.BufferAt(role);
        EXPECT_EQ(m_desc.m_buffers[SlotOfRole(role)], made ? made : m_node.m_geometry.m_vertexBuffers[role]) << role;
    }
    EXPECT_NE(m_desc.m_buffers[SlotOfRole(ObjectDeformContext::kColourRole)], nullptr);
    EXPECT_FLOAT_EQ(m_desc.m_materialFactors[0], 0.25f);
    EXPECT_FLOAT_EQ(m_desc.m_materialFactors[1], 0.5f);
    EXPECT_EQ(std::memcmp(&before, &m_ctx.m_objectDeformContext, sizeof(before)), 0);

    ASSERT_TRUE(m_input.ResolveGeometry(m_desc, m_ctx, false, 0));
    EXPECT_EQ(m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot], layer->m_positionBuffer.Get());
    EXPECT_EQ(std::memcmp(&before, &m_ctx.m_objectDeformContext, sizeof(before)), 0);

    // The next frame starts without this frame's deformation.
    m_node.UpdateHierarchy(nullptr, m_ctx, nullptr);
    ASSERT_TRUE(m_input.ResolveGeometry(m_desc, m_ctx, true, 0));
    EXPECT_EQ(m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot], layer->m_positionBuffer.Get());
}

// What collision, attraction and lighting nodes gather from their object
// inputs: the object's two triangles, once and in the database they build.
TEST_F(ObjectNodeInputGLTest, TriangleGatherersFindTheObjectsTriangles)
{
    if (NoDevice())
        GTEST_SKIP();
    TriangleSource sources[2];
    uint64_t total = 0;
    EXPECT_EQ(m_input.ResolveTriangleSources(m_ctx, sources, 2, total), 1);
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(sources[0].m_triangles, 2u);
    auto database = std::make_unique<ObjectCollisionDatabase>();
    EXPECT_EQ(database->Generate(m_ctx, m_input, true), 2u);
    EXPECT_EQ(database->m_numTriangles, 2u);
}

// A node showing a layer the object lacks, or no object, gives nothing; and
// what it published for a layer goes with the layer.
TEST_F(ObjectNodeInputGLTest, WithoutItsLayerAnObjectResolvesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_input.ResolveGeometry(m_desc, m_ctx, false, 0));
    m_node.SetLayerIndex(2);
    EXPECT_FALSE(m_node.HasGeometry());
    EXPECT_FALSE(m_input.ResolveGeometry(m_desc, m_ctx, false, 0));
    EXPECT_EQ(m_node.m_mesh, nullptr);
    EXPECT_FALSE(m_node.m_geometry.HasVertexBuffer());
    m_node.SetLayerIndex(1);
    m_node.SetObject(nullptr);
    EXPECT_FALSE(m_input.ResolveAnyGeometry(m_desc, m_ctx, true));
}

} // namespace
} // namespace Halvenmark::Fwd
