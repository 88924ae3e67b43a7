#include "Fwd/Gameplay/GameplayLightingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "TestSupport/CorpusReplay.h"
#include "fuzz/ProbeDataFuzzTarget.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Gameplay/Interface/GameplayRendererNode.h"
#include "Fwd/Gameplay/Interface/LevelScene.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"

// The gameplay light baker's level set-up: which object nodes make the
// level and its bounds, the scan grid, the probes and their saved block,
// when it bakes, what its status reads, and how a restart treats the
// lightmap; on the software rasteriser the lightmap clear and the LogLuv
// encoding and decoding passes.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// A gameplay renderer that keeps its texts.
class RecordingRenderer : public Gameplay::GameplayRendererNode
{
public:
    struct Text
    {
        float x, y, size;
        std::string text;
    };
    void DrawBox(const Core::Colour&, bool, const Core::Matrix&) override {}
    void DrawSphere(const Core::Colour&, bool, const Core::Matrix&) override {}
    void DrawCylinder(const Core::Colour&, bool, const Core::Matrix&) override {}
    void DrawLines(const float*, uint32_t, const Core::Colour&, const Core::Matrix&) override {}
    void DrawScreenText(float x, float y, float size, const Core::Colour&, const char* text) override
    {
        m_texts.push_back({x, y, size, text});
    }
    void AddTextLine(const char*) override {}
    HalvenmarkResource::BaseObjectLoaderHandler* GetObjectLoaderHandler() override { return nullptr; }
    std::vector<Text> m_texts;
};

// A node of a kind whose subtree the level search skips.
class UnsearchedNode : public Scenegraph::BaseNode
{
public:
    explicit UnsearchedNode(uint32_t prime) : m_prime(prime) {}
    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::m_nodeTypeId * m_prime; }
    uint32_t m_prime;
};

// A level object: a one-layer object whose layer spans the given local box,
// placed by a translation.
struct LevelObject
{
    LevelObject(const Core::Vector3& low, const Core::Vector3& high, const Core::Vector3& at = Core::Vector3())
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object);
        auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>(object.Get());
        layer->m_layerNumber = 0;
        layer->m_boundsMin = low;
        layer->m_boundsMax = high;
        object->AddLayer(std::move(layer));
        slot = object.Get();
        node.m_object = &slot;
        node.m_layerIndex = 1;
        node.m_worldMatrix.SetTranslation(at.x, at.y, at.z);
        node.SetActiveFlag(true);
    }
    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    HalvenmarkResource::ObjectNode node;
};

void ExpectVector(const Core::Vector3& got, const Core::Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(GameplayLightingNodeTest, TheLevelIsTheEntriesThenTheVisibleActiveObjectsOfTheSearchedChildren)
{
    Gameplay::LevelSceneRoot root;
    LevelObject entry({0, 0, 0}, {1, 1, 1});
    LevelObject child({0, 0, 0}, {1, 1, 1});
    LevelObject hidden({0, 0, 0}, {1, 1, 1});
    LevelObject inactive({0, 0, 0}, {1, 1, 1});
    LevelObject grandchild({0, 0, 0}, {1, 1, 1});
    LevelObject underSeven({0, 0, 0}, {1, 1, 1});
    LevelObject underThreeFiftyNine({0, 0, 0}, {1, 1, 1});
    hidden.node.m_visible.m_currentValue = 0.001f;
    inactive.node.SetActiveFlag(false);
    UnsearchedNode seven(7), threeFiftyNine(359);
    Scenegraph::BaseNode group;
    root.m_entries.Add({&entry.node});
    root.m_entries.Add({nullptr});
    Scenegraph::BaseNode* const children[] = {&child.node, &hidden.node, &inactive.node,
                                              &group,      &seven,       &threeFiftyNine};
    for (Scenegraph::BaseNode* node : children)
        root.AddChild(node);
    group.AddChild(&grandchild.node);
    seven.AddChild(&underSeven.node);
    threeFiftyNine.AddChild(&underThreeFiftyNine.node);

    GameplayLightingNode baker;
    baker.CollectLevelObjects(&root);
    ASSERT_EQ(baker.m_levelObjects.GetCount(), 3);
    EXPECT_EQ(baker.m_levelObjects[0], &entry.node);
    EXPECT_EQ(baker.m_levelObjects[1], &child.node);
    EXPECT_EQ(baker.m_levelObjects[2], &grandchild.node);
    root.ClearChildren();
    group.ClearChildren();
    seven.ClearChildren();
    threeFiftyNine.ClearChildren();
}

// The bounds are those of the layers' boxes in world space; the bake cube
// is centred on them with half size the largest half extent plus 0.2. The
// octree box has a fifth more and five units of room.
TEST(GameplayLightingNodeTest, BakeBoundsAreTheCentrePlusTheLargestHalfExtent)
{
    Gameplay::LevelSceneRoot root;
    LevelObject floor({-4, 0, -1}, {4, 0.5f, 1});
    LevelObject box({0, 0, 0}, {1, 2, 1}, {2, 0, 0});
    root.m_entries.Add({&floor.node});
    root.m_entries.Add({&box.node});
    GameplayLightingNode baker;
    baker.CollectLevelObjects(&root);
    ExpectVector(baker.m_levelBoundsMin, {-4, 0, -1});
    ExpectVector(baker.m_levelBoundsMax, {4, 2, 1});
    ExpectVector(baker.m_bakeBoundsMin, {-4.2f, 1 - 4.2f, -4.2f});
    ExpectVector(baker.m_bakeBoundsMax, {4.2f, 1 + 4.2f, 4.2f});
    ExpectVector(baker.OctreeHalfSize(), {4.2f * 1.2f + 5, 4.2f * 1.2f + 5, 4.2f * 1.2f + 5});
    // An object node without an object takes part in the list but not in
    // the bounds.
    LevelObject empty({-100, -100, -100}, {100, 100, 100});
    empty.slot = nullptr;
    root.m_entries.Add({&empty.node});
    baker.CollectLevelObjects(&root);
    EXPECT_EQ(baker.m_levelObjects.GetCount(), 3);
    ExpectVector(baker.m_levelBoundsMax, {4, 2, 1});
}

TEST(GameplayLightingNodeTest, TheScanGridFollowsTheLevelShape)
{
    const struct
    {
        float width, depth;
        uint32_t columns, rows;
    } cases[] = {{4, 2, 16, 4}, {3, 2, 8, 8}, {2, 4, 4, 16}, {2, 2, 8, 8}, {16, 1, 16, 4}, {1, 1.95f, 4, 16}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.depth);
        Gameplay::LevelSceneRoot root;
        LevelObject level({0, 0, 0}, {c.width, 1, c.depth});
        root.m_entries.Add({&level.node});
        GameplayLightingNode baker;
        baker.SetLevelScene(&root);
        EXPECT_EQ(baker.m_scanColumns, c.columns);
        EXPECT_EQ(baker.m_scanRows, c.rows);
    }
}

TEST(GameplayLightingNodeTest, IsBakingNeedsAllFourConditions)
{
    Gameplay::LevelSceneRoot root, empty, flat;
    LevelObject level({0, 0, 0}, {2, 1, 2});
    LevelObject line({0, 0, 0}, {0, 1, 2});
    root.m_entries.Add({&level.node});
    flat.m_entries.Add({&line.node});
    const struct
    {
        Gameplay::LevelSceneRoot* scene;
        bool setLevel, active, baking;
    } cases[] = {{&root, true, true, true},   {&root, true, false, false}, {&root, false, true, false},
                 {&empty, true, true, false}, {&flat, true, true, false}};
    for (const auto& c : cases)
    {
        GameplayLightingNode baker;
        if (c.setLevel)
            baker.SetLevelScene(c.scene);
        else
            baker.CollectLevelObjects(c.scene);
        baker.m_bakeActive = c.active;
        EXPECT_EQ(baker.IsBaking(), c.baking) << c.setLevel << c.active;
    }
}

TEST(GameplayLightingNodeTest, TheStatusTextFollowsTheBakeStage)
{
    Gameplay::LevelSceneRoot root;
    LevelObject level({0, 0, 0}, {2, 1, 2});
    RecordingRenderer renderer;
    root.m_entries.Add({&level.node});
    root.AddChild(&renderer);
    GameplayLightingNode baker;
    baker.SetLevelScene(&root);
    ASSERT_EQ(baker.FindGameplayRenderer(), &renderer);
    const struct
    {
        bool active;
        uint32_t scanPass, iteration;
        const char* title;
        const char* progress;
    } cases[] = {{true, 3, 0, "Baking..", "Scanning visible triangles: pass 3 / 64"},
                 {false, 63, 0, "Bake Paused", "Scanning visible triangles: pass 63 / 64"},
                 {true, 65, 7, "Baking..", "Baking refinement iteration: 7"}};
    RenderContext ctx;
    RenderManager manager;
    for (const auto& c : cases)
    {
        renderer.m_texts.clear();
        baker.m_bakeActive = c.active;
        baker.m_scanPass = c.scanPass;
        baker.m_refinementIteration = c.iteration;
        baker.SubmitRenderJobs(ctx, &manager);
        ASSERT_EQ(renderer.m_texts.size(), 2u);
        EXPECT_EQ(renderer.m_texts[0].text, c.title);
        EXPECT_EQ(renderer.m_texts[1].text, c.progress);
        EXPECT_FLOAT_EQ(renderer.m_texts[0].x, -0.9f);
        EXPECT_FLOAT_EQ(renderer.m_texts[0].y, 0.5f);
        EXPECT_FLOAT_EQ(renderer.m_texts[0].size, 2.0f);
        EXPECT_FLOAT_EQ(renderer.m_texts[1].y, 0.4f);
        EXPECT_FLOAT_EQ(renderer.m_texts[1].size, 1.0f);
    }
    // Without a level nothing is shown.
    GameplayLightingNode idle;
    renderer.m_texts.clear();
    idle.SubmitRenderJobs(ctx, &manager);
    EXPECT_TRUE(renderer.m_texts.empty());
    root.ClearChildren();
}

// Markers become probes half a unit above their world position, nested
// ones too, with zero coefficients.
TEST(GameplayLightingNodeTest, ProbesSitHalfAUnitAboveTheirMarkers)
{
    Gameplay::LevelSceneRoot root;
    Gameplay::ProbeMarkerNode ground, above;
    Scenegraph::Node group;
    ground.m_transform[Scenegraph::Node::PositionX].m_currentValue = 1.0f;
    ground.m_transform[Scenegraph::Node::PositionX + 2].m_currentValue = 2.0f;
    above.m_transform[Scenegraph::Node::PositionX + 1].m_currentValue = 3.0f;
    root.AddChild(&ground);
    root.AddChild(&group);
    group.AddChild(&above);
    GameplayLightingNode baker;
    baker.CollectProbes(&root, nullptr);
    ASSERT_EQ(baker.m_probes.GetCount(), 2);
    EXPECT_EQ(baker.m_probes[0].m_node, &ground);
    ExpectVector(baker.m_probes[0].m_position, {1, 0.5f, 2});
    ExpectVector(baker.m_probes[1].m_position, {0, 3.5f, 0});
    EXPECT_EQ(baker.m_probes[1].m_coefficients[4].x, 0.0f);
    root.ClearChildren();
    group.ClearChildren();
}

// Two probes make 16 + 2 x 156 bytes with zero reserved bytes and read back
// as written; a block with another tag, too short for its count or for its
// header is refused and the probes stay.
TEST(GameplayLightingNodeTest, ProbeDataRoundTripsAndDamagedBlocksAreRefused)
{
    GameplayLightingNode baker;
    for (int p = 0; p < 2; ++p)
    {
        Gameplay::LightProbe probe;
        probe.m_position = Core::Vector3(float(p), 2.0f, 3.0f);
        for (uint32_t i = 0; i < Gameplay::LightProbe::kCoefficients; ++i)
            probe.m_coefficients[i] = Core::Vector4(float(i), float(p), 0.5f, 1.0f);
        baker.m_probes.Add(probe);
    }
    const std::vector<uint8_t> block = baker.WriteProbeData();
    ASSERT_EQ(block.size(), 328u);
    int32_t tag = 0;
    uint32_t count = 0;
    std::memcpy(&tag, block.data(), 4);
    std::memcpy(&count, block.data() + 4, 4);
    EXPECT_EQ(tag, 1000);
    EXPECT_EQ(count, 2u);
    for (size_t i = 8; i < 16; ++i)
        EXPECT_EQ(block[i], 0) << i;
    float x = 0.0f;
    std::memcpy(&x, block.data() + 16 + 156 + 12 + 16 * 8, 4);
    EXPECT_EQ(x, 8.0f);

    GameplayLightingNode reader;
    ASSERT_TRUE(reader.ReadProbeData(block.data(), block.size()));
    ASSERT_EQ(reader.m_probes.GetCount(), 2);
    EXPECT_EQ(reader.m_probes[1].m_node, nullptr);
    ExpectVector(reader.m_probes[1].m_position, {1, 2, 3});
    EXPECT_EQ(reader.m_probes[1].m_coefficients[7].x, 7.0f);
    EXPECT_EQ(reader.m_probes[1].m_coefficients[7].y, 1.0f);

    std::vector<uint8_t> wrongTag = block;
    wrongTag[0] = 0xE9;
    const struct
    {
        const uint8_t* data;
        size_t size;
    } refused[] = {{wrongTag.data(), wrongTag.size()}, {block.data(), 100}, {block.data(), 15}, {nullptr, 0}};
    for (const auto& r : refused)
    {
        // An exact-sized copy lets the sanitizer catch a read past the end.
        std::vector<uint8_t> copy(r.data, r.data + r.size);
        EXPECT_FALSE(reader.ReadProbeData(r.data ? copy.data() : nullptr, r.size)) << r.size;
        EXPECT_EQ(reader.m_probes.GetCount(), 2) << r.size;
    }
    // An empty list is the 16-byte header alone.
    reader.ClearProbes();
    const std::vector<uint8_t> empty = reader.WriteProbeData();
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_TRUE(reader.ReadProbeData(empty.data(), empty.size()));
    EXPECT_EQ(reader.m_probes.GetCount(), 0);
}

// Every stored fuzzing input of the probe reader is read again, so that a
// fault found once stays fixed; the hand-made seeds are accepted or refused
// as their names say.
TEST(GameplayLightingNodeTest, EveryStoredProbeBlockIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "probedata", [](const uint8_t* data, size_t size) { Fuzz::FeedProbeData(data, size); }, files));
    EXPECT_GE(files, 6);
    const struct
    {
        const char* file;
        bool accepted;
    } seeds[] = {{"valid-two.bin", true},        {"valid-empty.bin", true}, {"short-for-count.bin", false},
                 {"short-header.bin", false},    {"wrong-tag.bin", false},  {"huge-count.bin", false}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "probedata" / seed.file,
                         std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(Fuzz::FeedProbeData(bytes.data(), bytes.size()), seed.accepted);
    }
}

// A saved level object is shown by one child object node per layer, in
// layer order, after the baker's other children; a new object replaces them
// and none removes them.
TEST(GameplayLightingNodeTest, ABakedObjectIsShownByOneChildNodePerLayer)
{
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object);
    for (int32_t n = 0; n < 2; ++n)
    {
        auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>(object.Get());
        layer->m_layerNumber = n;
        object->AddLayer(std::move(layer));
    }
    GameplayLightingNode baker;
    Scenegraph::BaseNode other;
    baker.AddChild(&other);
    baker.SetBakedObject(object.Get());
    ASSERT_EQ(baker.m_bakedNodes.size(), 2u);
    ASSERT_EQ(baker.GetNumChildren(), 3);
    for (int32_t n = 0; n < 2; ++n)
    {
        auto* node = static_cast<HalvenmarkResource::ObjectNode*>(baker.GetChild(n + 1));
        EXPECT_EQ(node, baker.m_bakedNodes[size_t(n)].m_node.get());
        EXPECT_EQ(node->m_layerIndex, n + 1);
        ASSERT_NE(node->m_object, nullptr);
        EXPECT_EQ(*node->m_object, object.Get());
        EXPECT_EQ(node->GetActiveLayer(), object->GetLayer(n));
        EXPECT_TRUE(node->IsParent(&baker));
    }
    // A child added later goes before the baked nodes at the next path build.
    Scenegraph::BaseNode late;
    baker.AddChild(&late);
    baker.BuildTransformPaths(nullptr);
    EXPECT_EQ(baker.GetChild(1), &late);
    EXPECT_EQ(baker.GetChild(2), baker.m_bakedNodes[0].m_node.get());
    baker.SetBakedObject(nullptr);
    EXPECT_TRUE(baker.m_bakedNodes.empty());
    EXPECT_EQ(baker.GetNumChildren(), 2);
    baker.ClearChildren();
}

class GameplayLightingNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    static std::vector<float> Floats(const std::vector<uint8_t>& bytes)
    {
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    // The probe previews drawn by an identity view into a 32 x 32 float
    // target cleared to 0, read back as floats.
    static constexpr uint32_t kPreviewSize = 32;
    std::vector<float> DrawPreviews(GameplayLightingNode& baker)
    {
        D3D11::RenderTargetLease target =
            Cache().LeaseRenderTarget(kPreviewSize, kPreviewSize, Format::R32G32B32A32_Float, 1);
        EXPECT_NE(target.Get(), nullptr);
        if (!target)
            return {};
        target->Clear(0, 0, 0, 0);
        D3D11::RenderTarget* targets[1] = {target.Get()};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        m_ctx.UpdateViewProjection();
        baker.VisualiseResults(m_ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Floats(Read(*target->m_texture));
    }

    RenderContext m_ctx;
};

// The lightmap target is there from the level on, grey with alpha 0.1; a
// restart keeps the scan's progress, starts the accumulation again, zeroes
// the probes and clears a fresh lightmap. Without a level it does nothing.
TEST_F(GameplayLightingNodeGLTest, RestartKeepsTheScanAndClearsTheLightmap)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode idle;
    idle.m_refinementIteration = 9;
    idle.RestartBake();
    EXPECT_EQ(idle.m_refinementIteration, 9u);
    EXPECT_EQ(idle.GetLightmapTarget(), nullptr);

    Gameplay::LevelSceneRoot root;
    LevelObject level({0, 0, 0}, {2, 1, 2});
    Gameplay::ProbeMarkerNode marker;
    root.m_entries.Add({&level.node});
    root.AddChild(&marker);
    GameplayLightingNode baker;
    baker.m_lightmapWidth = 8;
    baker.m_lightmapHeight = 4;
    baker.SetLevelScene(&root);
    ASSERT_NE(baker.GetLightmapTarget(), nullptr);
    EXPECT_EQ(baker.GetLightmapTexture(), baker.GetLightmapTarget()->m_texture.Get());
    EXPECT_EQ(baker.GetLightmapTarget()->m_desc.width, 8u);
    baker.GetLightmapTarget()->Clear(1, 0, 0, 1);
    baker.m_scanPass = 65;
    baker.m_refinementIteration = 300;
    baker.m_frameCounter = 901;
    ASSERT_EQ(baker.m_probes.GetCount(), 1);
    baker.m_probes[0].m_coefficients[3] = Core::Vector4(1, 1, 1, 1);
    baker.RestartBake();
    EXPECT_EQ(baker.m_scanPass, 65u);
    EXPECT_EQ(baker.m_refinementIteration, 0u);
    EXPECT_EQ(baker.m_frameCounter, 1u);
    EXPECT_EQ(baker.m_probes[0].m_coefficients[3].x, 0.0f);
    ASSERT_NE(baker.GetLightmapTarget(), nullptr);
    const std::vector<uint8_t> texels = Read(*baker.GetLightmapTarget()->m_texture);
    ASSERT_EQ(texels.size(), 8u * 4u * 4u);
    for (size_t i = 0; i < texels.size(); i += 4)
    {
        EXPECT_NEAR(texels[i], 128, 1);
        EXPECT_NEAR(texels[i + 1], 128, 1);
        EXPECT_NEAR(texels[i + 2], 128, 1);
        EXPECT_NEAR(texels[i + 3], 26, 1);
    }
    root.ClearChildren();
}

// A loaded lightmap shows while nothing bakes; while a bake runs only the
// bake's own target is answered.
TEST_F(GameplayLightingNodeGLTest, TheLightmapTextureIsTheBakeTargetElseALoadedOneWhileNotBaking)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetLease loaded = Cache().LeaseRenderTarget(4, 4, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(loaded.Get(), nullptr);
    GameplayLightingNode baker;
    EXPECT_EQ(baker.GetLightmapTexture(), nullptr);
    baker.m_lightmapTexture = loaded->m_texture.Get();
    EXPECT_EQ(baker.GetLightmapTexture(), loaded->m_texture.Get());
}

// The bake job is queued before the frame while a level is ready and an
// effect is there; the visualise job follows the transparent pass when
// asked for.
TEST_F(GameplayLightingNodeGLTest, SubmissionQueuesTheBakeAndVisualiseJobs)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Gameplay::LevelSceneRoot root;
    LevelObject level({0, 0, 0}, {2, 1, 2});
    root.m_entries.Add({&level.node});
    GameplayLightingNode baker;
    baker.m_lightmapWidth = baker.m_lightmapHeight = 8;
    RenderManager manager;
    RenderContext ctx;
    const struct
    {
        bool level, visualise;
        int32_t preJobs, postJobs;
    } cases[] = {{false, false, 0, 0}, {false, true, 0, 1}, {true, false, 1, 0}, {true, true, 1, 1}};
    for (const auto& c : cases)
    {
        if (c.level)
            baker.SetLevelScene(&root);
        baker.m_visualiseResults = c.visualise;
        manager.ResetFrame();
        manager.m_preRenderJobs.Clear();
        manager.GetOrCreateRenderPass(RenderPassId::kTransparent);
        baker.SubmitRenderJobs(ctx, &manager);
        ASSERT_NE(baker.m_shader, nullptr);
        EXPECT_EQ(manager.m_preRenderJobs.GetCount(), c.preJobs) << c.level << c.visualise;
        EXPECT_EQ(manager.FindRenderPass(RenderPassId::kTransparent)->m_postJobs.GetCount(), c.postJobs)
            << c.level << c.visualise;
    }
    manager.ResetFrame();
    manager.m_preRenderJobs.Clear();
}

// The CPU form of the lightmap encoding: the mean of the samples, or of
// covered texels within five weighted by 1 / (1 + d^2), in LogLuv.
struct Texel
{
    float r, g, b, a;
};

Texel Averaged(const std::vector<Texel>& accumulated, int w, int h, int x, int y)
{
    const Texel& t = accumulated[size_t(y * w + x)];
    if (t.a > 0.5f)
        return {t.r / (t.a + 1e-7f), t.g / (t.a + 1e-7f), t.b / (t.a + 1e-7f), 0};
    Texel sum{0, 0, 0, 0};
    float weights = 0;
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
        {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= w || py >= h)
                continue;
            const Texel& n = accumulated[size_t(py * w + px)];
            if (n.a > 0.001f)
            {
                const float weight = 1.0f / (1.0f + float(dx * dx + dy * dy));
                sum.r += n.r / n.a * weight;
                sum.g += n.g / n.a * weight;
                sum.b += n.b / n.a * weight;
                weights += weight;
            }
        }
    if (weights < 0.001f)
        return {0, 0, 0, 0};
    return {sum.r / (weights + 1e-5f), sum.g / (weights + 1e-5f), sum.b / (weights + 1e-5f), 0};
}

Texel EncodeLogLuv(const Texel& c)
{
    const float xp = std::max(0.2209f * c.r + 0.1138f * c.g + 0.0102f * c.b, 1e-6f);
    const float y = std::max(0.3390f * c.r + 0.6780f * c.g + 0.1130f * c.b, 1e-6f);
    const float zp = std::max(0.4184f * c.r + 0.7319f * c.g + 0.2969f * c.b, 1e-6f);
    const float le = 2.0f * std::log2(y) + 127.0f;
    const float a = le - std::floor(le);
    return {xp / zp, y / zp, (le - std::floor(a * 255.0f) / 255.0f) / 255.0f, a};
}

TEST(GameplayLightingEncodingTest, WhiteEncodesToTheKnownLogLuvTexel)
{
    const Texel e = EncodeLogLuv({1, 1, 1, 0});
    EXPECT_NEAR(e.r, 0.2383223f, 1e-6f);
    EXPECT_NEAR(e.g, 0.7808181f, 1e-6f);
    EXPECT_NEAR(e.b, 0.4980534f, 1e-6f);
    EXPECT_NEAR(e.a, 0.3526455f, 1e-5f);
}

// The encode pass over a 16 x 8 accumulation: the left six columns hold
// samples (white in column 0, varied elsewhere), the rest none. Covered
// texels encode their mean, uncovered ones within five texels the weighted
// mean of their covered neighbours, farther ones black; each texel matches
// the CPU form. The overlay then decodes the white texel back to white.
TEST_F(GameplayLightingNodeGLTest, TheLightmapEncodesLogLuvFillsNearbyGapsAndDecodesBack)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    baker.SubmitRenderJobs(m_ctx, nullptr);
    BaseShader* shader = baker.m_shader;
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->GetTechniqueByName("UpdateLightmapTexture"), nullptr);
    ASSERT_NE(shader->GetTechniqueByName("VisualiseLightMaps"), nullptr);
    constexpr int kW = 16, kH = 8;
    std::vector<Texel> accumulated(kW * kH, Texel{0, 0, 0, 0});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 6; ++x)
            accumulated[size_t(y * kW + x)] =
                x == 0 ? Texel{3, 3, 3, 3} : Texel{float(x), 0.25f * float(y), 2.0f, 2.0f};
    D3D11::RenderTargetLease source = Cache().LeaseRenderTarget(kW, kH, Format::R32G32B32A32_Float, 1);
    D3D11::RenderTargetLease encoded = Cache().LeaseRenderTarget(kW, kH, Format::R32G32B32A32_Float, 1);
    ASSERT_NE(source.Get(), nullptr);
    ASSERT_NE(encoded.Get(), nullptr);
    m_context->UpdateSubresource(source->m_texture->m_texture.Get(), 0, nullptr, accumulated.data(),
                                 kW * sizeof(Texel), 0);
    BaseGeometry* quad = baker.GetQuadGeometry();
    ASSERT_NE(quad, nullptr);
    D3D11::RenderTarget* targets[1] = {encoded.Get()};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    shader->SetParam("RESULTTARGET", source->m_texture.Get());
    shader->SetTechnique(shader->GetTechniqueByName("UpdateLightmapTexture"));
    quad->Draw(m_ctx, shader);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    const std::vector<float> out = Floats(Read(*encoded->m_texture));
    ASSERT_EQ(out.size(), size_t(kW * kH * 4));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const Texel want = EncodeLogLuv(Averaged(accumulated, kW, kH, x, y));
            const float* got = &out[size_t(y * kW + x) * 4];
            EXPECT_NEAR(got[0], want.r, 1e-4f);
            EXPECT_NEAR(got[1], want.g, 1e-4f);
            EXPECT_NEAR(got[2], want.b, 1e-4f);
            EXPECT_NEAR(got[3], want.a, 1e-3f);
        }
    // Column 12 is six texels from the last covered one: black.
    const Texel black = EncodeLogLuv({0, 0, 0, 0});
    EXPECT_NEAR(out[size_t(3 * kW + 12) * 4 + 2], black.b, 1e-4f);

    D3D11::RenderTargetLease shown = Cache().LeaseRenderTarget(kW, kH, Format::R32G32B32A32_Float, 1);
    ASSERT_NE(shown.Get(), nullptr);
    shown->Clear(0, 0, 0, 0);
    D3D11::RenderTarget* overlay[1] = {shown.Get()};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(overlay, 1, nullptr, false));
    shader->SetParam("RESULTTARGET", encoded->m_texture.Get());
    shader->SetParam("VISUALISEPOSITION", Core::Vector4(2.0f, 2.0f, -1.0f, -1.0f));
    shader->SetTechnique(shader->GetTechniqueByName("VisualiseLightMaps"));
    quad->Draw(m_ctx, shader);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    // With the overlay over the whole target, pixel (0, 3) shows texel
    // (0, 3): white.
    const std::vector<float> decoded = Floats(Read(*shown->m_texture));
    ASSERT_EQ(decoded.size(), size_t(kW * kH * 4));
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(decoded[size_t(3 * kW) * 4 + size_t(channel)], 1.0f, 0.01f) << channel;
    EXPECT_FLOAT_EQ(decoded[size_t(3 * kW) * 4 + 3], 1.0f);
}

// The integer hash of the bake programs and the signed number drawn from it.
uint32_t BakeHash(uint32_t k)
{
    k = (k << 13) ^ k;
    return (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

float SignedHash(uint32_t k)
{
    return float(BakeHash(k)) * (2.0f / 2147483648.0f) - 1.0f;
}

// A constant white cube projects to c0 = 512 x 1.12837923 x 5.91358614 /
// 2048 and to coefficients 1-8 that are the sums of the basis over the same
// 512 hashed directions; the read-back sets w to 1.
TEST_F(GameplayLightingNodeGLTest, AWhiteCubeProjectsOntoTheHashedBasisSums)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    baker.SubmitRenderJobs(m_ctx, nullptr);
    ASSERT_NE(baker.m_shader, nullptr);
    auto cube = Core::MakeRefAdopted(new D3D11::TextureArray);
    const uint32_t white = 0xFFFFFFFFu;
    ASSERT_TRUE(cube->CreateDefaultCube(&white, Format::R8G8B8A8_Unorm));
    baker.m_probes.Add(Gameplay::LightProbe());
    ASSERT_TRUE(baker.ComputeProbeCoefficients(m_ctx, cube.Get(), 0));

    double sums[9] = {};
    for (uint32_t m = 0; m < 512; ++m)
    {
        float d[3] = {SignedHash(13 * m + 17), SignedHash(13 * m + 191), SignedHash(13 * m + 1337)};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float x = d[0] / length, y = d[1] / length, z = d[2] / length;
        const float basis[9] = {0.282095f,       -0.488603f * y,  0.488603f * z,
                                -0.488603f * x,  1.092548f * x * y, -1.092548f * y * z,
                                0.946175f * z * z - 0.315392f, -1.092548f * x * z, 0.546274f * (x * x - y * y)};
        for (int i = 0; i < 9; ++i)
            sums[i] += 4.0 * basis[i];
    }
    const Gameplay::LightProbe& probe = baker.m_probes[0];
    EXPECT_NEAR(probe.m_coefficients[0].x, 1.668192f, 1e-5f);
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        const float want = float(sums[i] * 5.91358614 / 2048.0);
        EXPECT_NEAR(probe.m_coefficients[i].x, want, 1e-4f);
        EXPECT_NEAR(probe.m_coefficients[i].y, want, 1e-4f);
        EXPECT_NEAR(probe.m_coefficients[i].z, want, 1e-4f);
        EXPECT_EQ(probe.m_coefficients[i].w, 1.0f);
    }
    // A probe number outside the list changes nothing.
    EXPECT_FALSE(baker.ComputeProbeCoefficients(m_ctx, cube.Get(), 1));
}

// Loaded probes show as spheres of radius 0.4 lit by their coefficients
// alone, without a level: a probe with only c0 shades every point of its
// sphere 0.282095 c0.
TEST_F(GameplayLightingNodeGLTest, LoadedProbesPreviewFromTheirCoefficientsAlone)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode source;
    Gameplay::LightProbe probe;
    probe.m_position = Core::Vector3(0.0f, 0.0f, 0.5f);
    probe.m_coefficients[0] = Core::Vector4(1.0f, 0.5f, 0.25f, 1.0f);
    source.m_probes.Add(probe);
    const std::vector<uint8_t> block = source.WriteProbeData();
    GameplayLightingNode baker;
    ASSERT_TRUE(baker.ReadProbeData(block.data(), block.size()));
    baker.m_visualiseResults = true;
    baker.SubmitRenderJobs(m_ctx, nullptr);
    ASSERT_NE(baker.m_shader, nullptr);
    ASSERT_NE(baker.m_shader->GetTechniqueByName("RenderProbePreview"), nullptr);
    constexpr uint32_t kSize = kPreviewSize;
    const std::vector<float> pixels = DrawPreviews(baker);
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
    const float* centre = &pixels[size_t(16 * kSize + 16) * 4];
    EXPECT_NEAR(centre[0], 0.282095f, 1e-4f);
    EXPECT_NEAR(centre[1], 0.282095f * 0.5f, 1e-4f);
    EXPECT_NEAR(centre[2], 0.282095f * 0.25f, 1e-4f);
    EXPECT_EQ(centre[3], 1.0f);
    // Outside the sphere (clip radius 0.4 is 6.4 pixels) nothing is drawn.
    EXPECT_EQ(pixels[size_t(16 * kSize + 26) * 4 + 3], 0.0f);
    EXPECT_EQ(pixels[size_t(2 * kSize + 2) * 4 + 3], 0.0f);
}

// The current probe's sphere blends towards its diffuse capture by the
// capture's alpha; every other probe shows its coefficients alone.
TEST_F(GameplayLightingNodeGLTest, ThePreviewBlendsOnlyTheCurrentProbeTowardsItsDiffuseCapture)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    baker.m_visualiseResults = true;
    baker.SubmitRenderJobs(m_ctx, nullptr);
    ASSERT_NE(baker.m_shader, nullptr);
    // Two probes left and right of the centre, with only c0: each sphere
    // shades 0.282095 c0 from its coefficients.
    for (float x : {-0.5f, 0.5f})
    {
        Gameplay::LightProbe probe;
        probe.m_position = Core::Vector3(x, 0.0f, 0.5f);
        probe.m_coefficients[0] = Core::Vector4(1.0f, 0.5f, 0.25f, 1.0f);
        baker.m_probes.Add(probe);
    }
    // The view looks along z, so a sphere's middle faces +z or -z: those
    // two faces share one colour at half alpha; the others would show as
    // pure colours.
    const float faces[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                               {1, 1, 0, 1}, {0.2f, 0.6f, 0.9f, 0.5f}, {0.2f, 0.6f, 0.9f, 0.5f}};
    for (D3D11::TextureArrayLease* cube : {&baker.m_probeCubeMap, &baker.m_diffuseProbeCubeMap})
    {
        *cube = Cache().LeaseTextureArray(64, 64, 6, Format::R32G32B32A32_Float, Format::R32G32B32A32_Float, true, 1,
                                          false, 0, 0);
        ASSERT_TRUE(*cube && (*cube)->m_sliceRenderTargets.size() == 6);
        for (size_t face = 0; face < 6; ++face)
            (*cube)->m_sliceRenderTargets[face]->Clear(faces[face][0], faces[face][1], faces[face][2],
                                                       faces[face][3]);
    }
    baker.m_currentProbe = 1;
    const float own[3] = {0.282095f, 0.282095f * 0.5f, 0.282095f * 0.25f};
    const std::vector<float> pixels = DrawPreviews(baker);
    ASSERT_EQ(pixels.size(), size_t(kPreviewSize) * kPreviewSize * 4);
    const float* other = &pixels[size_t(16 * kPreviewSize + 8) * 4];
    const float* current = &pixels[size_t(16 * kPreviewSize + 24) * 4];
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(other[c], own[c], 1e-4f) << c;
        EXPECT_NEAR(current[c], 0.5f * (own[c] + faces[4][c]), 1e-3f) << c;
    }
    EXPECT_EQ(other[3], 1.0f);
    EXPECT_EQ(current[3], 1.0f);
    // A current probe past the list leaves every probe unblended.
    baker.m_currentProbe = 2;
    const std::vector<float> again = DrawPreviews(baker);
    ASSERT_EQ(again.size(), pixels.size());
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(again[size_t(16 * kPreviewSize + 24) * 4 + size_t(c)], own[c], 1e-4f) << c;
}

} // namespace
} // namespace Halvenmark::Fwd
