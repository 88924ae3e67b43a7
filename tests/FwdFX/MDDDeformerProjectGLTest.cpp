#include "FwdFX/Deformers/FwdMDDDeformerNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Comms/CommsConnection.h"
#include "FXBase/Comms/CommsWire.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/MDDFixtures.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "FwdFX/Resources/FwdMDDResource.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "TestPaths.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/TempFolder.h"

// Point caches played as a project plays them, on the software rasteriser:
// the project's resource list loads the object and the cache through their
// importers, the object node's "MDD Deformer" child plays the cache, and a
// probe deformer after it reads the deformed vertices back.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

constexpr int32_t kObjectId = 1;
constexpr int32_t kCacheId = 2;
constexpr float kTolerance = 1e-4f;

// Runs after the point deformers with the positions they left.
class PositionProbe : public Fwd::BaseObjectDeformerNode
{
public:
    PositionProbe() { m_endTime = 100000; }
    Fwd::DeformBufferSet DeformObject(Fwd::RenderContext& /*ctx*/, const Fwd::DeformBufferSet& buffers) override
    {
        if (m_read && buffers.m_positions)
            m_read(*buffers.m_positions);
        return buffers;
    }
    std::function<void(D3D11::StructuredBuffer&)> m_read;
};

std::string ResourceElement(int32_t id, const char* importer, const std::string& filename)
{
    return "<Resource id=\"" + std::to_string(id) + "\" classId=\"" + importer +
           "\"><PropertyManager><GRP name=\"\" expand=\"1\"><PRP name=\"Filename\" propertyType=\"4\" "
           "numChannels=\"1\" value=\"" +
           filename + "\" locked=\"0\" groupVisible=\"0\"></PRP></GRP></PropertyManager></Resource>\n";
}

// A project of one layer: the object resource and the cache resource, a
// root holding an object node of the object, and an MDD Deformer child of
// the object node playing the cache.
std::string DeformedObjectProject(const std::string& objectPath, const std::string& cachePath)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Halvenmark version=\"1\">\n<ResourceManager numResources=\"2\">\n" +
           ResourceElement(kObjectId, "00AE5BFB-9B31-4550-97E5-8A257EAB9B74", objectPath) +
           ResourceElement(kCacheId, "20CD7E80-6F70-465e-9F2F-1124AE9004CA", cachePath) +
           "</ResourceManager>\n<Scene name=\"S\" progress=\"0\" id=\"1\">\n"
           "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" +
           time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"O-1\" subNodeId=\"\"/></CLS>\n</Effect>\n"
           "<Effect classId=\"CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1\" name=\"Shape\" guid=\"O-1\" "
           "rect=\"0 30 130 52\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\"><PRP name=\"Object\" propertyType=\"2\" "
           "numChannels=\"1\" value=\"" +
           std::to_string(kObjectId) +
           "\" locked=\"0\" groupVisible=\"0\"></PRP></GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"M-1\" subNodeId=\"\"/></CLS>\n</Effect>\n"
           "<Effect classId=\"CBC8A39B-EE2D-4a60-91E9-F2B28A751DD9\" name=\"Cache\" guid=\"M-1\" "
           "rect=\"0 60 130 82\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\"><PRP name=\"MDD File\" propertyType=\"2\" "
           "numChannels=\"1\" value=\"" +
           std::to_string(kCacheId) +
           "\" locked=\"0\" groupVisible=\"0\"></PRP></GRP></PropertyManager>\n</Effect>\n"
           "</Layer>\n</Scene>\n</Halvenmark>\n";
}

// The rest positions of the object's first layer, in point order.
std::vector<float> RestPositions(const FwdObjectResource& resource)
{
    std::vector<float> rest;
    const HalvenmarkResource::Object* object = resource.GetObject();
    const HalvenmarkResource::ObjectLayer* layer = object && object->GetNumLayers() > 0 ? object->GetLayer(0) : nullptr;
    if (!layer)
        return rest;
    const auto* vertices = layer->GetRetainedVertices();
    for (int32_t i = 0; i < layer->GetNumRetainedVertices(); ++i)
        rest.insert(rest.end(), {vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]});
    return rest;
}

// Every point moved by the function.
template <typename Move>
std::vector<float> Moved(const std::vector<float>& points, Move move)
{
    std::vector<float> out(points.size());
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        move(&points[i], &out[i]);
    return out;
}

// The square's rest positions and a two-frame cache (0 s and 2 s) that
// moves it by (1, -0.5, 0.25).
struct ShiftedSquare
{
    std::string objectPath;
    std::string cachePath;
    std::vector<float> rest;
};

// The points moved by amount times (1, -0.5, 0.25).
std::vector<float> Shifted(const std::vector<float>& points, float amount)
{
    return Moved(points, [amount](const float* p, float* out) {
        out[0] = p[0] + amount;
        out[1] = p[1] - 0.5f * amount;
        out[2] = p[2] + 0.25f * amount;
    });
}

class MDDDeformerProjectGLTest : public Testing::ProjectDrawingGLTest<8>
{
protected:
    void SetUp() override
    {
        ProjectDrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_TRUE(m_folder.IsValid());
    }
    void TearDown() override
    {
        if (m_objectNode)
            m_objectNode->RemoveChild(&m_probe);
        ProjectDrawingGLTest::TearDown();
    }

    bool Skipped() { return IsSkipped() || NoDevice(); }

    // The object read by the plug-in's object loader, for its point order.
    Core::Ref<FwdObjectResource> LoadObject(const std::string& path)
    {
        auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
        EXPECT_TRUE(resource->Load(path, HalvenmarkResource::ObjectImportProperties()));
        return resource;
    }

    // Reads the project; the engine scene of its layer, null when it failed.
    Fwd::Scene* LoadProject(const std::string& objectPath, const std::string& cachePath)
    {
        FXBase::LoadContext context;
        const std::string project = DeformedObjectProject(objectPath, cachePath);
        EXPECT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), project.c_str(),
                                                            FXBase::DocumentLoader::kLoadFull, &context));
        EXPECT_EQ(m_document->GetResourceManager()->GetNumResources(), 2);
        if (m_document->GetNumScenes() == 0)
            return nullptr;
        FXBase::Scene* scene = m_document->GetScene(m_document->GetNumScenes() - 1);
        auto* root = scene->GetNumLayers() > 0 ? dynamic_cast<FwdNodeHierarchy*>(scene->GetLayer(0)->FindRootNode())
                                               : nullptr;
        EXPECT_NE(root, nullptr);
        if (!root)
            return nullptr;
        Fwd::Scene& engineScene = root->GetScene();
        m_objectNode = FindInScene<Fwd::ObjectNode>(engineScene);
        EXPECT_NE(m_objectNode, nullptr);
        if (!m_objectNode)
            return nullptr;
        // The deformer's engine node is the object node's child.
        EXPECT_GE(m_objectNode->GetNumChildren(), 1);
        m_cacheNode = m_objectNode->GetNumChildren() > 0 ? dynamic_cast<Fwd::MDDNode*>(m_objectNode->GetChild(0))
                                                          : nullptr;
        EXPECT_NE(m_cacheNode, nullptr);
        m_objectNode->AddChild(&m_probe);
        engineScene.RebuildTransformPaths();
        return &engineScene;
    }

    // Plays frames from time 1 s, thirty a second; the positions the
    // object's point deformers left in the last, one per point.
    std::vector<Float4> Play(Fwd::Scene& engineScene, int frames = 1)
    {
        std::vector<Float4> positions;
        m_probe.m_read = [&](D3D11::StructuredBuffer& buffer) {
            positions = Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffer.m_buffer.Get());
        };
        RenderFrames(engineScene, frames);
        m_probe.m_read = nullptr;
        return positions;
    }

    std::vector<Float4> PlayFrames(const std::string& objectPath, const std::string& cachePath, int frames = 1)
    {
        Fwd::Scene* engineScene = LoadProject(objectPath, cachePath);
        return engineScene ? Play(*engineScene, frames) : std::vector<Float4>();
    }

    ShiftedSquare WriteShiftedSquare()
    {
        ShiftedSquare square;
        square.objectPath = m_folder.Write("square.obj", Testing::SquareObj());
        square.rest = RestPositions(*LoadObject(square.objectPath));
        square.cachePath = m_folder.Write(
            "square.mdd", Testing::MDDBytes({{0.0f, Shifted(square.rest, 0.0f)}, {2.0f, Shifted(square.rest, 1.0f)}}));
        return square;
    }

    static void ExpectPositions(const std::vector<Float4>& got, const std::vector<float>& expected)
    {
        ASSERT_EQ(got.size() * 3, expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(got[i].x, expected[i * 3 + 0], kTolerance);
            EXPECT_NEAR(got[i].y, expected[i * 3 + 1], kTolerance);
            EXPECT_NEAR(got[i].z, expected[i * 3 + 2], kTolerance);
        }
    }

    TestSupport::TempFolder m_folder;
    // Owned here, a child of the read object node while a frame plays.
    PositionProbe m_probe;
    Fwd::ObjectNode* m_objectNode = nullptr;
    Fwd::MDDNode* m_cacheNode = nullptr;
};

// Frames at 0 s and 2 s: at 1 s the square sits halfway between them.
TEST_F(MDDDeformerProjectGLTest, AFourPointLayerTakesTheBlendOfItsTwoCacheFrames)
{
    if (Skipped())
        GTEST_SKIP();
    const ShiftedSquare square = WriteShiftedSquare();
    ASSERT_EQ(square.rest.size(), 12u);
    ExpectPositions(PlayFrames(square.objectPath, square.cachePath), Shifted(square.rest, 0.5f));
}

// The cache resource deleted as the document deletes one, while the project
// plays: the resource property is cleared and its owner told before the
// resource goes, so the engine node drops the handles and the next frame
// leaves the square at rest instead of reading a freed cache entry.
TEST_F(MDDDeformerProjectGLTest, ADeletedCacheResourceLeavesTheObjectUndeformed)
{
    if (Skipped())
        GTEST_SKIP();
    const ShiftedSquare square = WriteShiftedSquare();
    // Held across the project, so that its cache can be counted.
    Core::Ref<Fwd::ObjectLoaderHandler> loader(Fwd::ObjectLoaderHandler::AcquireInstance(), Core::AdoptRef);
    Fwd::Scene* engineScene = LoadProject(square.objectPath, square.cachePath);
    ASSERT_NE(engineScene, nullptr);
    ASSERT_NE(m_cacheNode, nullptr);
    ExpectPositions(Play(*engineScene), Shifted(square.rest, 0.5f));
    ASSERT_NE(m_cacheNode->GetMDDHandle(), nullptr);
    EXPECT_EQ(loader->GetNumLoadedMDDs(), 1);

    FXBase::CommsConnection connection(nullptr, 3776, true, "Show");
    FXBase::CommsWriter removal;
    removal.WriteInt(kCacheId);
    ASSERT_TRUE(connection.Dispatch(FXBase::kCommsResourceRemoved, removal.GetData(), removal.GetSize()));
    EXPECT_EQ(m_document->GetResourceManager()->GetNumResources(), 1);
    // The shared cache entry is freed with the last handle the resource held.
    EXPECT_EQ(loader->GetNumLoadedMDDs(), 0);
    EXPECT_EQ(m_cacheNode->GetMDDHandle(), nullptr);
    EXPECT_EQ(m_cacheNode->GetChunkAnimationHandle(), nullptr);
    ExpectPositions(Play(*engineScene), square.rest);
}

// The cube's chunked form, written by the cache resource's Apply from a
// cache that turns the cube a quarter about z and moves it: every face is a
// chunk, and each follows the same rigid motion.
TEST_F(MDDDeformerProjectGLTest, AChunkAnimationMovesTheCubeRigidly)
{
    if (Skipped())
        GTEST_SKIP();
    Core::Ref<FwdObjectResource> cube = LoadObject(HM_CUBE_OBJ_FIXTURE);
    const std::vector<float> rest = RestPositions(*cube);
    ASSERT_FALSE(rest.empty());
    const auto turned = [](const float* p, float* out) {
        out[0] = -p[1] + 0.5f;
        out[1] = p[0] + 0.25f;
        out[2] = p[2] - 0.125f;
    };
    const std::string cachePath =
        m_folder.Write("cube.mdd", Testing::MDDBytes({{0.0f, rest}, {1.0f, Moved(rest, turned)}}));
    {
        auto writer = Core::MakeRefAdopted(new FwdMDDResource(nullptr));
        ASSERT_TRUE(writer->Load(cachePath));
        ASSERT_TRUE(writer->Apply(cube.Get()));
    }
    // The very first frame played, at 1 s, shows the last cache frame: the
    // chunked form evaluates its playback time at the frame's own time, not
    // the value the scene leaves from the frame before (time 0, the rest
    // pose, on a first frame).
    const std::vector<Float4> positions = PlayFrames(HM_CUBE_OBJ_FIXTURE, cachePath + "chk");
    ExpectPositions(positions, Moved(rest, turned));
}

// Dropping frames renews the shared cache's GPU copy, which the deformer
// nodes bind.
TEST_F(MDDDeformerProjectGLTest, OptimiseMDDRenewsTheGPUCopyOfTheSharedCache)
{
    if (Skipped())
        GTEST_SKIP();
    std::vector<Testing::MDDFrame> frames;
    for (int32_t f = 0; f < 3; ++f)
        frames.push_back({0.04f * float(f), Moved(Testing::SquareCorners(), [f](const float* p, float* out) {
                              out[0] = p[0] + 0.5f * float(f);
                              out[1] = p[1];
                              out[2] = p[2];
                          })});
    const std::string cachePath = m_folder.Write("line.mdd", Testing::MDDBytes(frames));
    auto resource = Core::MakeRefAdopted(new FwdMDDResource(nullptr));
    ASSERT_TRUE(resource->Load(cachePath));
    auto* cache = dynamic_cast<Fwd::MDDFile*>(resource->GetMDD());
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->GetPointBuffer(), nullptr);
    EXPECT_EQ(cache->GetPointBuffer()->m_elementCount, 12u);

    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(m_folder / "line.mddopt");
    resource->RunAction(FwdMDDResource::kOptimiseAction, &dialog);
    ASSERT_EQ(cache->m_numFrames, 2);
    ASSERT_NE(cache->GetPointBuffer(), nullptr);
    EXPECT_EQ(cache->GetPointBuffer()->m_elementCount, 8u);
    const std::vector<float> read =
        Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, cache->GetPointBuffer()->m_buffer.Get());
    ASSERT_EQ(read.size(), 24u);
    // The second frame on the GPU is the last one of the file.
    EXPECT_FLOAT_EQ(read[12], frames[2].points[0]);
    EXPECT_FLOAT_EQ(read[23], frames[2].points[11]);
}

} // namespace
} // namespace Halvenmark::FwdFX
