/*
 * Checks the nodes on two levels: plain tests look at lists, defaults, accepted links and update
 * marks without a device, and the fixture's tests draw small images of known pixels and compare
 * what is read back. A linked video node counts as having an image once it holds an output copy,
 * so a test runs it through Produce first, or leaves that out to see the fallback. Process hands
 * its result to the caller as a locked cache target, which the test must give back. Several tests
 * count the locked targets to show that nothing else stays held.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Colour.h"
#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoKeyNodes.h"
#include "Scenegraph/Graph/Node.h"
#include "Fwd/Video/VideoNodeGLTest.h"

// The key, threshold, recolour, composite, flood fill and render output
// video nodes: their inputs and the links they read, and their images drawn
// on the software rasteriser and read back.

namespace Halvenmark::Fwd {
namespace {

// Far enough off that a node's time range does not end before the frames drawn here; the test
// source sets it itself and Make sets it on the nodes it builds.
constexpr int32_t kKeyEndTime = 1000000;
using KeyPixel = std::array<float, 4>;

// A video node whose Process hands on a copy of its image (or passes its
// input through without one); the extra prime joins its type code, as a
// render source's does.
class KeyTestSource : public VideoProcessingBaseNode
{
public:
    // The image is a plain pointer that the source does not own, so whoever makes the texture has
    // to keep it alive. An extra prime of 1 leaves the type id as it is.
    explicit KeyTestSource(D3D11::Texture* image = nullptr, uint32_t extraPrime = 1)
        : m_image(image), m_extraPrime(extraPrime)
    {
        SetEndTime(kKeyEndTime);
    }
    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_extraPrime; }
    void Process(RenderContext& ctx, D3D11::RenderTarget*& out, D3D11::RenderTarget*) override
    {
        // With an image the source ignores its input and starts a new one. Without an image the
        // output stays null, and the chain carries on with the input.
        if (m_image)
            out = m_visionUtils.CopyTexture(m_image, ctx);
    }
    D3D11::Texture* m_image;
    uint32_t m_extraPrime;
};

std::vector<std::string> KeyInputNames(Scenegraph::BaseNode& node)
{
    Core::NodeInput* inputs[16] = {};
    const int32_t count = node.GetInputs(inputs, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(inputs[i]->GetName());
    return names;
}

std::vector<std::string> KeyEnvelopeNames(Scenegraph::BaseNode& node)
{
    Core::Envelope* envelopes[32] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 32);
    std::vector<std::string> names;
    // A nameless envelope is listed as an empty string, because building a std::string from a null
    // pointer is undefined.
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(envelopes[i]->m_name ? envelopes[i]->m_name : "");
    return names;
}

TEST(VideoKeyNodesTest, EachNodeListsItsInputsBeforeTheBasesAndItsEnvelopesAfter)
{
    struct Case
    {
        const char* name;
        // A function and not a node, so that each case builds its own type when its turn comes and
        // the table can stay const.
        std::function<std::unique_ptr<VideoProcessingBaseNode>()> make;
        std::vector<std::string> ownInputs;
        std::vector<std::string> ownEnvelopes;
    };
    const Case cases[] = {
        {"colour key", [] { return std::make_unique<VideoColourKeyNode>(); }, {}, {"Falloff", "Threshold"}},
        {"threshold",
         [] { return std::make_unique<VideoThresholdNode>(); },
         {},
         {"Threshold", "Falloff Range", "Falloff Power"}},
        {"recolour",
         [] { return std::make_unique<VideoRecolourNode>(); },
         {"Source Image"},
         {"Input Scale", "Input Offset"}},
        {"composite",
         [] { return std::make_unique<VideoCompositeNode>(); },
         {"Composite Source"},
         {"Blend Amount"}},
        {"flood fill", [] { return std::make_unique<VideoFloodFillNode>(); }, {"Edge Image"}, {"Edge Threshold"}},
        {"render output", [] { return std::make_unique<VideoRenderOutputNode>(); }, {}, {}},
    };
    // The expected lists are put together from this plain base node, so a change of the base's own
    // inputs does not need a change of the table.
    VideoProcessingBaseNode plain;
    const std::vector<std::string> baseInputs = KeyInputNames(plain);
    const std::vector<std::string> baseEnvelopes = KeyEnvelopeNames(plain);
    // Guards the index below, and back() on the envelopes relies likewise on a list that is not
    // empty.
    ASSERT_GE(baseInputs.size(), 2u);
    EXPECT_EQ(baseInputs[0], "Effect Mask");
    EXPECT_EQ(baseEnvelopes.back(), "Image Height");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoProcessingBaseNode> node = c.make();
        EXPECT_TRUE(node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId));
        // These nodes add no prime of their own, so code that goes by the type id cannot tell them
        // from the plain base.
        EXPECT_EQ(node->GetNodeTypeId(), plain.GetNodeTypeId());
        // For the composite this gives Composite Source, then the base's inputs, then Blend
        // Amount, which is the input that the envelope brings along.
        std::vector<std::string> inputs = c.ownInputs;
        inputs.insert(inputs.end(), baseInputs.begin(), baseInputs.end());
        // The envelopes' own inputs follow, named after them.
        inputs.insert(inputs.end(), c.ownEnvelopes.begin(), c.ownEnvelopes.end());
        EXPECT_EQ(KeyInputNames(*node), inputs);
        std::vector<std::string> envelopes = baseEnvelopes;
        envelopes.insert(envelopes.end(), c.ownEnvelopes.begin(), c.ownEnvelopes.end());
        EXPECT_EQ(KeyEnvelopeNames(*node), envelopes);
        // A list too short for them all stops at its end.
        Core::Envelope* one[1] = {};
        // The return value is the number written and not the number there are, so a caller cannot
        // learn from it that the list was cut.
        EXPECT_EQ(node->GetEnvelopes(one, 1), 1);
    }
}

TEST(VideoKeyNodesTest, DefaultsOfTheNodes)
{
    VideoColourKeyNode key;
    EXPECT_EQ(key.m_keyColour, Core::Colour(0, 0, 0, 0));
    EXPECT_EQ(key.m_replaceColour, Core::Colour(0, 0, 0, 0));
    EXPECT_EQ(key.m_threshold.m_currentValue, 0.0f);
    VideoRecolourNode recolour;
    EXPECT_EQ(recolour.m_inputScale.m_currentValue, 1.0f);
    EXPECT_EQ(recolour.m_sourceImageInput.m_connectionLimit, 1000);
    VideoCompositeNode composite;
    EXPECT_EQ(composite.m_blendAmount.m_currentValue, 1.0f);
    EXPECT_EQ(composite.m_useAlphaChannel, 1);
    EXPECT_EQ(composite.m_copyToAlphaChannel, 0);
    EXPECT_EQ(composite.m_colour1, Core::Colour(1, 1, 1, 1));
    // The limit does not stop AddNode: tests below link two or three nodes to this input, and the
    // composite then draws more than one of them.
    EXPECT_EQ(composite.m_compositeSourceInput.m_connectionLimit, 1);
    VideoFloodFillNode fill;
    EXPECT_EQ(fill.m_iterations, 20);
    EXPECT_FLOAT_EQ(fill.m_edgeThreshold.m_currentValue, 0.05f);
    // With no types listed, the link is not narrowed down here. A node that is no video node is
    // passed over when the fill draws, which then uses its own edges.
    EXPECT_EQ(fill.m_edgeImageInput.m_allowedTypes.GetCount(), 0);
    VideoRenderOutputNode output;
    EXPECT_EQ(output.m_renderSource, 0);
}

TEST(VideoKeyNodesTest, RecolourSourceTakesRampsImagesAndVideoNodesOnly)
{
    VideoRecolourNode node;
    struct Case
    {
        uint32_t typeId;
        bool allowed;
    };
    // 577 * 593 is a video node's prime with another one joined to it. It is accepted because 577
    // divides it, so derived video nodes need no entry of their own.
    for (const Case& c : {Case{2027, true}, Case{509, true}, Case{1747, true}, Case{577, true}, Case{577 * 593, true},
                          Case{1823, false}, Case{431, false}, Case{3, false}})
    {
        SCOPED_TRACE(c.typeId);
        EXPECT_EQ(node.m_sourceImageInput.AllowsNodeType(c.typeId), c.allowed);
    }
}

TEST(VideoKeyNodesTest, CompositeModesPickTheFormulaOfTheirName)
{
    // In the order of the numbers BlendFormula gives, which is not the order of the modes; the
    // loop therefore ties the two together by name.
    const char* const formulas[] = {"Difference", "Exclusion", "Dodge", "Burn", "Negate", "Overlay",
                                    "Multiply",   "Max",       "Min",   "Screen", "Light"};
    EXPECT_STREQ(VideoCompositeNode::kBlendModeNames[VideoCompositeNode::kScreen], "Screen");
    // Runs one step past both ends, so that -1 and the count itself are tried as modes out of
    // range.
    for (int32_t mode = -1; mode <= VideoCompositeNode::kBlendModeCount; ++mode)
    {
        SCOPED_TRACE(mode);
        const int32_t formula = VideoCompositeNode::BlendFormula(mode);
        // The modes below kMultiply are drawn without a formula and answer -1, the same as a mode
        // that does not exist.
        if (mode < VideoCompositeNode::kMultiply || mode >= VideoCompositeNode::kBlendModeCount)
        {
            EXPECT_EQ(formula, -1);
            continue;
        }
        // ASSERT, because the number is used as an index into the eleven names right after.
        ASSERT_GE(formula, 0);
        ASSERT_LT(formula, 11);
        EXPECT_STREQ(formulas[formula], VideoCompositeNode::kBlendModeNames[mode]);
    }
    // The loop compares names with names and would still pass if the constants and the name table
    // were out of step; this pins one constant to its number.
    EXPECT_EQ(VideoCompositeNode::BlendFormula(VideoCompositeNode::kOverlay), 5);
}

TEST(VideoKeyNodesTest, RecolourAndFloodFillAskTheirLinkedVideoNodesForOutput)
{
    VideoRecolourNode recolour;
    VideoFloodFillNode fill;
    struct Case
    {
        const char* name;
        VideoProcessingBaseNode* node;
        // Points into the node of the same case, both of which outlive the loop.
        Core::NodeInput* input;
    };
    for (const Case& c : {Case{"recolour", &recolour, &recolour.m_sourceImageInput},
                          Case{"flood fill", &fill, &fill.m_edgeImageInput}})
    {
        SCOPED_TRACE(c.name);
        for (bool enabled : {true, false})
        {
            // Made anew for each round, so a request left over from the enabled round cannot
            // satisfy the disabled one.
            KeyTestSource first, second;
            // Sits between the two sources: the request has to skip a node that is no video node
            // and still go on to the one after it.
            Scenegraph::Node other;
            c.input->AddNode(&first);
            c.input->AddNode(&other);
            c.input->AddNode(&second);
            c.node->SetActiveFlag(enabled);
            RenderContext ctx;
            c.node->SubmitRenderJobs(ctx, nullptr);
            // Even a disabled node keeps its sources' copies alive.
            EXPECT_EQ(first.m_outputNeeded, 1);
            EXPECT_EQ(second.m_outputNeeded, 1);
            // The linked nodes end with this round while the input lives on, so the links are cut
            // before they are destroyed.
            c.input->ClearNodes();
        }
        // The last round left the node disabled, so the flag is put back.
        c.node->SetActiveFlag(true);
    }
}

TEST(VideoKeyNodesTest, CompositeReadsItsSourcesForUpdatesAndOrdering)
{
    VideoCompositeNode composite;
    KeyTestSource source, mask;
    BaseGeneratorNode generator;
    Scenegraph::Node other;
    // Linked first on purpose: it gives no image, so the list below must leave it out and start
    // with the next link.
    composite.m_compositeSourceInput.AddNode(&other);
    composite.m_compositeSourceInput.AddNode(&source);
    composite.m_compositeSourceInput.AddNode(&generator);
    composite.m_effectMaskInput.AddNode(&mask);

    Scenegraph::BaseNode* inputs[8] = {};
    // Four links are made and three count. The sources come in link order and the effect mask
    // after them.
    ASSERT_EQ(composite.GetVideoProcessingInputs(inputs, 8), 3);
    EXPECT_EQ(inputs[0], &source);
    EXPECT_EQ(inputs[1], &generator);
    EXPECT_EQ(inputs[2], &mask);
    EXPECT_EQ(composite.GetVideoProcessingInputs(inputs, 1), 1);

    for (VideoProcessingBaseNode* node : {static_cast<VideoProcessingBaseNode*>(&composite),
                                          static_cast<VideoProcessingBaseNode*>(&source)})
        node->ResetUpdateState();
    // The starting point: with nothing changed the answer is no, so each yes below comes from the
    // one flag raised before it.
    EXPECT_FALSE(composite.NeedsUpdate());
    // The marks are cleared on both nodes between the questions, so that one answer cannot carry
    // over into the next.
    composite.ClearNeedsUpdateMarks();
    source.ClearNeedsUpdateMarks();
    source.m_changed = true;
    EXPECT_TRUE(composite.NeedsUpdate());
    source.m_changed = false;
    composite.ClearNeedsUpdateMarks();
    source.ClearNeedsUpdateMarks();
    // A generator tells of a change through another flag than a video node does, so the composite
    // has to look at both kinds.
    generator.m_generatedThisFrame = true;
    EXPECT_TRUE(composite.NeedsUpdate());
    composite.ClearNeedsUpdateMarks();
    generator.m_generatedThisFrame = false;
    EXPECT_FALSE(composite.NeedsUpdate());

    // Submitting asks the sources for their images, and only when enabled.
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled);
        // Cleared by hand before each round, so the values checked below come from this submission
        // alone.
        source.m_outputNeeded = 0;
        generator.m_requested = false;
        composite.SetActiveFlag(enabled);
        RenderContext ctx;
        composite.SubmitRenderJobs(ctx, nullptr);
        // Unlike the recolour and flood fill nodes, a disabled composite asks for nothing, neither
        // from its sources nor from its mask.
        EXPECT_EQ(source.m_outputNeeded, enabled ? 1 : 0);
        EXPECT_EQ(generator.m_requested, enabled);
        EXPECT_EQ(mask.m_outputNeeded, enabled ? 1 : 0);
    }
    composite.m_effectMaskInput.ClearNodes();
    composite.m_compositeSourceInput.ClearNodes();
}

class VideoKeyNodesGLTest : public VideoNodeGLTest
{
protected:
    void ReleaseKept() override
    {
        // The nodes go first because they hold plain pointers into the textures, then the views,
        // and last the textures that both refer to.
        m_nodes.clear();
        m_views.clear();
        m_textures.clear();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    int32_t LockedTargets()
    {
        // Takes in each locked target of the cache, whoever holds it. The views from AsInput are
        // not leased from the cache and so do not count.
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    void GiveBack(D3D11::RenderTarget* target)
    {
        // Process and Update leave their output locked, and this ends the caller's hold on it. A
        // null target is let through, so that tests can call it whether or not something was
        // drawn.
        if (target)
            Cache().UnlockEntry(Cache().m_renderTargets, target);
    }
    template <typename T, typename... Args>
    T& Make(Args... args)
    {
        m_nodes.push_back(std::make_unique<T>(args...));
        // The cast is sound because the object was made as a T just above. The reference stays
        // good while the vector grows, since only the pointers move and not the nodes.
        T& node = static_cast<T&>(*m_nodes.back());
        node.SetEndTime(kKeyEndTime);
        return node;
    }

    // A float image of the pixels, row by row.
    D3D11::Texture* Image(uint32_t width, uint32_t height, const std::vector<KeyPixel>& pixels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // Each row is width * 16 bytes, four floats a pixel. The vector must hold width * height
        // pixels, as its size is not checked.
        EXPECT_TRUE(texture->Create(width, height, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, pixels.data(),
                                    width * sizeof(KeyPixel)));
        // The fixture's reference is what keeps the returned plain pointer good until ReleaseKept.
        m_textures.push_back(texture);
        return texture.Get();
    }
    D3D11::Texture* Flat(uint32_t width, uint32_t height, const KeyPixel& pixel)
    {
        return Image(width, height, std::vector<KeyPixel>(size_t(width) * height, pixel));
    }
    // An RGBA8 image of one colour given as bytes.
    D3D11::Texture* Flat8(uint32_t width, uint32_t height, uint32_t abgr)
    {
        // Read from the top byte down as alpha, blue, green, red: 0xFF00FFFF is opaque yellow.
        std::vector<uint32_t> texels(size_t(width) * height, abgr);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texels.data(),
                                    width * 4));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // The image as the chain hands it to a node.
    D3D11::RenderTarget* AsInput(D3D11::Texture* texture)
    {
        // Wraps the texture without copying it. The description is copied along with it, so that
        // the view tells the same size and format as the texture.
        auto view = Core::MakeRefAdopted(new D3D11::RenderTarget);
        view->m_texture = Core::Ref<D3D11::Texture>(texture);
        view->m_desc = texture->m_desc;
        m_views.push_back(view);
        return view.Get();
    }
    // Runs a source once with its output requested, so that it holds an
    // output copy of its image as a frame leaves it.
    void Produce(VideoProcessingBaseNode& source)
    {
        // Must be set before Update, or the run would leave no copy behind for a linked node to
        // read.
        source.m_outputNeeded = 1;
        D3D11::RenderTarget* colour = nullptr;
        D3D11::RenderTarget* secondary = nullptr;
        source.Update(m_ctx, colour, secondary, static_cast<D3D11::RenderTarget*>(nullptr), nullptr);
        ASSERT_NE(colour, nullptr);
        // This gives back the chain's image alone. The copy the source holds is another target and
        // stays locked, which is why tests that call Produce still count one locked target for it.
        GiveBack(colour);
    }
    // Runs the chain from the source; its image, or empty without one.
    std::vector<KeyPixel> RunChain(VideoProcessingBaseNode& source)
    {
        D3D11::RenderTarget* colour = nullptr;
        D3D11::RenderTarget* secondary = nullptr;
        source.Update(m_ctx, colour, secondary, static_cast<D3D11::RenderTarget*>(nullptr), nullptr);
        // Read back before the target is given up, since the cache may lease it out again from
        // then on.
        std::vector<KeyPixel> pixels = colour ? Pixels(colour->m_texture.Get()) : std::vector<KeyPixel>{};
        GiveBack(colour);
        return pixels;
    }
    std::vector<KeyPixel> Pixels(D3D11::Texture* texture)
    {
        const std::vector<uint8_t> bytes = Read(*texture);
        const uint32_t count = texture->m_desc.width * texture->m_desc.height;
        std::vector<KeyPixel> pixels(count);
        // Any other format is read as four bytes a pixel, so an image has to be either 32-bit
        // float or 8-bit RGBA. A byte of 0x80 becomes 128 / 255, about 0.502.
        const bool floats = texture->m_desc.format == Platform::Gpu::Format::R32G32B32A32_Float;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (floats)
                std::memcpy(pixels[i].data(), bytes.data() + i * sizeof(KeyPixel), sizeof(KeyPixel));
            else
                for (int c = 0; c < 4; ++c)
                    pixels[i][c] = float(bytes[i * 4 + c]) / 255.0f;
        }
        return pixels;
    }
    KeyPixel At(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        // Reads the whole image back for one pixel, which is fine at these sizes. Rows follow one
        // another: (3, 1) in an image 4 wide is pixel 7. The coordinates are not checked.
        return Pixels(target->m_texture.Get())[y * target->m_desc.width + x];
    }
    static void ExpectPixel(const KeyPixel& actual, const KeyPixel& expected, float tolerance, int channels = 4)
    {
        // Passing 3 channels leaves alpha, the last one, out of the comparison.
        for (int c = 0; c < channels; ++c)
            EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
    }
    // The techniques the operation runs, in order, from the frame profile:
    // the timer hands out the frame six back once eight have run.
    std::vector<std::string> TechniquesOf(VisionProcessingUtils& utils, const std::function<void()>& operation)
    {
        BaseShader* shader = utils.GetShader();
        EXPECT_NE(shader, nullptr);
        m_renderDevice->SetGPUProfilingEnabled(true);
        // The operation therefore runs nine times, while the capture holds a single frame, so the
        // list shows the techniques of one run.
        for (uint32_t frame = 0; frame < 9; ++frame)
        {
            EXPECT_TRUE(m_renderDevice->BeginFrame());
            operation();
            EXPECT_TRUE(m_renderDevice->EndFrame());
        }
        Core::ProfilerCapture capture;
        EXPECT_TRUE(m_renderDevice->GetProfilerCapture(capture));
        m_renderDevice->SetGPUProfilingEnabled(false);
        std::vector<std::string> names;
        // The profile may hold other samples too; those whose name is no technique of this shader
        // are dropped, and the rest keep their order.
        for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
            if (shader && shader->GetTechniqueByName(capture.GetSample(i).name.c_str()))
                names.push_back(capture.GetSample(i).name);
        return names;
    }

    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_views;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

TEST_F(VideoKeyNodesGLTest, ColourKeyTakesThresholdAsTheEdgeAndFalloffAsTheSlope)
{
    if (NoDevice())
        GTEST_SKIP();
    // The key colour, a colour 0.1 from it (half keyed with edge 0.05 and
    // slope 10; the other way round it would be fully replaced) and one
    // root two away.
    const KeyPixel key = {0.2f, 0.3f, 0.4f, 1.0f};
    // (0.1 - 0.05) * 10 = 0.5, so half of this colour stays. With the two values swapped it would
    // be (0.1 - 10) * 0.05, below zero, and nothing of it would stay.
    const KeyPixel near = {0.3f, 0.3f, 0.4f, 1.0f};
    // Its distance is about 1.414, and (1.414 - 0.05) * 10 is far above 1, so the factor is held
    // at 1 and the colour stays as it was.
    const KeyPixel far = {1.2f, 1.3f, 0.4f, 1.0f};
    const KeyPixel replace = {0.0f, 1.0f, 0.0f, 0.5f};
    D3D11::Texture* image = Image(3, 1, {key, near, far});
    auto& node = Make<VideoColourKeyNode>();
    node.m_keyColour = Core::Colour(key[0], key[1], key[2], key[3]);
    node.m_replaceColour = Core::Colour(replace[0], replace[1], replace[2], replace[3]);
    node.m_threshold.m_currentValue = 0.05f;
    node.m_falloff.m_currentValue = 10.0f;
    struct Case
    {
        int32_t maskOnly;
        KeyPixel expected[3];
    };
    // The middle pixel is the mean of itself and the replacement, alpha included: (0.3 + 0) / 2 =
    // 0.15, (0.3 + 1) / 2 = 0.65, (0.4 + 0) / 2 = 0.2 and (1 + 0.5) / 2 = 0.75. The mask shows the
    // factor as an opaque grey, 0 where the key colour was found.
    const Case cases[] = {
        {0, {replace, {0.15f, 0.65f, 0.2f, 0.75f}, far}},
        {1, {{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maskOnly);
        node.m_outputMaskOnly = c.maskOnly;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(image));
        ASSERT_NE(out, nullptr);
        for (uint32_t x = 0; x < 3; ++x)
            ExpectPixel(At(out, x, 0), c.expected[x], 1e-4f);
        GiveBack(out);
    }
    // A null input must give no output and lease no target, which the count below would show.
    D3D11::RenderTarget* none = nullptr;
    node.Process(m_ctx, none, nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoKeyNodesGLTest, ThresholdFadesOverTheFalloffRangeByTheModes)
{
    if (NoDevice())
        GTEST_SKIP();
    // Means 0.25 and 0.625 about a threshold of 0.5 with range 0.25 and
    // power 2: the second lies half the range above, (1 - 0.5)^2 = 0.25.
    // Kept colours are divided by their mean, so red shows 0.5 and 0.8
    // times the fade.
    D3D11::Texture* image = Image(2, 1, {{0.125f, 0.25f, 0.375f, 1.0f}, {0.5f, 0.625f, 0.75f, 1.0f}});
    auto& node = Make<VideoThresholdNode>();
    node.m_threshold.m_currentValue = 0.5f;
    node.m_falloffRange.m_currentValue = 0.25f;
    node.m_falloffPower.m_currentValue = 2.0f;
    struct Case
    {
        int32_t mode;
        int32_t outputMode;
        float expected[2];
    };
    // Red is 0.125 / 0.25 = 0.5 at full strength for the first pixel and 0.5 / 0.625 = 0.8 times
    // 0.25 for the second. Mode 0 keeps what lies below the threshold and fades above it, mode 1
    // does the reverse, and mode 2 fades to both sides.
    const Case cases[] = {
        {0, 0, {0.5f, 0.2f}},  // the colour, its hue kept, times the fade
        {0, 1, {1.0f, 0.25f}}, // the fade alone
        {1, 1, {0.0f, 1.0f}},  // 0.25 lies the whole range below
        {2, 1, {0.0f, 0.25f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " output " << c.outputMode);
        node.m_mode = c.mode;
        node.m_outputMode = c.outputMode;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(image));
        ASSERT_NE(out, nullptr);
        for (uint32_t x = 0; x < 2; ++x)
            EXPECT_NEAR(At(out, x, 0)[0], c.expected[x], 1e-4f) << x;
        GiveBack(out);
    }
}

TEST_F(VideoKeyNodesGLTest, RecolourTakesThePaletteOfItsFirstSourceBeforeTheResource)
{
    if (NoDevice())
        GTEST_SKIP();
    const KeyPixel grey = {0.5f, 0.5f, 0.5f, 0.75f};
    D3D11::Texture* image = Flat(4, 2, grey);
    D3D11::Texture* red = Flat8(4, 1, 0xFF0000FFu);
    D3D11::Texture* yellow = Flat8(4, 1, 0xFF00FFFFu);
    D3D11::Texture* cyan = Flat8(4, 1, 0xFFFFFF00u);
    auto& ramp = Make<ColourRampNode>();
    ramp.m_colourCount = 1;
    // Blue, and only the envelopes count: the ramp is brought up to date.
    for (int c = 0; c < 4; ++c)
        ramp.m_colourEnvelopes[c].m_currentValue = c == 2 || c == 3 ? 1.0f : 0.0f;
    auto& plane = Make<ImagePlaneNode>();
    plane.m_defaultTexture = yellow;
    auto& image2D = Make<Image2DNode>();
    // Differs from the linked video's cyan, so a wrong order of the two would show as red.
    image2D.m_defaultTexture = red;
    // The 2D image shows its linked video's image before its own.
    auto& video = Make<KeyTestSource>(cyan);
    // Without this the video node would hold no copy, and both cases that expect cyan from it
    // would fail.
    Produce(video);
    image2D.m_imageInput.AddNode(&video);
    // Has the same cyan image but is never run, so cyan in its cases would mean that the node read
    // the image past the missing output copy.
    auto& unproduced = Make<KeyTestSource>(cyan);

    auto& node = Make<VideoRecolourNode>();
    struct Case
    {
        const char* name;
        Core::BaseNode* source;
        D3D11::Texture* resource;
        bool drawn;
        KeyPixel colour;
    };
    // The alpha of 0.75 is the input's in each drawn case; the palette changes colour alone. A
    // linked source goes before the resource, but one that has no image yet falls back to it. With
    // neither, nothing is drawn and the output stays null.
    const Case cases[] = {
        {"nothing", nullptr, nullptr, false, {}},
        {"resource", nullptr, red, true, {1, 0, 0, 0.75f}},
        {"ramp over resource", &ramp, red, true, {0, 0, 1, 0.75f}},
        {"image plane", &plane, red, true, {1, 1, 0, 0.75f}},
        {"2D image with a video", &image2D, nullptr, true, {0, 1, 1, 0.75f}},
        {"video node", &video, red, true, {0, 1, 1, 0.75f}},
        {"video node without output", &unproduced, red, true, {1, 0, 0, 0.75f}},
        {"video node without output or resource", &unproduced, nullptr, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node.m_sourceImageInput.ClearNodes();
        if (c.source)
            node.m_sourceImageInput.AddNode(c.source);
        // Set anew for each case, null included, so that the resource of the case before cannot
        // serve as a fallback.
        node.m_paletteTexture = c.resource;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(image));
        ASSERT_EQ(out != nullptr, c.drawn);
        if (out)
            ExpectPixel(At(out, 3, 1), c.colour, 2.0f / 255.0f);
        GiveBack(out);
    }
    // A later change of the ramp's colour shows at once.
    node.m_sourceImageInput.ClearNodes();
    node.m_sourceImageInput.AddNode(&ramp);
    // Raises green beside the blue already there, which makes cyan. The test does not update the
    // ramp, so Process must do that before it reads the palette.
    ramp.m_colourEnvelopes[1].m_currentValue = 1.0f;
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, AsInput(image));
    ASSERT_NE(out, nullptr);
    ExpectPixel(At(out, 0, 0), {0, 1, 1, 0.75f}, 2.0f / 255.0f);
    GiveBack(out);
    // The fixture destroys the nodes together, so links between them are cut first and no input is
    // left pointing at a node that has gone.
    node.m_sourceImageInput.ClearNodes();
    image2D.m_imageInput.ClearNodes();
}

// The composite's images: the input b = (0.2, 0.4, 0.6) and the source a =
// (0.6, 0.4, 0.2), both opaque; every formula gives its own colour.
constexpr uint32_t kKeyCompositeInput = 0xFF996633u;
// The bytes 33, 66 and 99 are 51, 102 and 153 of 255, exactly 0.2, 0.4 and 0.6. This constant has
// red and blue the other way round from the input.
constexpr uint32_t kKeyCompositeSource = 0xFF336699u;

TEST_F(VideoKeyNodesGLTest, CompositeDrawsEachBlendModeOverACopyOfTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* input = Flat8(4, 2, kKeyCompositeInput);
    auto& source = Make<KeyTestSource>(Flat8(4, 2, kKeyCompositeSource));
    Produce(source);
    auto& node = Make<VideoCompositeNode>();
    node.m_compositeSourceInput.AddNode(&source);
    // Halves the source in the composite mode. The other modes' expected colours come from the
    // source as it is, so the tint must not reach them.
    node.m_colour1 = Core::Colour(0.5f, 0.5f, 0.5f, 1.0f);
    struct Case
    {
        int32_t mode;
        float blendAmount;
        KeyPixel expected;
    };
    // Worked for b = 0.2 and a = 0.6 in red: screen 1 - 0.8 * 0.4 = 0.68, exclusion 0.8 - 0.24 =
    // 0.56, dodge 0.2 / 0.4 = 0.5, light 0.2 + 1.2 - 1 = 0.4. Burn, 1 - 0.8 / 0.6, falls below
    // zero and is cut to 0. Overlay turns on the input: 2 * 0.2 * 0.6 = 0.24 in red, but in blue,
    // where b is over a half, 1 - 2 * 0.4 * 0.8 = 0.36.
    const Case cases[] = {
        // The input over the source times colour 1 (0.3, 0.2, 0.1), a
        // quarter of the way.
        {VideoCompositeNode::kComposite, 0.25f, {0.275f, 0.25f, 0.225f, 1}},
        {VideoCompositeNode::kLinear, 1, {0.6f, 0.4f, 0.2f, 1}},
        {VideoCompositeNode::kAdd, 1, {0.8f, 0.8f, 0.8f, 1}},
        {VideoCompositeNode::kSubtract, 1, {0.0f, 0.0f, 0.4f, 1}},
        {VideoCompositeNode::kMultiply, 1, {0.12f, 0.16f, 0.12f, 1}},
        {VideoCompositeNode::kMax, 1, {0.6f, 0.4f, 0.6f, 1}},
        {VideoCompositeNode::kMin, 1, {0.2f, 0.4f, 0.2f, 1}},
        {VideoCompositeNode::kScreen, 1, {0.68f, 0.64f, 0.68f, 1}},
        {VideoCompositeNode::kLight, 1, {0.4f, 0.2f, 0.0f, 1}},
        {VideoCompositeNode::kDifference, 1, {0.4f, 0.0f, 0.4f, 1}},
        {VideoCompositeNode::kExclusion, 1, {0.56f, 0.48f, 0.56f, 1}},
        {VideoCompositeNode::kDodge, 1, {0.5f, 0.6667f, 0.75f, 1}},
        {VideoCompositeNode::kBurn, 1, {0.0f, 0.0f, 0.0f, 1}},
        {VideoCompositeNode::kNegate, 1, {0.8f, 0.8f, 0.8f, 1}},
        {VideoCompositeNode::kOverlay, 1, {0.24f, 0.32f, 0.36f, 1}},
        // Half the blend amount with the source's alpha used: half way
        // from the input to the screen.
        {VideoCompositeNode::kScreen, 0.5f, {0.44f, 0.52f, 0.64f, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << VideoCompositeNode::kBlendModeNames[c.mode] << " " << c.blendAmount);
        node.m_blendMode = c.mode;
        node.m_blendAmount.m_currentValue = c.blendAmount;
        node.m_useAlphaChannel = c.mode == VideoCompositeNode::kComposite ? 0 : 1;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(input));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
        EXPECT_EQ(out->m_desc.width, 4u);
        // Blend states leave alpha to their own rules; the colour is what
        // the modes are about.
        ExpectPixel(At(out, 2, 1), c.expected, 3.0f / 255.0f, c.mode > VideoCompositeNode::kSubtract ? 4 : 3);
        // Shows that the composite leaves no target of its own locked besides the output it hands
        // on.
        EXPECT_EQ(LockedTargets(), 2) << "the output and the source's copy";
        GiveBack(out);
    }
    node.m_compositeSourceInput.ClearNodes();
}

TEST_F(VideoKeyNodesGLTest, CompositeRunsTheTechniquesOfItsMode)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* input = Flat8(4, 2, kKeyCompositeInput);
    auto& source = Make<KeyTestSource>(Flat8(4, 2, kKeyCompositeSource));
    auto& second = Make<KeyTestSource>(Flat8(4, 2, 0xFF000000u));
    Produce(source);
    Produce(second);
    auto& node = Make<VideoCompositeNode>();
    node.m_compositeSourceInput.AddNode(&source);
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t copyToAlpha;
        std::vector<std::string> techniques;
    };
    // The formula and add modes copy the input first and then draw the source over the copy.
    // Composite and copy to alpha read both images in one technique and need no copy before it.
    const Case cases[] = {
        {"screen", VideoCompositeNode::kScreen, 0, {"CopyTarget", "BlendScreen"}},
        {"overlay", VideoCompositeNode::kOverlay, 0, {"CopyTarget", "BlendOverlay"}},
        {"add", VideoCompositeNode::kAdd, 0, {"CopyTarget", "BlendTarget"}},
        {"composite", VideoCompositeNode::kComposite, 0, {"CopyComposite"}},
        {"copy to alpha", VideoCompositeNode::kScreen, 1, {"CopyToAlpha"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node.m_blendMode = c.mode;
        node.m_copyToAlphaChannel = c.copyToAlpha;
        // A second source draws again, copy to alpha aside.
        node.m_compositeSourceInput.AddNode(&second);
        std::vector<std::string> techniques = c.techniques;
        // Screen with two sources thus runs CopyTarget, BlendScreen, BlendScreen: the input is
        // copied once, and each source is drawn onto what is there.
        if (!c.copyToAlpha)
            techniques.push_back(c.techniques.back());
        // The operation runs many times over, so it has to give its output back each time or the
        // locked targets would pile up.
        EXPECT_EQ(TechniquesOf(node.m_visionUtils, [&] {
                      D3D11::RenderTarget* out = nullptr;
                      node.Process(m_ctx, out, AsInput(input));
                      EXPECT_NE(out, nullptr);
                      GiveBack(out);
                  }),
                  techniques);
        // Back to the one source, so that the next case can add the second again without linking
        // it twice.
        node.m_compositeSourceInput.RemoveNode(&second);
    }
    node.m_compositeSourceInput.ClearNodes();
}

TEST_F(VideoKeyNodesGLTest, CopyToAlphaTakesTheFirstSourcesLuminanceWhateverTheMode)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* input = Flat8(4, 2, kKeyCompositeInput);
    // A mid grey, then white: only the grey may show.
    auto& grey = Make<KeyTestSource>(Flat8(4, 2, 0xFF808080u));
    auto& white = Make<KeyTestSource>(Flat8(4, 2, 0xFFFFFFFFu));
    Produce(grey);
    Produce(white);
    auto& node = Make<VideoCompositeNode>();
    node.m_copyToAlphaChannel = 1;
    node.m_compositeSourceInput.AddNode(&grey);
    node.m_compositeSourceInput.AddNode(&white);
    // One mode of each kind, drawn alone, by a formula without a branch and by overlay; the copy
    // to alpha has to go before the blend mode in each.
    for (int32_t mode : {VideoCompositeNode::kComposite, VideoCompositeNode::kMultiply, VideoCompositeNode::kOverlay})
    {
        SCOPED_TRACE(mode);
        node.m_blendMode = mode;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(input));
        ASSERT_NE(out, nullptr);
        // The colours are the input's and the alpha is the grey's 128 / 255. A white source drawn
        // after it would have brought alpha to 1.
        ExpectPixel(At(out, 1, 1), {0.2f, 0.4f, 0.6f, 128.0f / 255.0f}, 2.0f / 255.0f);
        GiveBack(out);
    }
    node.m_compositeSourceInput.ClearNodes();
}

TEST_F(VideoKeyNodesGLTest, CompositeWithoutASourceImagePassesItsInputOn)
{
    if (NoDevice())
        GTEST_SKIP();
    const KeyPixel colour = {0.2f, 0.4f, 0.6f, 1.0f};
    auto& chain = Make<KeyTestSource>(Flat(4, 2, colour));
    auto& node = Make<VideoCompositeNode>();
    chain.AddChild(&node);
    auto& unproduced = Make<KeyTestSource>(Flat8(4, 2, kKeyCompositeSource));
    auto& disabled = Make<KeyTestSource>(Flat8(4, 2, kKeyCompositeSource));
    // The copy is made before the node is disabled, so the source does hold an image and is passed
    // over for being disabled and nothing else.
    Produce(disabled);
    disabled.SetActiveFlag(false);
    Scenegraph::Node other;
    struct Case
    {
        const char* name;
        Core::BaseNode* source;
    };
    for (const Case& c : {Case{"no link", nullptr}, Case{"a video node without output", &unproduced},
                          Case{"a disabled video node", &disabled}, Case{"a node without an image", &other}})
    {
        SCOPED_TRACE(c.name);
        node.m_compositeSourceInput.ClearNodes();
        if (c.source)
            node.m_compositeSourceInput.AddNode(c.source);
        for (int32_t mode : {VideoCompositeNode::kComposite, VideoCompositeNode::kScreen})
        {
            node.m_blendMode = mode;
            // Tries the copy to alpha together with screen, so that both ways of drawing are seen
            // to end early without a source image.
            node.m_copyToAlphaChannel = mode == VideoCompositeNode::kScreen;
            D3D11::RenderTarget* out = nullptr;
            node.Process(m_ctx, out, AsInput(Flat(4, 2, colour)));
            EXPECT_EQ(out, nullptr);
            // Compared exactly, as the float pixels are only copied on their way through the
            // chain.
            EXPECT_EQ(RunChain(chain), std::vector<KeyPixel>(8, colour));
        }
    }
    // Eight runs with no source image leave nothing locked beyond what Produce left there.
    EXPECT_EQ(LockedTargets(), 1) << "the disabled source's copy";
    node.m_compositeSourceInput.ClearNodes();
    chain.RemoveChild(&node);
}

TEST_F(VideoKeyNodesGLTest, FloodFillStopsAtTheEdgesOfItsVideoLinkOrElseAtItsOwn)
{
    if (NoDevice())
        GTEST_SKIP();
    // An 8 x 2 mid-grey image, transparent but for its seed column x = 0,
    // with a transparent white line at x = 4: the line's edges, grown,
    // close columns 2 to 6.
    constexpr uint32_t kWidth = 8;
    std::vector<KeyPixel> pixels(kWidth * 2, KeyPixel{0.5f, 0.5f, 0.5f, 0.0f});
    for (uint32_t y = 0; y < 2; ++y)
    {
        pixels[y * kWidth + 0][3] = 1.0f;
        // The line differs in colour but is transparent too, so it holds the fill back through its
        // edges and not through its alpha.
        pixels[y * kWidth + 4] = {1.0f, 1.0f, 1.0f, 0.0f};
    }
    D3D11::Texture* image = Image(kWidth, 2, pixels);
    auto& blackEdges = Make<KeyTestSource>(Flat8(kWidth, 2, 0xFF000000u));
    Produce(blackEdges);
    auto& unproduced = Make<KeyTestSource>(Flat8(kWidth, 2, 0xFF000000u));
    Scenegraph::Node other;
    auto& node = Make<VideoFloodFillNode>();
    struct Case
    {
        const char* name;
        Core::BaseNode* edges;
        int32_t iterations;
        uint32_t filledColumns;
    };
    // The fill moves one column a pass from x = 0: three passes reach 1 + 3 = 4 columns and twenty
    // are more than the seven needed. With the image's own edges it stops after columns 0 and 1. A
    // black edge image closes nothing, so the whole width fills. A count below zero acts like none
    // and leaves the seed.
    const Case cases[] = {
        {"no link", nullptr, 20, 2},
        {"a link to a node that is no video node", &other, 20, 2},
        {"a video node without output yet", &unproduced, 20, 2},
        {"a video node without edges", &blackEdges, 20, kWidth},
        {"a video node, three passes", &blackEdges, 3, 4},
        {"no passes", &blackEdges, 0, 1},
        {"passes below zero", nullptr, -4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node.m_edgeImageInput.ClearNodes();
        if (c.edges)
            node.m_edgeImageInput.AddNode(c.edges);
        node.m_iterations = c.iterations;
        // Counted first because the copy of the black edges is locked throughout.
        const int32_t lockedBefore = LockedTargets();
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(image));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(LockedTargets(), lockedBefore + 1) << "the edges went back";
        const std::vector<KeyPixel> filled = Pixels(out->m_texture.Get());
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            // Filled pixels take the seed's colour and alpha and not their own, so with black
            // edges the white line at x = 4 turns grey as well. What the fill does not reach comes
            // out as transparent black.
            const KeyPixel expected = x < c.filledColumns ? KeyPixel{0.5f, 0.5f, 0.5f, 1.0f} : KeyPixel{0, 0, 0, 0};
            ExpectPixel(filled[kWidth + x], expected, 2.0f / 255.0f);
        }
        GiveBack(out);
    }
    // No render jobs are submitted in this test, so the request came from Process itself, which
    // drew with its own edges in the meantime.
    EXPECT_EQ(unproduced.m_outputNeeded, 1) << "an edge video node is asked for its output";
    node.m_edgeImageInput.ClearNodes();
}

TEST_F(VideoKeyNodesGLTest, RenderOutputBelowARenderSourceDrawsDuringTheChainAndAddsNoElement)
{
    if (NoDevice())
        GTEST_SKIP();
    const KeyPixel colour = {0.2f, 0.4f, 0.6f, 1.0f};
    struct Case
    {
        const char* name;
        uint32_t sourcePrime;
        bool enabled;
        int32_t elements;
        bool drawnInChain;
    };
    // The prime is multiplied into the source's type id, and that factor is how the node tells a
    // render source. With 1 the source is a plain video node and the drawing is left to an
    // element.
    const Case cases[] = {
        {"below a render source", VideoRenderOutputNode::kRenderSourcePrime, true, 0, true},
        {"below another source", 1, true, 1, false},
        {"disabled", 1, false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& source = Make<KeyTestSource>(Flat(4, 2, colour), c.sourcePrime);
        auto& node = Make<VideoRenderOutputNode>();
        source.AddChild(&node);
        // The source is named as the head of its own chain before the jobs are submitted, as the
        // node goes by it to choose between drawing in the chain and adding an element.
        source.SetChainSource(&source);
        node.SetActiveFlag(c.enabled);
        // The manager is not reset between the cases, so the elements are counted from here, and
        // the new one is found at this index.
        const int32_t before = m_manager->m_effectElements.GetCount();
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        ASSERT_EQ(m_manager->m_effectElements.GetCount() - before, c.elements);
        EXPECT_EQ(node.m_renderSource, c.drawnInChain ? 1 : 0);

        // The chain runs with a red target bound, and passes the image on.
        D3D11::RenderTargetLease screen = Cache().LeaseRenderTarget(4, 2, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        // Red occurs nowhere in the image, so a pixel that is still red was not drawn over.
        screen->Clear(1, 0, 0, 1);
        D3D11::RenderTarget* targets[] = {screen.Get()};
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        // Run while the screen is bound: the chain draws to targets of its own, so it has to bring
        // the screen back before the node draws to it.
        EXPECT_EQ(RunChain(source), std::vector<KeyPixel>(8, colour));
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        const KeyPixel red = {1, 0, 0, 1};
        ExpectPixel(At(screen, 3, 1), c.drawnInChain ? colour : red, 1.0f / 255.0f);
        // An enabled node keeps the output copy it shows.
        EXPECT_EQ(node.m_outputTarget != nullptr, c.enabled);

        if (c.elements)
        {
            // The count checked above guarantees an element at this index.
            auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[before]);
            EXPECT_EQ(element->m_node, &node);
            EXPECT_EQ(element->m_effectShader, node.GetEffect());
            EXPECT_EQ(element->m_geometry, node.GetTriangle());
            EXPECT_EQ(element->m_frustumTest, 0);
            EXPECT_EQ(element->m_castsShadows, 0);
            ASSERT_NE(element->m_callback, nullptr);
            screen->Clear(1, 0, 0, 1);
            ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
            // The callback draws to the target bound by the caller, so the screen is pushed again
            // first. It answers false even though it has drawn.
            EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), 0, nullptr));
            ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            ExpectPixel(At(screen, 0, 0), colour, 1.0f / 255.0f);
            // Without an output copy the element draws nothing.
            node.ResetState();
            // The element stays in the manager and still points at the node, so its callback can
            // come after the node has let go of its copy and has to cope with that.
            EXPECT_EQ(node.m_outputTarget, nullptr);
            screen->Clear(1, 0, 0, 1);
            ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
            EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), 0, nullptr));
            ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            ExpectPixel(At(screen, 0, 0), red, 1.0f / 255.0f);
        }
        source.RemoveChild(&node);
    }
}

TEST_F(VideoKeyNodesGLTest, RenderOutputsShareOneEffectThatGoesWithTheLast)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = m_ctx.Services();
    ASSERT_NE(services, nullptr);
    // Looks the effect up by its key without making one, so null means that no node holds it any
    // longer.
    const auto shared = [services] { return services->FindShared<BaseShader>(VisionProcessingUtils::kMainEffectKey); };
    {
        // Held here and not built with Make, since the fixture would keep the nodes alive to the
        // end of the test and the last owner would not go.
        auto first = std::make_unique<VideoRenderOutputNode>();
        auto second = std::make_unique<VideoRenderOutputNode>();
        ASSERT_NE(first->GetEffect(), nullptr);
        ASSERT_NE(first->GetEffect()->GetEffect(), nullptr);
        EXPECT_EQ(first->GetEffect(), second->GetEffect());
        EXPECT_EQ(first->GetTriangle(), second->GetTriangle());
        EXPECT_EQ(shared(), first->GetEffect());
        // The first node goes while the second still uses the effect, so the shared one must not
        // end with the node that got it first.
        first.reset();
        EXPECT_EQ(shared(), second->GetEffect());
    }
    // Both nodes are gone with the scope above, so the services keep no reference of their own
    // that would hold the effect alive.
    EXPECT_EQ(shared(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
