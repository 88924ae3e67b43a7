/*
 * Tests the two node inputs that let one node read another's output: ImageNodeInput, which answers
 * textures with an optional placement, and ObjectNodeInput, which fills an ObjectGeometryDesc.
 * Each test connects source nodes to the input of a fixture, sets their output fields by hand and
 * asks the input what it finds; link indexes follow the order of the AddNode calls. Most lookups
 * pass over sources that are disabled or outside their time window, so the fixtures fix the scene
 * time at 1 s and the sources are wrapped in Live. Most textures and buffers are made-up addresses
 * that are only compared, so no device is needed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "D3D11/Texture.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldTestSupport.h"
#include "Fwd/Geometry/BlockGridGeometryNode.h"
#include "Fwd/Geometry/DropShadowImageNode.h"
#include "Fwd/Geometry/FacialTrackingGeometryNode.h"
#include "Fwd/Geometry/GraphGeometryNode.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Geometry/TextNode.h"
#include "Fwd/GeometryII/CombineGeometryNode.h"
#include "Fwd/GeometryII/ExtrudedSplineGeometryNode.h"
#include "Fwd/GeometryII/LumarcaGeneratorNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Renderers/ParticleGPUMeshWrapRenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoRefineMaskSegmentationNode.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

// Stand-in handles: no test dereferences one.
D3D11::Texture* FakeTexture(uintptr_t id)
{
    // Different ids give different addresses. Ids start at 1, because 0 would give null and look
    // like a missing texture.
    return reinterpret_cast<D3D11::Texture*>(id * 0x100);
}
D3D11::StructuredBuffer* FakeBuffer(uintptr_t id)
{
    return reinterpret_cast<D3D11::StructuredBuffer*>(id * 0x100);
}

// Gives a source node a long time window.
template <typename T>
struct Live : T
{
    // Without this a source could count as inactive at the fixtures' scene time and be passed
    // over. The this-> is required because m_endTime belongs to a base that depends on T.
    Live() { this->m_endTime = kLongTime; }
};

// A ramp that counts its refreshes instead of filling textures.
struct CountingRamp : ColourRampNode
{
    // Replaces the real refresh, so a test can see that the input asked for one.
    void UpdateRampTextures() override { ++m_rampUpdates; }
    int32_t m_rampUpdates = 0;
};

Core::Matrix Translation(float x, float y, float z)
{
    Core::Matrix m;
    m.SetTranslation(x, y, z);
    return m;
}

struct ImageFixture
{
    ImageNodeInput input{"Image", Core::kManyLinkInput};
    RenderContext ctx;
    // At 1 s a Live source is active, while one that starts at 500, which is 5 s, is not.
    ImageFixture() { ctx.m_sceneTime = ctx.m_time = 1.0f; }
};

TEST(ImageNodeInputTest, AcceptsTheImageKindsOnly)
{
    ImageNodeInput input("Image", Core::kSingleLinkInput);
    Live<ColourRampNode> ramp;
    Live<ColourTextureRampNode> imageRamp;
    Live<ImagePlaneNode> plane;
    Live<DropShadowImageNode> shadow;
    Live<VideoOpticalFlowNode> flow;
    Live<RenderToTextureNode> target;
    Live<FieldNode> field;
    Live<BaseGeneratorNode> generator;
    Live<Image2DNode> image;
    // The list type is spelled out because the pointers have different types and would not deduce
    // to a common one. Only the type ids are tested; nothing is connected.
    for (Core::BaseNode* node : std::initializer_list<Core::BaseNode*>{&ramp, &imageRamp, &plane, &shadow, &flow,
                                                                       &target, &field, &generator, &image})
        EXPECT_TRUE(input.AllowsNodeType(node->GetNodeTypeId())) << node->GetNodeTypeId();
    Scenegraph::Node plain;
    Live<ObjectNode> object;
    // A plain scene node and a 3D object have no image to give, so the input must refuse both.
    EXPECT_FALSE(input.AllowsNodeType(plain.GetNodeTypeId()));
    EXPECT_FALSE(input.AllowsNodeType(object.GetNodeTypeId()));
}

TEST(ImageNodeInputTest, NoConnectionsGiveNothingAndTheIdentity)
{
    ImageFixture f;
    // Starts away from the identity, and placed starts true, so the checks below fail if the call
    // leaves its outputs unwritten.
    Core::Matrix uv = Translation(1.0f, 2.0f, 3.0f);
    bool placed = true;
    EXPECT_EQ(f.input.GetTexture(f.ctx, &uv, &placed), nullptr);
    EXPECT_EQ(uv, Core::Matrix());
    EXPECT_FALSE(placed);
    // Both outputs are optional; a caller that wants only the texture passes null.
    EXPECT_EQ(f.input.GetTexture(f.ctx, nullptr, nullptr), nullptr);
    EXPECT_EQ(f.input.GetFirstTexture(), nullptr);
    // With no links even index 0 is out of range. It is answered with null, as is -1, so callers
    // need no range check of their own.
    EXPECT_EQ(f.input.GetLinkTexture(0, f.ctx, &uv, &placed), nullptr);
    EXPECT_EQ(f.input.GetLinkTexture(-1, f.ctx, nullptr, nullptr), nullptr);
    EXPECT_EQ(f.input.GetSecondaryTexture(f.ctx), nullptr);
    EXPECT_EQ(f.input.GetVideoSourceTexture(0, f.ctx), nullptr);
}

TEST(ImageNodeInputTest, GetTextureVisitsEveryConnection)
{
    {
        SCOPED_TRACE("a later active source replaces an earlier one");
        ImageFixture f;
        Live<FieldNode> field;
        D3D11::Texture fieldTexture;
        // A field hands out its texture through a leased target, so this needs a real Texture
        // object, though never a created one, in place of a made-up address.
        const FieldTesting::HeldFieldTarget fieldOutput(&fieldTexture);
        field.m_outputTarget2D = fieldOutput.Lease();
        field.m_worldMatrix = Translation(4.0f, 0.0f, 0.0f);
        Live<BaseGeneratorNode> generator;
        generator.m_outputTexture = FakeTexture(2);
        f.input.AddNode(&field);
        f.input.AddNode(&generator);
        Core::Matrix uv;
        bool placed = true;
        // The generator comes second and is active, so its texture wins. It has no placement, so
        // the field's translation by 4 must not be left in uv.
        EXPECT_EQ(f.input.GetTexture(f.ctx, &uv, &placed), FakeTexture(2));
        EXPECT_EQ(uv, Core::Matrix());
        EXPECT_FALSE(placed);
        // One link at a time keeps its own placement.
        EXPECT_EQ(f.input.GetLinkTexture(0, f.ctx, &uv, &placed), &fieldTexture);
        EXPECT_EQ(uv, field.m_worldMatrix);
        EXPECT_TRUE(placed);
    }
    {
        SCOPED_TRACE("an inactive later source leaves the earlier texture but not its placement");
        ImageFixture f;
        Live<FieldNode> field;
        D3D11::Texture fieldTexture;
        const FieldTesting::HeldFieldTarget fieldOutput(&fieldTexture);
        field.m_outputTarget2D = fieldOutput.Lease();
        field.m_worldMatrix = Translation(4.0f, 0.0f, 0.0f);
        Live<ImagePlaneNode> plane;
        plane.m_defaultTexture = FakeTexture(3);
        plane.SetStartTime(500); // starts at 5 s, after the scene time
        f.input.AddNode(&field);
        f.input.AddNode(&plane);
        Core::Matrix uv;
        bool placed = true;
        // The texture is the field's, yet the placement has been reset by the later link. A caller
        // that needs a matching pair has to use GetLinkTexture.
        EXPECT_EQ(f.input.GetTexture(f.ctx, &uv, &placed), &fieldTexture);
        EXPECT_EQ(uv, Core::Matrix());
        EXPECT_FALSE(placed);
        // Asking for the one link applies the same time test, so the plane's default texture is
        // not given out.
        EXPECT_EQ(f.input.GetLinkTexture(1, f.ctx, nullptr, nullptr), nullptr);
        // A source whose active word is clear counts as inactive as well.
        plane.SetStartTime(0);
        // The start time is back at 0, so the cleared flag is now the only reason to pass over the
        // plane.
        plane.m_enabled = 0;
        EXPECT_EQ(f.input.GetTexture(f.ctx, nullptr, nullptr), &fieldTexture);
    }
}

TEST(ImageNodeInputTest, SourceKindRules)
{
    ImageFixture f;
    Live<VideoProcessingBaseNode> video;
    Live<CountingRamp> ramp;
    Live<ColourTextureRampNode> imageRamp;
    Live<Image2DNode> image;
    // Set by hand, since CountingRamp never fills it.
    ramp.m_rampTexture = Core::MakeRefAdopted(new D3D11::Texture());
    imageRamp.m_colourImage = FakeTexture(6);
    image.m_defaultTexture = FakeTexture(7);
    image.m_worldMatrix = Translation(1.0f, 2.0f, 0.0f);
    f.ctx.m_inverseView = Translation(0.0f, 0.0f, 5.0f);
    // Scales of 2 and 4 differ, so a mix-up of x and y would show in the placement of the 2D
    // image.
    f.ctx.m_projection.SetScaling(2.0f, 4.0f, 1.0f);
    // This order gives the link indexes used below: 0 video, 1 ramp, 2 image ramp, 3 image.
    for (Core::BaseNode* node : std::initializer_list<Core::BaseNode*>{&video, &ramp, &imageRamp, &image})
        f.input.AddNode(node);

    Core::Matrix uv;
    bool placed = false;
    // A video node without output gives none; its override wins over the
    // output.
    EXPECT_EQ(f.input.GetLinkTexture(0, f.ctx, nullptr, nullptr), nullptr);
    video.m_outputTexture = FakeTexture(8);
    video.m_overrideTexture = FakeTexture(9);
    EXPECT_EQ(f.input.GetLinkTexture(0, f.ctx, &uv, &placed), FakeTexture(9));
    EXPECT_FALSE(placed);
    // A colour ramp is refreshed before its texture is read.
    EXPECT_EQ(f.input.GetLinkTexture(1, f.ctx, nullptr, nullptr), ramp.m_rampTexture.Get());
    // One lookup causes exactly one refresh.
    EXPECT_EQ(ramp.m_rampUpdates, 1);
    EXPECT_EQ(f.input.GetLinkTexture(2, f.ctx, nullptr, nullptr), FakeTexture(6));
    // A 2D image is placed in view space, scaled by the projection.
    EXPECT_EQ(f.input.GetLinkTexture(3, f.ctx, &uv, &placed), FakeTexture(7));
    EXPECT_TRUE(placed);
    // The reciprocals of the projection scales: 1 / 2 = 0.5 and 1 / 4 = 0.25. The order of the
    // product below matters, as the image's translation is scaled too.
    Core::Matrix scale;
    scale.SetScaling(0.5f, 0.25f, 1.0f);
    EXPECT_EQ(uv, f.ctx.m_inverseView * image.m_worldMatrix * scale);
    // The video node's second output needs an output of its own.
    video.m_secondOutputTexture = FakeTexture(10);
    EXPECT_EQ(f.input.GetVideoSourceTexture(0, f.ctx), FakeTexture(10));
    // The override and the second output are both still set, yet the answer becomes null: an
    // override does not stand in for the node's own output here.
    video.m_outputTexture = nullptr;
    EXPECT_EQ(f.input.GetVideoSourceTexture(0, f.ctx), nullptr);
    // Link 1 is a colour ramp, and a source that is not a video node has no second output to give.
    EXPECT_EQ(f.input.GetVideoSourceTexture(1, f.ctx), nullptr);
}

TEST(ImageNodeInputTest, FirstTextureRecursesThroughImagePlanes)
{
    ImageFixture f;
    Live<ImagePlaneNode> plane;
    Live<VideoProcessingBaseNode> video;
    // The plane's default is used only while its own input yields nothing.
    plane.m_defaultTexture = FakeTexture(1);
    plane.m_imageInput.AddNode(&video);
    f.input.AddNode(&plane);
    // No output yet: the plane's default.
    EXPECT_EQ(f.input.GetFirstTexture(), FakeTexture(1));
    video.m_outputTexture = FakeTexture(2);
    // The default is still set, but what is connected to the plane goes before it.
    EXPECT_EQ(f.input.GetFirstTexture(), FakeTexture(2));
    // GetTexture reaches the video through the plane as well.
    EXPECT_EQ(f.input.GetTexture(f.ctx, nullptr, nullptr), FakeTexture(2));
    // The first texture has no time test.
    plane.SetStartTime(500);
    EXPECT_EQ(f.input.GetFirstTexture(), FakeTexture(2));
    EXPECT_EQ(f.input.GetTexture(f.ctx, nullptr, nullptr), nullptr);
}

TEST(ImageNodeInputTest, PlanesThatShowEachOtherEndTheSearch)
{
    ImageFixture f;
    Live<ImagePlaneNode> a, b;
    // Makes a loop, a to b and back to a. A lookup that followed the links without a stop would
    // recurse until the stack ran out.
    a.m_imageInput.AddNode(&b);
    b.m_imageInput.AddNode(&a);
    f.input.AddNode(&a);
    EXPECT_EQ(f.input.GetFirstTexture(), nullptr);
    EXPECT_EQ(f.input.GetTexture(f.ctx, nullptr, nullptr), nullptr);
    // The loop must not hide a default: once both inputs have yielded nothing new, the texture set
    // on a is still found.
    a.m_defaultTexture = FakeTexture(4);
    EXPECT_EQ(f.input.GetFirstTexture(), FakeTexture(4));
    EXPECT_EQ(f.input.GetTexture(f.ctx, nullptr, nullptr), FakeTexture(4));
}

TEST(ImageNodeInputTest, RenderToTextureWithoutALayerAnswersItsFallback)
{
    ImageFixture f;
    Live<RenderToTextureNode> target;
    Live<BaseGeneratorNode> generator;
    generator.m_outputTexture = FakeTexture(2);
    // The target comes first. The generator has a texture ready, so a search that went on past the
    // null fallback would answer FakeTexture(2) and fail the check.
    f.input.AddNode(&target);
    f.input.AddNode(&generator);
    // A null fallback is still the first texture.
    EXPECT_EQ(f.input.GetFirstTexture(), nullptr);
    target.m_fallbackTexture = FakeTexture(1);
    EXPECT_EQ(f.input.GetFirstTexture(), FakeTexture(1));
    EXPECT_EQ(f.input.GetLinkTexture(0, f.ctx, nullptr, nullptr), FakeTexture(1));
}

TEST(ImageNodeInputTest, SecondaryTextureIsTheLastConnections)
{
    ImageFixture f;
    Live<VideoOpticalFlowNode> flow;
    Live<FieldNode> field;
    Live<VideoRefineMaskSegmentationNode> mask;
    Live<RenderToTextureNode> target;
    flow.m_flowTexture = FakeTexture(1);
    mask.m_secondaryTexture = FakeTexture(2);
    target.m_secondaryTexture = FakeTexture(3);
    f.input.AddNode(&flow);
    f.input.AddNode(&field);
    // The flow node has a secondary texture, but the field comes last and has no velocity target
    // yet, so its null replaces the earlier answer.
    EXPECT_EQ(f.input.GetSecondaryTexture(f.ctx), nullptr);
    D3D11::Texture velocityTexture;
    const FieldTesting::HeldFieldTarget fieldVelocity(&velocityTexture);
    field.m_velocityTarget2D = fieldVelocity.Lease();
    EXPECT_EQ(f.input.GetSecondaryTexture(f.ctx), &velocityTexture);
    // With the field gone the flow node is the last link again, and its texture returns.
    f.input.RemoveNode(&field);
    EXPECT_EQ(f.input.GetSecondaryTexture(f.ctx), FakeTexture(1));
    f.input.AddNode(&mask);
    EXPECT_EQ(f.input.GetSecondaryTexture(f.ctx), FakeTexture(2));
    f.input.AddNode(&target);
    EXPECT_EQ(f.input.GetSecondaryTexture(f.ctx), FakeTexture(3));
}

TEST(ImageNodeInputTest, UpdateConnectedNodesAsksActiveSourcesOnly)
{
    ImageFixture f;
    Live<VideoProcessingBaseNode> video, idleVideo;
    Live<BaseGeneratorNode> generator, idleGenerator;
    // Each kind appears once enabled and once disabled, so a request sent to every link would show
    // on the idle nodes.
    idleVideo.m_enabled = 0;
    idleGenerator.m_enabled = 0;
    for (Core::BaseNode* node :
         std::initializer_list<Core::BaseNode*>{&video, &idleVideo, &generator, &idleGenerator})
        f.input.AddNode(node);
    f.input.UpdateConnectedNodes();
    EXPECT_EQ(video.m_outputNeeded, 1);
    EXPECT_EQ(idleVideo.m_outputNeeded, 0);
    EXPECT_EQ(generator.m_requested, true);
    EXPECT_EQ(idleGenerator.m_requested, false);
    // Follows the same rule as the update: the enabled video node builds its mips once and the
    // disabled one is left alone.
    f.input.GenerateSourceMips();
    EXPECT_EQ(video.m_mipGenerations, 1);
    EXPECT_EQ(idleVideo.m_mipGenerations, 0);

    // The path build asks a node's inputs for output.
    Live<ImagePlaneNode> plane;
    Live<VideoProcessingBaseNode> planeVideo;
    plane.m_imageInput.AddNode(&planeVideo);
    // No call is made on the input itself; building the paths is enough to mark the connected
    // video as needed. A node that skipped its inputs here would leave their sources without a
    // request.
    plane.BuildTransformPaths(nullptr);
    EXPECT_EQ(planeVideo.m_outputNeeded, 1);
}

// --- Object inputs -------------------------------------------------------------

struct ObjectFixture
{
    ObjectNodeInput input{"Object", Core::kManyLinkInput};
    RenderContext ctx;
    // Kept between calls, so a test can see whether values from an earlier source are left behind.
    ObjectGeometryDesc desc;
    ObjectFixture() { ctx.m_sceneTime = ctx.m_time = 1.0f; }
};

void FillGeometry(GeometryBuffers& geometry, uintptr_t base)
{
    // Each role gets an address of its own, base + role, so a buffer that lands in the wrong slot
    // is noticed. The index buffer's offset of 99 keeps it apart from the roles.
    for (int32_t role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        geometry.m_vertexBuffers[role] = FakeBuffer(base + static_cast<uintptr_t>(role));
    geometry.m_indexBuffer = FakeBuffer(base + 99);
    geometry.m_vertexCount = 8;
    // Counts indices rather than triangles: a resolved description reports 36 / 3 = 12 triangles.
    geometry.m_primitiveCount = 36;
    geometry.m_extraElementCount = 2;
    geometry.m_bounds = Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
}

TEST(ObjectNodeInputTest, AcceptsTheGeometryKinds)
{
    ObjectNodeInput input("Object", Core::kSingleLinkInput);
    Live<ObjectNode> object;
    Live<KinectMeshNode> kinect;
    Live<TextNode> text;
    Live<Primitive3DNode> shape;
    Live<LumarcaGeneratorNode> lumarca;
    Live<GraphGeometryNode> graph;
    Live<FacialTrackingGeometryNode> face;
    Live<CombineGeometryNode> combined;
    Live<MeshingMeshGeneratorNode> meshing;
    Live<ParticleGPUMeshWrapRenderNode> wrap;
    Live<ExtrudedSplineGeometryNode> extruded;
    Live<BlockGridGeometryNode> grid;
    for (Core::BaseNode* node : std::initializer_list<Core::BaseNode*>{
             &object, &kinect, &text, &shape, &graph, &face, &combined, &meshing, &wrap, &extruded, &grid})
        EXPECT_TRUE(input.AllowsNodeType(node->GetNodeTypeId())) << node->GetNodeTypeId();
    // The Lumarca node answers a prime of its own: never taken for a shape.
    Live<FieldNode> field;
    for (Core::BaseNode* node : std::initializer_list<Core::BaseNode*>{&field, &lumarca})
        EXPECT_FALSE(input.AllowsNodeType(node->GetNodeTypeId())) << node->GetNodeTypeId();
}

TEST(ObjectNodeInputTest, KindsWithoutGeometryResolveFalse)
{
    ObjectFixture f;
    // The input accepts this kind of node as a link, but it never resolves to geometry. Being
    // connectable is therefore no promise of a result.
    Live<ParticleGPUMeshWrapRenderNode> wrap;
    Live<ObjectNode> unloaded;
    Live<TextNode> emptyText;
    // A mesh generator before its first generation has no positions.
    Live<MeshingMeshGeneratorNode> meshing;
    for (Core::BaseNode* node : std::initializer_list<Core::BaseNode*>{&wrap, &unloaded, &emptyText, &meshing})
        f.input.AddNode(node);
    // Four nodes are linked, at 0 to 3, so -1 and 4 also check that an index outside the links
    // gives false.
    for (int32_t i = -1; i <= 4; ++i)
        EXPECT_FALSE(f.input.ResolveGeometry(f.desc, f.ctx, true, i)) << i;
    // With no usable link at all the search ends in false as well, so callers must test the result
    // before they read the description.
    EXPECT_FALSE(f.input.ResolveAnyGeometry(f.desc, f.ctx, false));
}

TEST(ObjectNodeInputTest, ResolveAnyGeometrySkipsAnUnloadedObject)
{
    ObjectFixture f;
    // Linked first and never loaded, so the search has to go on to the second link.
    Live<ObjectNode> object;
    Live<Primitive3DNode> shape;
    FillGeometry(shape.m_geometry, 0x10);
    shape.m_worldMatrix = Translation(1.0f, 2.0f, 3.0f);
    // Differs from the current matrix in z only, which is enough to catch the two being swapped or
    // one being copied twice.
    shape.m_prevWorldMatrix = Translation(1.0f, 2.0f, 2.0f);
    shape.m_accumulatedRotation = Core::Vector3(0.1f, 0.2f, 0.3f);
    f.input.AddNode(&object);
    f.input.AddNode(&shape);
    // A shape carries its own material; the caller's surface stays as it was.
    shape.m_material.m_colourB.m_currentValue = 0.25f;
    // The caller's blue is 0.75 and the shape's 0.25, so the check on the material factors tells
    // whose surface was used, and the last check tells whether the caller's was overwritten.
    f.ctx.m_surface.m_colour.z = 0.75f;
    f.ctx.m_surface.m_textures[HalvenmarkResource::SurfaceProperties::kColourSlot].m_texture = FakeTexture(7);
    // The checks below read the description, which means something only after a successful
    // resolve.
    ASSERT_TRUE(f.input.ResolveAnyGeometry(f.desc, f.ctx, false));
    EXPECT_EQ(f.desc.m_worldMatrix, shape.m_worldMatrix);
    EXPECT_EQ(f.desc.m_previousWorldMatrix, shape.m_prevWorldMatrix);
    EXPECT_EQ(f.desc.m_rotation, shape.m_accumulatedRotation);
    EXPECT_EQ(f.desc.m_vertexCount, 8u);
    EXPECT_EQ(f.desc.m_primitiveCount, 36u);
    // Derived from the primitive count of 36, at three indices to a triangle.
    EXPECT_EQ(f.desc.m_triangleCount, 12u);
    EXPECT_EQ(f.desc.m_extraElementCount, 2u);
    // Positions are role 0, so the address is the base itself.
    EXPECT_EQ(f.desc.m_buffers[ObjectGeometryDesc::kPositionSlot], FakeBuffer(0x10));
    EXPECT_EQ(f.desc.m_buffers[ObjectGeometryDesc::kIndexSlot], FakeBuffer(0x10 + 99));
    // The slots after the index buffer take the roles from the second on,
    // as many as there are slots.
    for (int32_t slot = ObjectGeometryDesc::kFirstRoleSlot; slot < ObjectGeometryDesc::kBufferSlotCount; ++slot)
        EXPECT_EQ(f.desc.m_buffers[slot], FakeBuffer(0x10 + static_cast<uintptr_t>(slot - 1)));
    EXPECT_EQ(f.desc.m_bounds.max, Core::Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(f.desc.m_materialFactors[2], 0.25f);
    // The caller's colour texture must not leak into the description of a shape that brings its
    // own material.
    EXPECT_NE(f.desc.m_materialTexture, FakeTexture(7));
    EXPECT_FLOAT_EQ(f.ctx.m_surface.m_colour.z, 0.75f);
}

TEST(ObjectNodeInputTest, TheDeformContextIsRestoredByteForByte)
{
    ObjectFixture f;
    // Fills every role, so a buffer that a resolve replaces and does not put back changes the
    // comparison.
    for (int32_t role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        f.ctx.m_objectDeformContext.BufferAt(role) = FakeBuffer(0x500 + static_cast<uintptr_t>(role));
    ObjectDeformContext& kept = f.ctx.m_objectDeformContext;
    // These differ from zero, so clearing the context in place of restoring it would be noticed.
    kept.m_subdivisionLevel = 2;
    kept.m_gpuDeformed = 1;
    kept.m_lineThickness = 0.5f;
    kept.m_lineWeights[3] = 1.5f;
    kept.m_hasVertexUvs = 1;
    ObjectDeformContext before;
    // Taken before any resolve; each later call is compared with this one copy, so a change left
    // by an early call also fails the later ones.
    before.CopyFrom(f.ctx.m_objectDeformContext);

    // Object nodes, which need a device for their layer's buffers, are
    // checked the same way with a loaded object (ObjectNodeInputGLTest).
    Live<TextNode> text;
    FillGeometry(text.m_geometry, 0x60);
    Live<KinectMeshNode> kinect;
    FillGeometry(kinect.m_geometry, 0x70);
    Live<ParticleGPUMeshWrapRenderNode> wrap;
    for (Core::BaseNode* node : std::initializer_list<Core::BaseNode*>{&text, &kinect, &wrap})
        f.input.AddNode(node);
    // Links 0 and 1 have geometry and link 2, the mesh wrap node, has none, so the context is also
    // checked after a resolve that fails.
    for (int32_t i = 0; i < 3; ++i)
    {
        // Both settings are tried, since the context has to come back unchanged whether or not
        // deformation is asked for.
        for (bool deform : {false, true})
        {
            SCOPED_TRACE(i);
            // Only the Kinect mesh keeps a face list; one left in the
            // description by an earlier source is not carried over.
            f.desc.m_faceBuffer = FakeBuffer(0x900);
            EXPECT_EQ(f.input.ResolveGeometry(f.desc, f.ctx, deform, i), i < 2);
            if (i == 0)
            {
                EXPECT_EQ(f.desc.m_faceBuffer, nullptr);
            }
            // Compares the raw bytes, padding included, so the context has to be restored as a
            // whole and not field by field.
            EXPECT_EQ(std::memcmp(&before, &f.ctx.m_objectDeformContext, sizeof(before)), 0);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
