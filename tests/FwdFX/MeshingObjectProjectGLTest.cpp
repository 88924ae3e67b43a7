/*
 * Takes a meshing object from project text to distances computed by a shader. ObjectMeshingLayer
 * writes a layer with a cube, a meshing object and a null; the fixture reads it, plays one frame
 * and returns the meshing object's wrapper. A test then calls Prepare to build the distance
 * volume, CompileGraphOf to compile and bind the generated code with a probe, and DistanceAt to
 * read one distance at a time. The order matters, because binding takes the node as the latest
 * Prepare left it. The tests use this to check the volume's placement, when it is generated again
 * and when the node is bound disabled.
 */
#include "FwdFX/Meshing/FwdMeshingObjectNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingObjectNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/ObjectImportProperties.h"
#include "TestPaths.h"
#include "TestSupport/ProjectGLTest.h"

// A project's "3D Object" meshing node reading the cube object of the
// fixtures (half size 0.6) through its "Object Node" link, on the software
// rasteriser: the volume it generates, the box it places, and the distances
// the generated code then takes from it at chosen points.

namespace Halvenmark::FwdFX {
namespace {

// Cells along each side of the volume. The project text stores it for all three sides, and the
// distance checks on project nodes derive their tolerance from it.
constexpr uint32_t kObjectVolumeCells = 64;
// Joins two places that must agree: SetUp gives this id to the loaded cube, and the project text
// stores it in the cube node's "Object" property.
constexpr int32_t kCubeResourceId = 5;
// The cube's half size 0.6 x 1.05 + 0.1.
constexpr float kCubeBoxHalf = 0.73f;
// An empty graph's distance: what a skipped block leaves.
constexpr float kNothingThere = 1000000.0f;

// The template calls EvaluateDistanceFieldLinear without defining it, so it is complete only
// together with a node graph's generated code. A single thread writes the distance to x of one
// element. DistanceAt finds the two parameters by the semantics declared here, so a renamed
// semantic has to change in both places.
const char* const kObjectProbeTemplate = R"(// Distance at one point.
RWStructuredBuffer<float4> ObjectProbeOut : OBJECTPROBEOUT;
float4 ObjectProbePoint : OBJECTPROBEPOINT;
[numthreads(1, 1, 1)]
void CS()
{
    ObjectProbeOut[0] = float4(EvaluateDistanceFieldLinear(ObjectProbePoint.xyz), 0, 0, 0);
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// The layer and every node in it use this same segment, so no node's time range differs from its
// layer's.
std::string ObjectLayerTime()
{
    return "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
}

// The value is inserted as the text it is given, so despite the name the bounds tests also pass
// fractions such as "0.2" and "1.25".
std::string IntProperty(const char* name, const std::string& value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// A root holding the cube object and a meshing object of 64 cells a side
// linked to it, and a null; the meshing object's bounds follow the null
// when `boundsLinked`. `nullTransform` holds the null's transform
// properties.
std::string ObjectMeshingLayer(bool objectLinked, bool boundsLinked, const std::string& nullTransform = "")
{
    const std::string time = ObjectLayerTime();
    const std::string cells = std::to_string(kObjectVolumeCells);
    // The links name guids written further down: O-1 is the cube, N-1 the null. With both flags
    // off the element stays empty and the meshing object is read without inputs.
    std::string links;
    if (objectLinked)
        links += "<InputLink guid=\"O-1\" inputName=\"Object Node\"/>";
    if (boundsLinked)
        links += "<InputLink guid=\"N-1\" inputName=\"Bounds Override\"/>";
    // The text refers forward: the root's child links and the bounds link name effects that come
    // later in the layer. A null without transform properties gets no property manager and so
    // keeps its defaults.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"O-1\" subNodeId=\"\"/><ChildLink guid=\"S-1\" subNodeId=\"\"/>"
           "<ChildLink guid=\"N-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1\" name=\"Cube\" guid=\"O-1\" rect=\"0 30 130 52\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           IntProperty("Object", std::to_string(kCubeResourceId)) +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "<Effect classId=\"A6EBD926-61A7-4554-BD8E-C0AEA2451B96\" name=\"Cube Volume\" guid=\"S-1\" "
           "rect=\"0 60 130 82\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + IntProperty("SDF Width", cells) +
           IntProperty("SDF Height", cells) + IntProperty("SDF Depth", cells) +
           "</GRP></PropertyManager>\n"
           "<InputLinks>" +
           links +
           "</InputLinks>\n"
           "</Effect>\n"
           "<Effect classId=\"7EA4164D-A7A7-4724-9179-75CDB318A845\" name=\"Box\" guid=\"N-1\" rect=\"0 90 130 112\">\n" +
           time +
           (nullTransform.empty()
                ? std::string()
                : "<PropertyManager><GRP name=\"Transform\" expand=\"1\">\n" + nullTransform + "</GRP></PropertyManager>\n") +
           "</Effect>\n"
           "</Layer>\n";
}

// Counts its calls into the generator.
class CountingObjectNode : public Fwd::MeshingObjectNode
{
public:
    // The node is built directly, with no project segment to give it a time range, so it sets its
    // own end time.
    CountingObjectNode() { m_endTime = 100000; }
    int32_t m_generations = 0;

protected:
    bool GenerateField(Fwd::RenderContext& ctx, const Fwd::ObjectGeometryDesc& geometry, const Core::Matrix* bounds,
                       Fwd::ObjectDistanceField& field) override
    {
        // Counted before the real generator runs, so a generation that failed would be counted
        // too. The call is then passed on unchanged, and the node still gets a real volume.
        ++m_generations;
        return MeshingObjectNode::GenerateField(ctx, geometry, bounds, field);
    }
};

// Adds the cube resource, the probe template and the output buffer to the project fixture. The
// base class's SetUp runs first and its TearDown last, since the GPU objects made here depend on
// the device it provides.
class MeshingObjectProjectGLTest : public Testing::ProjectDrawingGLTest<8>
{
protected:
    void SetUp() override
    {
        ProjectDrawingGLTest::SetUp();
        // Without a device nothing below is created, and each test body makes the same check
        // before it touches these members.
        if (IsSkipped() || NoDevice())
            return;
        // The cube as a project's resource list has the plug-in's object
        // loader read it.
        auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
        const HalvenmarkResource::ObjectImportProperties options;
        // A fatal failure in SetUp keeps googletest from running the test body, so an unreadable
        // cube is reported here and not later as a missing volume.
        ASSERT_TRUE(resource->Load(HM_CUBE_OBJ_FIXTURE, options));
        resource->SetId(kCubeResourceId);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));
        m_template = Fwd::GeneratedProceduralShader::CreateTemplate("ObjectProbeTemplate", kObjectProbeTemplate);
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // One element of 16 bytes, the size of the probe's float4. DistanceAt expects exactly that
        // many bytes back.
        ASSERT_TRUE(m_out->Create(1, 16, false, true, nullptr));
    }
    void TearDown() override
    {
        // Released by hand because members are destroyed only with the fixture object, which is
        // after the base class's TearDown has run.
        m_generated.reset();
        m_template = nullptr;
        m_out = nullptr;
        ProjectDrawingGLTest::TearDown();
    }

    // Reads the layer and plays one frame of it, so every node has its
    // world matrix; the meshing object's wrapper, null when missing.
    FwdMeshingObjectNode* ReadObjectLayer(const std::string& text)
    {
        FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), text);
        // googletest's ASSERT macros need a function that returns void, so a failure is recorded
        // here and null is returned. Each caller asserts on the result.
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return nullptr;
        auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
        EXPECT_NE(root, nullptr);
        if (!root)
            return nullptr;
        // Borrowed from the root hierarchy, for the test that looks up the cube's object in the
        // scene.
        m_scene = &root->GetScene();
        RenderFrames(*m_scene, 1);
        // The first match is enough, as the layer text holds one meshing object.
        for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
            if (auto* wrapper = dynamic_cast<FwdMeshingObjectNode*>(layer->GetNode(i)))
                return wrapper;
        ADD_FAILURE() << "no meshing object";
        return nullptr;
    }

    // Calls the preparation directly and outside a frame, so a test decides when it runs and how
    // often. The generation counts rely on this.
    void Prepare(Fwd::MeshingObjectNode& node)
    {
        node.PrepareGPUData(m_ctx, Core::Matrix(), 0, 0, 0, 0, 1);
    }

    // The graph of the one node compiled with the probe and bound.
    Fwd::BaseShader* CompileGraphOf(Fwd::MeshingObjectNode& node)
    {
        Fwd::GeneratedProceduralShader::NodeList nodes;
        nodes.Add(&node);
        m_generated->Compile(m_template.Get(), nodes, false, true);
        Fwd::BaseShader* shader = m_generated->GetCompiledShader();
        EXPECT_NE(shader, nullptr);
        // A failed compilation is reported with the shader's own error text. The null return lets
        // the caller's assertion stop the test before anything is dispatched.
        if (!shader || !shader->GetEffect())
        {
            ADD_FAILURE() << (shader ? shader->GetLastError() : std::string("no shader"));
            return nullptr;
        }
        // Hands over the node's present state, including its volume and whether it is enabled.
        // After a later Prepare the shader needs another BindParams to see the change.
        m_generated->BindParams(m_ctx, nullptr, false);
        return shader;
    }

    // Dispatches the probe once for the given point and reads the result back. The output and the
    // point are set on every call, so one compiled shader can serve any number of points in any
    // order.
    float DistanceAt(Fwd::BaseShader& shader, float x, float y, float z)
    {
        D3D11::ShaderParam* out = shader.GetParamBySemantic("OBJECTPROBEOUT");
        D3D11::ShaderParam* probe = shader.GetParamBySemantic("OBJECTPROBEPOINT");
        // A missing parameter is recorded as a failure here; the 0 returned afterwards is no
        // measured distance.
        EXPECT_TRUE(out && probe);
        if (!out || !probe)
            return 0.0f;
        out->Set(m_out->m_unorderedAccessView.Get());
        probe->Set(Core::Vector4(x, y, z, 1.0f));
        shader.SetTechnique(shader.GetTechnique(0));
        shader.Dispatch(m_ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_out->m_buffer.Get());
        Core::Vector4 row;
        EXPECT_EQ(bytes.size(), sizeof(row));
        // The copy is limited to the smaller of the two sizes, so a short read fails the check
        // above without reading past its end.
        std::memcpy(&row, bytes.data(), std::min(bytes.size(), sizeof(row)));
        return row.x;
    }

    // Takes a point into the volume's coordinates, where the box runs from 0 to 1 along each axis.
    static Core::Vector3 ToVolume(const Core::Matrix& m, float x, float y, float z)
    {
        Core::Vector3 out;
        Core::Vector3TransformPoint(out, Core::Vector3(x, y, z), m);
        return out;
    }

    // Null until ReadObjectLayer has read a layer and found its root.
    Fwd::Scene* m_scene = nullptr;
    Fwd::RenderContext m_ctx;
    // Ends before the device: its effect holds the bound volume.
    std::unique_ptr<Fwd::GeneratedProceduralShader> m_generated = std::make_unique<Fwd::GeneratedProceduralShader>();
    Core::Ref<Fwd::BaseShader> m_template;
    Core::Ref<D3D11::StructuredBuffer> m_out;
};

TEST_F(MeshingObjectProjectGLTest, TheLinkedCubeBecomesItsDistanceVolumeInABoxAroundIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdMeshingObjectNode* wrapper = ReadObjectLayer(ObjectMeshingLayer(true, false));
    ASSERT_NE(wrapper, nullptr);
    Fwd::MeshingObjectNode& node = wrapper->GetNode();
    // Checks that the link was resolved before the volume is looked at, because an unlinked node
    // makes no volume either.
    ASSERT_EQ(node.m_objectInput.GetNumNodes(), 1);
    Prepare(node);
    ASSERT_TRUE(node.m_distanceVolume);
    EXPECT_EQ(node.m_distanceVolume->m_desc.width, kObjectVolumeCells);
    EXPECT_EQ(node.m_distanceVolume->m_desc.depth, kObjectVolumeCells);
    // With the properties this layer stores, only the distances get a volume.
    EXPECT_FALSE(node.m_colourVolume);
    EXPECT_FALSE(node.m_uvVolume);

    Core::Matrix toVolume;
    float half = 0.0f;
    ASSERT_TRUE(node.GetVolumeTransform(toVolume, half, Core::Matrix()));
    EXPECT_NEAR(half, kCubeBoxHalf, 1e-6f);
    // Two opposite corners fix the mapping: 0.73 on every axis must land on 1, and -0.73 on 0.
    for (const auto& corner : {ToVolume(toVolume, kCubeBoxHalf, kCubeBoxHalf, kCubeBoxHalf),
                               ToVolume(toVolume, -kCubeBoxHalf, -kCubeBoxHalf, -kCubeBoxHalf)})
    {
        // The corners are told apart by x alone; y and z then have to agree with it, so a single
        // mirrored axis fails.
        const float expected = corner.x > 0.5f ? 1.0f : 0.0f;
        EXPECT_NEAR(corner.x, expected, 1e-5f);
        EXPECT_NEAR(corner.y, expected, 1e-5f);
        EXPECT_NEAR(corner.z, expected, 1e-5f);
    }

    Fwd::BaseShader* shader = CompileGraphOf(node);
    ASSERT_NE(shader, nullptr);
    // The distances come from a grid, so they are held to within one cell: 1.46 / 64, about 0.023.
    const float voxel = 2.0f * kCubeBoxHalf / float(kObjectVolumeCells);
    // Each expected value is the gap to the nearest face of the cube, negative inside. The point
    // (0, 0.3, 0) is 0.3 from the face at y = 0.6, hence -0.3; (0.65, 0, 0) lies 0.05 outside; and
    // the last point is nearest to the face at x = -0.6, which gives -0.2.
    const struct
    {
        float x, y, z, distance;
    } points[] = {{0.0f, 0.0f, 0.0f, -0.6f}, {0.0f, 0.3f, 0.0f, -0.3f}, {0.65f, 0.0f, 0.0f, 0.05f},
                  {0.0f, 0.0f, -0.7f, 0.1f}, {-0.4f, 0.2f, 0.1f, -0.2f}};
    for (const auto& p : points)
    {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
        EXPECT_NEAR(DistanceAt(*shader, p.x, p.y, p.z), p.distance, voxel);
    }
}

TEST_F(MeshingObjectProjectGLTest, WithoutALinkNoGeneratorRunsAndAVolumeIsMadeOnlyWhenMissingOrAnimated)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdMeshingObjectNode* wrapper = ReadObjectLayer(ObjectMeshingLayer(false, false));
    ASSERT_NE(wrapper, nullptr);
    // The product's node read without its link holds nothing.
    Fwd::MeshingObjectNode& unlinked = wrapper->GetNode();
    EXPECT_EQ(unlinked.m_objectInput.GetNumNodes(), 0);
    Prepare(unlinked);
    EXPECT_FALSE(unlinked.m_distanceVolume);

    // The cube's scene object is borrowed for a meshing node built by hand, so that the link can
    // be added in the middle of the test.
    auto* object = FindInScene<Fwd::ObjectNode>(*m_scene);
    ASSERT_NE(object, nullptr);
    CountingObjectNode node;
    node.m_volumeWidth = node.m_volumeHeight = node.m_volumeDepth = 16;
    // Prepared twice: the volume is missing both times, and without a link that alone must not
    // start the generator.
    Prepare(node);
    Prepare(node);
    EXPECT_EQ(node.m_generations, 0);
    EXPECT_FALSE(node.m_distanceVolume);
    // Bound without a volume the block is skipped: enabled 0.
    Fwd::BaseShader* shader = CompileGraphOf(node);
    ASSERT_NE(shader, nullptr);
    // Compared exactly, since the value is passed through untouched and a float holds 1000000
    // without rounding.
    EXPECT_EQ(DistanceAt(*shader, 0.0f, 0.0f, 0.0f), kNothingThere);

    node.m_objectInput.AddNode(object);
    Prepare(node);
    ASSERT_TRUE(node.m_distanceVolume);
    EXPECT_EQ(node.m_generations, 1);
    // The volume now exists and nothing is animated, so the count stays at 1.
    Prepare(node);
    EXPECT_EQ(node.m_generations, 1);
    // The shader compiled while there was no volume is used again. Only the binding is renewed, so
    // being enabled is a parameter and not part of the generated code.
    m_generated->BindParams(m_ctx, nullptr, false);
    // With 16 cells a side the tolerance grows to 1.46 / 16, about 0.091.
    EXPECT_NEAR(DistanceAt(*shader, 0.0f, 0.0f, 0.0f), -0.6f, 2.0f * kCubeBoxHalf / 16.0f);
    // An animated volume is generated at every preparation, so two more calls take the count from
    // 1 to 3.
    node.m_animateVolume = 1;
    Prepare(node);
    Prepare(node);
    EXPECT_EQ(node.m_generations, 3);
    ASSERT_TRUE(node.m_distanceVolume);
    // The input refers to an object of the scene, so the link is dropped before the local node
    // goes out of scope.
    node.m_objectInput.ClearNodes();
}

TEST_F(MeshingObjectProjectGLTest, ANewVolumeSizeWaitsForAReset)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdMeshingObjectNode* wrapper = ReadObjectLayer(ObjectMeshingLayer(true, false));
    ASSERT_NE(wrapper, nullptr);
    Fwd::MeshingObjectNode& node = wrapper->GetNode();
    Prepare(node);
    ASSERT_TRUE(node.m_distanceVolume);
    // Kept only to compare addresses and never followed. The width check further down also catches
    // a new volume that happened to get the same address.
    D3D11::VolumeTexture* first = node.m_distanceVolume.Get();
    Testing::Load(*wrapper, "SDF Width", "32");
    // The requested width changes at once; it is the existing volume that stays at 64.
    EXPECT_EQ(node.m_volumeWidth, 32);
    Prepare(node);
    EXPECT_EQ(node.m_distanceVolume.Get(), first);
    EXPECT_EQ(node.m_distanceVolume->m_desc.width, kObjectVolumeCells);

    // A reset-state event gives the volume back; the next preparation
    // makes it at the new size.
    Testing::TestEvent reset(FXBase::Event::kResetState, 0.0);
    wrapper->HandleEvent(&reset);
    EXPECT_FALSE(node.m_distanceVolume);
    Prepare(node);
    ASSERT_TRUE(node.m_distanceVolume);
    EXPECT_EQ(node.m_distanceVolume->m_desc.width, 32u);
    // Only the width was edited, so the height is still 64: the sides are sized independently.
    EXPECT_EQ(node.m_distanceVolume->m_desc.height, kObjectVolumeCells);
}

TEST_F(MeshingObjectProjectGLTest, ABoundsNodePlacesTheBoxExactly)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The scale stretches only y and the shift moves only x, so a mix-up of axes or of scale and
    // position shows in the matrix.
    FwdMeshingObjectNode* wrapper = ReadObjectLayer(ObjectMeshingLayer(
        true, true, IntProperty("Position X", "0.2") + IntProperty("Scale Y", "1.25")));
    ASSERT_NE(wrapper, nullptr);
    Fwd::MeshingObjectNode& node = wrapper->GetNode();
    ASSERT_EQ(node.m_boundsOverrideInput.GetNumNodes(), 1);
    Prepare(node);
    ASSERT_TRUE(node.m_distanceVolume);
    // The box is the null's world matrix applied to the cube -1..1,
    // whatever the object's size.
    Core::Matrix expected;
    expected.SetScaling(1.0f, 1.25f, 1.0f);
    // The translation sits in the matrix's fourth row, so the x shift belongs in m[3][0].
    expected.m[3][0] = 0.2f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(node.m_volumeTransform.m[r][c], expected.m[r][c], 1e-6f) << r << "," << c;
    Core::Matrix toVolume;
    float half = 0.0f;
    ASSERT_TRUE(node.GetVolumeTransform(toVolume, half, Core::Matrix()));
    // The half size stays 1 although y is stretched: the 1.25 does not enter it.
    EXPECT_NEAR(half, 1.0f, 1e-6f);
    // Opposite corners of the placed box. In x they are 0.2 + 1 = 1.2 and 0.2 - 1 = -0.8, in y the
    // scale gives 1.25 and -1.25.
    const Core::Vector3 high = ToVolume(toVolume, 1.2f, 1.25f, 1.0f);
    const Core::Vector3 low = ToVolume(toVolume, -0.8f, -1.25f, -1.0f);
    EXPECT_NEAR(high.x, 1.0f, 1e-5f);
    EXPECT_NEAR(high.y, 1.0f, 1e-5f);
    EXPECT_NEAR(high.z, 1.0f, 1e-5f);
    EXPECT_NEAR(low.x, 0.0f, 1e-5f);
    EXPECT_NEAR(low.y, 0.0f, 1e-5f);
    EXPECT_NEAR(low.z, 0.0f, 1e-5f);
    Fwd::BaseShader* shader = CompileGraphOf(node);
    ASSERT_NE(shader, nullptr);
    // The longest side sets the tolerance: y spans 2.5, so a cell there is 2.5 / 64, about 0.039.
    const float voxel = 2.5f / float(kObjectVolumeCells);
    // Distances are measured in the volume's cube and scaled by its first
    // row (1 here): across the axis the box stretches by 1.25 they shrink by
    // as much, so from the centre the y faces at 0.6 / 1.25 are the nearest.
    EXPECT_NEAR(DistanceAt(*shader, 0.0f, 0.0f, 0.0f), -0.6f / 1.25f, voxel);
    // Along x nothing is stretched, so 0.9 - 0.6 stays 0.3. Along y the gap 0.8 - 0.6 = 0.2
    // shrinks to 0.16, just as the centre's 0.6 became 0.48.
    EXPECT_NEAR(DistanceAt(*shader, 0.9f, 0.0f, 0.0f), 0.3f, voxel);
    EXPECT_NEAR(DistanceAt(*shader, 0.0f, -0.8f, 0.0f), 0.2f / 1.25f, voxel);
}

TEST_F(MeshingObjectProjectGLTest, ASingularBoundsNodeBindsTheNodeDisabled)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdMeshingObjectNode* wrapper =
        ReadObjectLayer(ObjectMeshingLayer(true, true, IntProperty("Scale X", "0")));
    ASSERT_NE(wrapper, nullptr);
    Fwd::MeshingObjectNode& node = wrapper->GetNode();
    Prepare(node);
    EXPECT_EQ(node.m_volumeTransform.m[0][0], 0.0f);
    Core::Matrix toVolume;
    float half = 0.0f;
    // The flat matrix is stored as it came from the null. It is this call that refuses it, by
    // returning false.
    EXPECT_FALSE(node.GetVolumeTransform(toVolume, half, Core::Matrix()));
    // Nothing maps into a flat box: the block is skipped.
    Fwd::BaseShader* shader = CompileGraphOf(node);
    ASSERT_NE(shader, nullptr);
    // The same distance as for a node without a volume: the generated code still compiles and
    // runs, but the node adds nothing to the result.
    EXPECT_EQ(DistanceAt(*shader, 0.0f, 0.0f, 0.0f), kNothingThere);
}

} // namespace
} // namespace Halvenmark::FwdFX
