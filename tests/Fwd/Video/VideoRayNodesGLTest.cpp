/*
 * Checks three video nodes by comparing the parameters they bind and the pixels they draw with
 * fixed values or with the same passes called by hand. The list test needs no device; the device
 * tests build an input image, call Process, then read parameters through ValueOf and pixels
 * through Texels. ValueOf sees what the latest pass left in the shared effect, so it has to follow
 * Process before another pass runs. Targets returned by Process stay locked in the device's cache
 * until GiveBack, and the device tests end by expecting no locked target.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoRayNodes.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Objects/LightNode.h"

// The ray lighting, ray fill and normal-map nodes: what they list, what
// they bind and the images they make on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// The node fills a caller-owned array and returns how many slots it used, so names are read only
// up to that count. The capacity passed must match the array's size.
std::vector<std::string> RayNodeEnvelopeNames(VideoProcessingBaseNode& node)
{
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(envelopes[i]->m_name);
    return names;
}

// Inputs beyond the first few are cut off, so a test can pin a node's leading inputs without
// spelling out the rest of its list. A node with fewer inputs than asked for yields a shorter
// list, which then fails the comparison.
std::vector<std::string> RayNodeInputNames(VideoProcessingBaseNode& node, int32_t first)
{
    Core::NodeInput* inputs[32] = {};
    const int32_t count = node.GetInputs(inputs, 32);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count && i < first; ++i)
        names.emplace_back(inputs[i]->m_name);
    return names;
}

TEST(VideoRayNodesTest, EachNodeListsItsEnvelopesAndInputs)
{
    VideoRaymarchLightingNode lighting;
    EXPECT_EQ(RayNodeEnvelopeNames(lighting),
              (std::vector<std::string>{"Image Width", "Image Height", "Max Ray Distance", "Absorbtion",
                                        "Luminance Depth Scale", "Absorbtion Red", "Absorbtion Green",
                                        "Absorbtion Blue"}));
    EXPECT_EQ(RayNodeInputNames(lighting, 3), (std::vector<std::string>{"Light", "Effect Mask", "Alpha Image"}));
    VideoRaycastFillNode fill;
    EXPECT_EQ(RayNodeEnvelopeNames(fill),
              (std::vector<std::string>{"Image Width", "Image Height", "Max Ray Distance", "Is Interior Threshold",
                                        "Ray Density"}));
    EXPECT_EQ(RayNodeInputNames(fill, 3), (std::vector<std::string>{"Edge Image", "Effect Mask", "Alpha Image"}));
    // The normal map offers its depth scale and no image size.
    VideoGenerateNormalMapNode normals;
    EXPECT_EQ(RayNodeEnvelopeNames(normals), (std::vector<std::string>{"Depth Scale"}));
    EXPECT_FLOAT_EQ(normals.m_depthScale.m_currentValue, 0.0f);
    EXPECT_FLOAT_EQ(lighting.m_maxRayDistance.m_currentValue, 0.1f);
    EXPECT_FLOAT_EQ(lighting.m_absorbtion.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(fill.m_isInteriorThreshold.m_currentValue, 0.5f);
    // Type ids are built by multiplication, so a remainder of zero means the lighting node's id
    // contains the base video node's id as a factor.
    EXPECT_EQ(lighting.GetNodeTypeId() % VideoProcessingBaseNode::m_nodeTypeId, 0u);
}

class VideoRayNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Returns early without a device, leaving the manager and utilities null. That is why the
    // device tests repeat the NoDevice check before touching either. The shader is asserted here
    // because ValueOf dereferences it unchecked.
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_utils = std::make_unique<VisionProcessingUtils>();
        ASSERT_NE(m_utils->GetShader(), nullptr);
    }
    // The order matters: ClearState first drops the context's bindings, then the images, utilities
    // and manager go, and only then does the base class tear down. The guard covers runs in which
    // no device was made.
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_context->ClearState();
            m_inputs.clear();
            m_utils.reset();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // IsLocked counts as 0 or 1, so the sum is the number of cache targets still held. Images made
    // by Input are created outside the cache and do not show up here.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    // An RGBA8 input of the size, texels from the function (red low byte).
    D3D11::RenderTarget* Input(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& texel)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(width, height, Format::R8G8B8A8_Unorm, 1));
        std::vector<uint32_t> texels(width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = texel(x, y);
        // The null box writes the whole image, and the row pitch is width x 4 because a texel has
        // four bytes.
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), width * 4, 0);
        // This reference keeps the image alive until TearDown, so callers may use the raw pointer
        // for the whole test.
        m_inputs.push_back(target);
        return target.Get();
    }
    // A white ring of side 12 on black in a 16 x 16 image.
    D3D11::RenderTarget* Ring()
    {
        return Input(16, 16, [](uint32_t x, uint32_t y) {
            // The first part picks the four border lines and the range checks cut them to the
            // square. (2, 7) is on the ring, (7, 7) is inside and black, and (2, 0) is black
            // although x is 2, because y lies above the square.
            const bool onRing = (x == 2 || x == 13 || y == 2 || y == 13) && x >= 2 && x <= 13 && y >= 2 && y <= 13;
            return onRing ? 0xFFFFFFFFu : 0xFF000000u;
        });
    }
    // Expects four-byte texels. The copy is limited to the smaller of the two sizes, so a short
    // read leaves zeros at the end instead of running past either buffer.
    std::vector<uint32_t> Texels(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<uint32_t> texels(target->m_desc.width * target->m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        return texels;
    }
    // Looks the parameter up by its semantic and reads the bound value back from the effect. A
    // missing parameter or failed read is reported and returns the zero value, so the test goes on
    // to its other checks.
    template <typename T>
    T ValueOf(const char* semantic)
    {
        T value{};
        BaseShader& shader = *m_utils->GetShader();
        D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    // The passes of the last of nine frames, by technique.
    std::map<std::string, int32_t> TechniqueRuns(const std::function<void()>& work)
    {
        m_renderDevice->SetGPUProfilingEnabled(true);
        // The same work runs in each frame, so the capture describes one run of it whichever of
        // these frames it comes from. The work has to give its targets back, or they would pile up
        // over nine frames.
        for (uint32_t frame = 0; frame < 9; ++frame)
        {
            EXPECT_TRUE(m_renderDevice->BeginFrame());
            work();
            EXPECT_TRUE(m_renderDevice->EndFrame());
        }
        Core::ProfilerCapture capture;
        EXPECT_TRUE(m_renderDevice->GetProfilerCapture(capture));
        m_renderDevice->SetGPUProfilingEnabled(false);
        std::map<std::string, int32_t> runs;
        for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
            ++runs[capture.GetSample(i).name];
        return runs;
    }
    // A technique that never ran has no entry in the map, so absence is turned into a count of
    // zero.
    static int32_t RunsOf(const std::map<std::string, int32_t>& runs, const char* technique)
    {
        const auto found = runs.find(technique);
        return found == runs.end() ? 0 : found->second;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    // Selects the shared effect the nodes use, for reading bound values.
    std::unique_ptr<VisionProcessingUtils> m_utils;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_inputs;
};

// Runs the node with no link, with a linked node that is not a light, and with a light. The first
// two must bind the same defaults, the origin and opaque white.
TEST_F(VideoRayNodesGLTest, LightingBindsTheLinkedLightElseTheOriginInWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightNode light;
    // The light's position is taken from the fourth row of its world matrix.
    light.m_worldMatrix.m[3][0] = 0.25f;
    light.m_worldMatrix.m[3][1] = 0.75f;
    light.m_worldMatrix.m[3][2] = 2.0f;
    light.m_colourR.m_currentValue = 0.5f;
    light.m_colourG.m_currentValue = 0.25f;
    light.m_colourB.m_currentValue = 0.125f;
    VideoProcessingBaseNode notALight;
    struct Case
    {
        const char* name;
        Core::BaseNode* linked;
        Core::Vector3 position;
        Core::Colour colour;
    };
    const Case cases[] = {
        {"no light", nullptr, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"not a light", &notALight, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"light", &light, {0.25f, 0.75f, 2.0f}, {0.5f, 0.25f, 0.125f, 1.0f}},
    };
    D3D11::RenderTarget* input = Ring();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VideoRaymarchLightingNode node;
        if (c.linked)
            node.m_lightInput.AddNode(c.linked);
        // The six settings all differ, so two of them bound to each other's parameter would fail
        // the checks below.
        node.m_maxRayDistance.m_currentValue = 2.0f;
        node.m_absorbtion.m_currentValue = 0.3f;
        node.m_luminanceDepthScale.m_currentValue = 0.7f;
        node.m_absorbtionRed.m_currentValue = 0.1f;
        node.m_absorbtionGreen.m_currentValue = 0.2f;
        node.m_absorbtionBlue.m_currentValue = 0.4f;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, input);
        ASSERT_NE(out, nullptr);
        EXPECT_NE(out, input);
        EXPECT_EQ(out->m_desc.width, 16u);
        const Core::Vector3 position = ValueOf<Core::Vector3>("RAYLIGHTPOS");
        // Exact comparison works because values such as 0.25 and 0.125 are exact in binary
        // floating point. The settings such as 0.1 are compared with FLOAT_EQ instead.
        EXPECT_EQ(position.x, c.position.x);
        EXPECT_EQ(position.y, c.position.y);
        EXPECT_EQ(position.z, c.position.z);
        const Core::Colour colour = ValueOf<Core::Colour>("COLOUR0");
        EXPECT_EQ(colour.r, c.colour.r);
        EXPECT_EQ(colour.g, c.colour.g);
        EXPECT_EQ(colour.b, c.colour.b);
        EXPECT_EQ(colour.a, c.colour.a);
        const Core::Vector3 absorb = ValueOf<Core::Vector3>("COLOURABSORB");
        EXPECT_FLOAT_EQ(absorb.x, 0.1f);
        EXPECT_FLOAT_EQ(absorb.y, 0.2f);
        EXPECT_FLOAT_EQ(absorb.z, 0.4f);
        // The semantics do not follow the envelope names: MINIMUMDISTANCE carries the maximum ray
        // distance, THRESHOLD the absorbtion and RESULTSCALE the luminance depth scale.
        EXPECT_FLOAT_EQ(ValueOf<float>("MINIMUMDISTANCE"), 2.0f);
        EXPECT_FLOAT_EQ(ValueOf<float>("THRESHOLD"), 0.3f);
        EXPECT_FLOAT_EQ(ValueOf<float>("RESULTSCALE"), 0.7f);
        GiveBack(out);
        node.m_lightInput.ClearNodes();
    }
    EXPECT_EQ(LockedTargets(), 0);
}

// Draws the expected image with the utilities first, then lets the node draw its own and compares
// the two texel by texel. Afterwards pass counts show which steps the node runs with and without a
// linked edge image.
TEST_F(VideoRayNodesGLTest, FillWithoutEdgeOutputUsesDilatedEdgesOfItsInputAndGivesThemBack)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Ring();
    D3D11::Texture* image = input->m_texture.Get();

    // The same passes made by hand: edges (kernel 1, threshold 0.1, scale
    // 50), the plain dilation, then the fill.
    D3D11::RenderTarget* edges = m_utils->EdgeDetect(image, m_ctx, 1, 0.1f, 50.0f, 1.0f);
    ASSERT_NE(edges, nullptr);
    D3D11::RenderTarget* dilated = m_utils->Dilate(edges->m_texture.Get(), m_ctx, nullptr, 1.0f, 0);
    ASSERT_NE(dilated, nullptr);
    D3D11::RenderTarget* expected = m_utils->RaycastFill(image, dilated->m_texture.Get(), 0.4f, 1.0f, m_ctx, 1.0f);
    ASSERT_NE(expected, nullptr);
    // The texels are copied out before the target is unlocked, since the cache may hand an
    // unlocked target to a later pass.
    const std::vector<uint32_t> want = Texels(expected);
    GiveBack(expected);
    GiveBack(dilated);
    GiveBack(edges);

    // An edge node that has produced nothing this frame.
    VideoProcessingBaseNode edgeNode;
    VideoRaycastFillNode node;
    node.m_edgeImageInput.AddNode(&edgeNode);
    // These settings repeat the arguments of the RaycastFill call above: threshold 0.4, with 1.0
    // for both density and distance.
    node.m_isInteriorThreshold.m_currentValue = 0.4f;
    node.m_rayDensity.m_currentValue = 1.0f;
    node.m_maxRayDistance.m_currentValue = 1.0f;
    m_ctx.m_time = 1.0f;
    // Submitting jobs already asks the linked edge node for its output. The flag is then set back
    // to 0 so that the check after Process proves a separate request made there.
    node.SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_EQ(edgeNode.m_outputNeeded, 1);
    edgeNode.m_outputNeeded = 0;

    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, input);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(edgeNode.m_outputNeeded, 1);
    // The one locked target is the result itself. A count of 2 or 3 would mean that the edge image
    // or its dilation was kept.
    EXPECT_EQ(LockedTargets(), 1) << "the edges went back to the cache";
    EXPECT_EQ(Texels(out), want);
    EXPECT_FLOAT_EQ(ValueOf<float>("THRESHOLD"), 0.4f);
    GiveBack(out);

    const std::map<std::string, int32_t> own = TechniqueRuns([&] {
        D3D11::RenderTarget* result = nullptr;
        node.Process(m_ctx, result, input);
        GiveBack(result);
    });
    EXPECT_EQ(RunsOf(own, "EdgeDetect"), 1);
    EXPECT_EQ(RunsOf(own, "Dilate"), 1);
    EXPECT_EQ(RunsOf(own, "RaycastFill"), 1);

    // With an edge image of the node's it finds no edges of its own.
    edgeNode.m_outputTarget = D3D11::RenderTargetLease(
        Cache(), Cache().m_renderTargets, Cache().GetRenderTarget(16, 16, Format::R8G8B8A8_Unorm, 1));
    // Gives the linked image defined contents; only the pass counts are checked for it, not the
    // filled result.
    edgeNode.m_outputTarget->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    const std::map<std::string, int32_t> linked = TechniqueRuns([&] {
        D3D11::RenderTarget* result = nullptr;
        node.Process(m_ctx, result, input);
        GiveBack(result);
    });
    EXPECT_EQ(RunsOf(linked, "EdgeDetect"), 0);
    EXPECT_EQ(RunsOf(linked, "Dilate"), 0);
    EXPECT_EQ(RunsOf(linked, "RaycastFill"), 1);
    // Resetting the edge node drops its lease, which unlocks the target taken from the cache
    // above. Without it the final count would be 1.
    edgeNode.ResetState();
    node.m_edgeImageInput.ClearNodes();
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoRayNodesGLTest, NormalMapIsRGBA8OfTheInputsSizeWithTheDepthScaleBound)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Ring();
    VideoGenerateNormalMapNode node;
    node.m_depthScale.m_currentValue = 3.0f;
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, input);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.width, 16u);
    EXPECT_EQ(out->m_desc.height, 16u);
    EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
    // The depth scale arrives under RESULTSCALE, the semantic that the lighting node uses for its
    // luminance depth scale.
    EXPECT_FLOAT_EQ(ValueOf<float>("RESULTSCALE"), 3.0f);
    const Core::Vector3 scale = ValueOf<Core::Vector3>("NORMALSCALE");
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 1.0f);
    EXPECT_EQ(scale.z, 1.0f);
    GiveBack(out);
    // Without an input nothing is made.
    D3D11::RenderTarget* none = nullptr;
    node.Process(m_ctx, none, nullptr);
    // The pointer started as null and must be left so, which also means no target was locked for
    // the call.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(LockedTargets(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
