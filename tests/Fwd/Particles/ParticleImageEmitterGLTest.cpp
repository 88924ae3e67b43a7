/*
 * Builds a particle root with one image emitter, runs the root's pre-render job directly and reads
 * the particle buffers back to the CPU. A device test usually goes from UseImage through EmitOnce,
 * and Step for later frames, to Live, which turns positions back into pixels using the image size
 * UseImage stored. A test that needs another capacity calls Rebuild first, since that replaces the
 * emitter and its settings. Tests that link a video or motion node use locals, and unlink them
 * before they go out of scope. The shape, video frame and limit rules are tested without the
 * fixture.
 */
#include "Fwd/Particles/Emitters/ParticleGPUImageEmitterNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Core/System/Video.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldTestSupport.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"

// The image emitter inside a particle system's step on the software
// rasteriser, emitting from small images the test writes: which pixel each
// particle comes from (read back from its position on the unflipped image
// plane), its layer, its colour, and the per-pixel limit.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;
using Test::HalfToFloat;

// One element of the colour buffer: four half floats packed into two 32-bit words, unpacked in
// Live.
struct Words
{
    uint32_t w0, w1;
};

// MakeImage hands a vector of these to the texture as raw R8G8B8A8 rows, so the struct must stay
// four bytes in this channel order.
struct Rgba
{
    uint8_t r, g, b, a;
};

// A movie of a known length that records the frame it is asked for.
class FakeVideo : public Core::Video
{
public:
    // The length of ten frames is set here because the base class holds it.
    FakeVideo() { m_numFrames = 10; }
    bool SetFrame(float frame, float, float, bool) override
    {
        m_frame = frame;
        return true;
    }
    D3D11::Texture* GetTexture() override { return m_texture; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    const void* GetFrameData(int32_t) override { return nullptr; }
    // Starts at a value outside the movie, so a test that still finds -100 knows that SetFrame was
    // not called.
    float m_frame = -100.0f;
    D3D11::Texture* m_texture = nullptr;
};

// Owns the root and the emitter separately, although the emitter is also the root's child. The
// root therefore has to let go of the emitter before either is destroyed, which TearDown and
// Rebuild both do.
class ParticleImageEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Makes a system of the given capacity with settings under which results can be computed by
    // hand. The jobs must be created before the update shader is assigned, because that line goes
    // through m_preRenderJob.
    void Build(uint32_t capacity)
    {
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUImageEmitterNode>();
        m_root->SetEndTime(kLongTime);
        m_emitter->SetEndTime(kLongTime);
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(capacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        m_emitter->m_maxParticleCount.m_currentValue = float(capacity);
        // A rate of 10 times the step of 0.1 set below is 1, and one execution then fills the
        // system: the one-pixel test finds 64 live particles in 64 slots.
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        // Jitter would move particles off their pixel's corner, and the rounding in Live could
        // then name a neighbouring pixel.
        m_emitter->m_randomness.m_currentValue = 0.0f;
        m_emitter->m_flipImage = 0;
        m_ctx.m_timeStep = 0.1f;
    }

    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        Build(64);
    }

    void TearDown() override
    {
        // Without a device SetUp leaves the root null, so there is nothing to unlink.
        if (m_root)
            m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_root.reset();
        // The images are released before the base fixture tears down, after the emitter that used
        // them is gone.
        m_images.clear();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Replaces root and emitter, so settings and images given to the old emitter are lost; call it
    // before configuring anything. It needs a system that SetUp has built, hence only after the
    // NoDevice check.
    void Rebuild(uint32_t capacity)
    {
        m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_root.reset();
        Build(capacity);
    }

    // Keeps a reference in m_images and returns a plain pointer, which stays valid until TearDown.
    // The vector must hold width x height pixels in rows from y = 0, because the texture is
    // created straight from its memory.
    D3D11::Texture* MakeImage(uint32_t width, uint32_t height, const std::vector<Rgba>& pixels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, pixels.data(),
                                    width * 4));
        m_images.push_back(texture);
        return texture.Get();
    }

    // Remembers the size that Live needs to invert positions. Tests that supply an image by
    // another way and use Live set m_width and m_height themselves. The thickness flag is read at
    // the time of this call, so the thickness tests set it first.
    void UseImage(uint32_t width, uint32_t height, const std::vector<Rgba>& pixels)
    {
        m_width = width;
        m_height = height;
        m_emitter->SetImageTexture(MakeImage(width, height, pixels), m_emitter->m_useThickness != 0);
    }

    // T has to match the buffer's element layout, since the bytes are reinterpreted without
    // conversion.
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // The reference points into the current root's job and does not outlive a Rebuild.
    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // Starts the system over: the reset is requested first and carried out by the execution, so a
    // loop can call this repeatedly without particles of the previous round.
    void EmitOnce()
    {
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // Advances one frame without a reset, so earlier particles live on. The 0.1 has to agree with
    // m_timeStep set in Build.
    void Step()
    {
        m_root->m_preRenderJob->m_localTime += 0.1f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // A live particle translated back to image terms; slot is its index in the particle buffers
    // and stays the same between steps, which lets a test follow it.
    struct Particle
    {
        uint32_t slot;
        int px, py;
        float layer;
        Float4 colour;
    };

    // The live particles with the pixel and layer their plane position
    // gives back (jitter off, no flip, identity transforms).
    std::vector<Particle> Live()
    {
        const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
        const auto colours = Read<Words>(Buffers().m_colour);
        std::vector<Particle> live;
        for (uint32_t i = 0; i < positions.size(); ++i)
        {
            const Float4& p = positions[i];
            // The w component is the remaining life; zero or less marks an empty or dead slot.
            if (p.w <= 0.0f)
                continue;
            Particle particle;
            particle.slot = i;
            // Inverts x = 2 * px / width - 1. For width 5 and x = 0.2 this gives 1.2 * 0.5 * 5 =
            // 3. Rounding instead of truncating keeps a value such as 2.9999 on pixel 3.
            particle.px = int(std::lround((p.x + 1.0f) * 0.5f * float(m_width)));
            particle.py = int(std::lround((p.y + 1.0f) * 0.5f * float(m_height)));
            // Layer k lies at z = k / 255, so the product gives the layer number back.
            particle.layer = p.z * 255.0f;
            const uint32_t w0 = colours[i].w0, w1 = colours[i].w1;
            // Red and green are the low halves of the two words, blue and alpha the high halves,
            // so the channels alternate between the words.
            particle.colour = {HalfToFloat(w0 & 0xFFFF), HalfToFloat(w1 & 0xFFFF), HalfToFloat(w0 >> 16),
                               HalfToFloat(w1 >> 16)};
            live.push_back(particle);
        }
        return live;
    }

    // Pixels without a particle have no entry, so the map's size is the number of pixels hit. Keys
    // are sorted by x and then y, on which the cull mode test relies.
    std::map<std::pair<int, int>, int> CountByPixel()
    {
        std::map<std::pair<int, int>, int> counts;
        for (const Particle& p : Live())
            ++counts[{p.px, p.py}];
        return counts;
    }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUImageEmitterNode> m_emitter;
    std::vector<Core::Ref<D3D11::Texture>> m_images;
    RenderContext m_ctx;
    uint32_t m_width = 1;
    uint32_t m_height = 1;
};

TEST(HistopyramidShapeTest, LevelZeroHalvesThePaddedSizeAndTheLevelsReachOneTexel)
{
    struct Case
    {
        uint32_t w, h;
        bool minimumOne;
        uint32_t w0, h0, levels;
    };
    // Each side is padded to a power of two and halved: 5 x 3 becomes 8 x 4 and level zero 4 x 2,
    // followed by 2 x 1 and 1 x 1, three levels. A side of 1 would halve to 0; minimumOne decides
    // whether it is raised to 1 or left at 0.
    const Case cases[] = {
        {1, 1, true, 1, 1, 1},     {5, 3, true, 4, 2, 3},     {2, 2, true, 1, 1, 1},   {8, 1, true, 4, 1, 3},
        {1920, 1080, true, 1024, 1024, 11}, {1, 1, false, 0, 0, 1}, {1, 4, false, 0, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " " << c.minimumOne);
        const HistopyramidShape shape = HistopyramidShape::Of(c.w, c.h, c.minimumOne);
        EXPECT_EQ(shape.m_width, c.w0);
        EXPECT_EQ(shape.m_height, c.h0);
        EXPECT_EQ(shape.m_levels, c.levels);
    }
}

// The frame is time x rate, truncated and then wrapped: 0.5 s x 25 is 12.5, so 12, and 12 modulo
// 10 is 2. A time of -1 is held at 0 and not wrapped backwards. With a length of 0 there is no
// wrap, so 2 s gives 50.
TEST(ImageEmitterVideoFrameTest, NegativeTimeIsFrameZeroAndTheEndWraps)
{
    struct Case
    {
        float time;
        int32_t expected;
    };
    // 25 frames a second over 10 frames.
    for (const Case& c : {Case{-1.0f, 0}, Case{0.0f, 0}, Case{0.2f, 5}, Case{0.4f, 0}, Case{0.5f, 2}, Case{100.0f, 0}})
        EXPECT_EQ(ParticleGPUImageEmitterNode::VideoFrameAt(c.time, 25.0f, 10), c.expected) << c.time;
    // A reader that does not know its length is only held at 0.
    EXPECT_EQ(ParticleGPUImageEmitterNode::VideoFrameAt(2.0f, 25.0f, 0), 50);
    EXPECT_EQ(ParticleGPUImageEmitterNode::VideoFrameAt(-2.0f, 25.0f, 0), 0);
}

TEST(ImageEmitterLimitsTest, SpawnCountAndPerPixelLimit)
{
    EXPECT_EQ(ParticleGPUImageEmitterNode::MaxSpawnCountOf(30000.0f, 64), 64);
    EXPECT_EQ(ParticleGPUImageEmitterNode::MaxSpawnCountOf(10.7f, 64), 10);
    EXPECT_EQ(ParticleGPUImageEmitterNode::MaxSpawnCountOf(0.5f, 64), 0);
    ParticleGPUImageEmitterNode node;
    node.m_maxEmissionsPerPixel.m_currentValue = 2.9f;
    EXPECT_EQ(node.MaxEmissionsPerPixel(), 0x10000000);
    node.m_limitEmissions = 1;
    EXPECT_EQ(node.MaxEmissionsPerPixel(), 2);
}

TEST_F(ParticleImageEmitterGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name : {"IncrementEmissionCounter", "CountParticlesPerPixel", "GenerateImageCellCounts",
                             "GenerateLevelCellCounts", "EmitParticles", "GenerateAffectorVelocities"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
}

TEST_F(ParticleImageEmitterGLTest, NoImageMeansNotReadyAndNothingEmitted)
{
    if (NoDevice())
        GTEST_SKIP();
    // No image, video or linked node has been given. The job is still executed afterwards, so the
    // step itself has to cope with a missing source.
    EXPECT_FALSE(m_emitter->IsReadyToEmit(m_ctx));
    EmitOnce();
    EXPECT_TRUE(Live().empty());
}

TEST_F(ParticleImageEmitterGLTest, EveryPixelBelowTheThresholdWritesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    UseImage(4, 4, std::vector<Rgba>(16, Rgba{255, 255, 255, 20}));
    // Readiness depends on having an image, not on its content. Alpha 20 is about 0.078 and lies
    // below the emitter's untouched threshold, so the counts add up to zero and the execution has
    // nothing to pick from.
    EXPECT_TRUE(m_emitter->IsReadyToEmit(m_ctx));
    EmitOnce();
    EXPECT_TRUE(Live().empty());
}

TEST_F(ParticleImageEmitterGLTest, OnePixelImageEmitsEveryParticleFromIt)
{
    if (NoDevice())
        GTEST_SKIP();
    UseImage(1, 1, {Rgba{255, 0, 0, 255}});
    EmitOnce();
    const std::vector<Particle> live = Live();
    // The smallest pyramid has a single level, yet it has to serve the full capacity of 64.
    ASSERT_EQ(live.size(), 64u);
    for (const Particle& p : live)
    {
        EXPECT_EQ(p.px, 0);
        EXPECT_EQ(p.py, 0);
        EXPECT_EQ(p.layer, 0.0f);
    }
}

TEST_F(ParticleImageEmitterGLTest, OddSizedImageNeverPicksPaddingAndColoursAreThePixels)
{
    if (NoDevice())
        GTEST_SKIP();
    Rebuild(4096);
    std::vector<Rgba> pixels;
    // Red identifies the column and green the row, so no two pixels share a colour and a particle
    // coloured from the wrong pixel is noticed.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            pixels.push_back(Rgba{uint8_t(40 * x + 20), uint8_t(80 * y + 10), 128, 255});
    // The 5 x 3 image is padded to 8 x 4, which leaves 17 of 32 cells without a pixel; the range
    // checks below would catch a particle picked from one of them.
    UseImage(5, 3, pixels);
    EmitOnce();
    const std::vector<Particle> live = Live();
    ASSERT_EQ(live.size(), 4096u);
    std::map<std::pair<int, int>, int> counts;
    for (const Particle& p : live)
    {
        // These have to be assertions, because the pixel is used as an index into the vector a few
        // lines down.
        ASSERT_GE(p.px, 0);
        ASSERT_LT(p.px, 5);
        ASSERT_GE(p.py, 0);
        ASSERT_LT(p.py, 3);
        ++counts[{p.px, p.py}];
        const Rgba& c = pixels[size_t(p.py * 5 + p.px)];
        // The tolerance is smaller than one byte step, 1 / 255 or about 0.0039, so a neighbouring
        // byte value fails.
        EXPECT_NEAR(p.colour.x, c.r / 255.0f, 2e-3f);
        EXPECT_NEAR(p.colour.y, c.g / 255.0f, 2e-3f);
        EXPECT_NEAR(p.colour.z, c.b / 255.0f, 2e-3f);
        EXPECT_NEAR(p.colour.w, 1.0f, 1e-3f);
    }
    // Every pixel is picked, each about as often.
    EXPECT_EQ(counts.size(), 15u);
    // An even share is 4096 / 15 = 273, and a pixel passes with more than half of that, 136.
    for (const auto& [pixel, count] : counts)
        EXPECT_GT(count, 4096 / 15 / 2) << pixel.first << "," << pixel.second;
}

TEST_F(ParticleImageEmitterGLTest, OnlyQualifyingPixelsEmitByEachCullMode)
{
    if (NoDevice())
        GTEST_SKIP();
    // Pixel 0: bright, transparent; pixel 1: dark, opaque; pixel 2: bright, opaque.
    const std::vector<Rgba> pixels = {{255, 255, 255, 0}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    struct Case
    {
        int32_t mode;
        std::vector<int> pixels;
    };
    // Mode 0 takes pixels by alpha, mode 1 by brightness, and mode 2 demands both, which leaves
    // pixel 2 alone.
    for (const Case& c : {Case{0, {1, 2}}, Case{1, {0, 2}}, Case{2, {2}}})
    {
        SCOPED_TRACE(c.mode);
        m_emitter->m_pixelCullMode = c.mode;
        UseImage(4, 1, pixels);
        EmitOnce();
        std::vector<int> seen;
        for (const auto& [pixel, count] : CountByPixel())
            seen.push_back(pixel.first);
        // The image is one row high, so x names the pixel, and the sorted map yields the list in
        // ascending order.
        EXPECT_EQ(seen, c.pixels);
    }
}

TEST_F(ParticleImageEmitterGLTest, ThicknessSpreadsAPixelsCountOverLayers)
{
    if (NoDevice())
        GTEST_SKIP();
    Rebuild(256);
    m_emitter->m_useThickness = 1;
    // A threshold of zero is needed here: alpha 20 already fails the default one, so alpha 4 would
    // count nothing.
    m_emitter->m_alphaThreshold.m_currentValue = 0.0f;
    // Alpha 4 / 255 x 255 counts 4 at this pixel, the other pixel none.
    m_emitter->m_thickness.m_currentValue = 1.0f;
    UseImage(2, 1, {Rgba{255, 255, 255, 4}, Rgba{255, 255, 255, 0}});
    EmitOnce();
    std::map<int, int> layers;
    for (const Particle& p : Live())
    {
        EXPECT_EQ(p.px, 0);
        ++layers[int(std::lround(p.layer))];
    }
    // A count of 4 means layers 0 to 3. Of 256 particles each layer should get about 64, and more
    // than 32 is accepted.
    ASSERT_EQ(layers.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_GT(layers[k], 256 / 4 / 2) << k;
    // Without thickness every particle starts on the plane.
    m_emitter->m_useThickness = 0;
    // The reset inside removes the particles of the thick run, so the loop below sees none of
    // their layers.
    EmitOnce();
    for (const Particle& p : Live())
        EXPECT_EQ(p.layer, 0.0f);
}

TEST_F(ParticleImageEmitterGLTest, LimitOneEmitsOncePerPixelUntilItStopsQualifying)
{
    if (NoDevice())
        GTEST_SKIP();
    m_emitter->m_limitEmissions = 1;
    m_emitter->m_maxEmissionsPerPixel.m_currentValue = 1.0f;
    // With this long life nothing dies during the test, so the number of live particles equals the
    // number emitted so far.
    m_emitter->m_life.m_currentValue = 100.0f;
    const std::vector<Rgba> lit(4, Rgba{255, 255, 255, 255});
    UseImage(2, 2, lit);
    EmitOnce();
    // There is room for 64 particles and the rate would fill it, so it is the limit that stops at
    // one for each of the four pixels.
    EXPECT_EQ(Live().size(), 4u);
    Step();
    Step();
    EXPECT_EQ(Live().size(), 4u);
    // A frame without qualifying pixels resets the counters; the pixels
    // emit once more when they qualify again.
    UseImage(2, 2, std::vector<Rgba>(4, Rgba{0, 0, 0, 0}));
    Step();
    UseImage(2, 2, lit);
    Step();
    // Four particles from the first round are still alive and four were added after the blank
    // frame.
    EXPECT_EQ(Live().size(), 8u);
    const auto counts = CountByPixel();
    ASSERT_EQ(counts.size(), 4u);
    for (const auto& [pixel, count] : counts)
        EXPECT_EQ(count, 2);
}

TEST_F(ParticleImageEmitterGLTest, DeterministicPicksThePixelBySlotAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    Rebuild(256);
    // 15 pixels, not a power of two: the hash's low bits repeat every 256
    // numbers, so with 16 pixels a respawn list in slot order would give
    // emission number 256 + s the pixel of number s, as if picked by slot.
    UseImage(5, 3, std::vector<Rgba>(15, Rgba{255, 255, 255, 255}));
    // Every particle dies in the second step and is emitted again there,
    // with emission numbers 256 on.
    m_emitter->m_life.m_currentValue = 0.15f;
    for (uint8_t deterministic : {1, 0})
    {
        SCOPED_TRACE(int(deterministic));
        m_root->m_preRenderJob->m_deterministic = deterministic;
        EmitOnce();
        std::map<uint32_t, std::pair<int, int>> first;
        // Remembered by slot, because the respawned particle is compared with the one that had the
        // same slot before.
        for (const Particle& p : Live())
            first[p.slot] = {p.px, p.py};
        ASSERT_EQ(first.size(), 256u);
        Step();
        Step();
        // The slots emitted a second time.
        const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
        int again = 0, same = 0;
        for (const Particle& p : Live())
        {
            // A count of 2 selects slots that were emitted exactly twice, so both picks are known.
            if (properties[p.slot].m_spawnCount != 2)
                continue;
            ++again;
            same += first[p.slot] == std::pair<int, int>(p.px, p.py) ? 1 : 0;
        }
        // Makes sure that enough slots were respawned for the comparison of shares to mean
        // something.
        ASSERT_GT(again, 16);
        // Picked by slot, the second pixel has to equal the first one in all cases. Picked by
        // emission number, they agree by chance about once in 15, or 17 of 256, far below the half
        // allowed here.
        if (deterministic)
            EXPECT_EQ(same, again);
        else
            EXPECT_LT(same, again / 2);
    }
}

// The walk against a CPU walk of the same counts: pixels are visited in the
// pyramid's order (within every 2 x 2 block x before y, coarsest level
// first), and a particle's number lands on the pixel whose range of the
// running count holds it, on the layer of its place inside that range.
TEST_F(ParticleImageEmitterGLTest, DeterministicWalkLandsOnThePixelAndLayerOfACpuWalk)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSlots = 256, kWidth = 5, kHeight = 3;
    Rebuild(kSlots);
    m_root->m_preRenderJob->m_deterministic = 1;
    m_emitter->m_useThickness = 1;
    m_emitter->m_alphaThreshold.m_currentValue = 0.0f;
    m_emitter->m_thickness.m_currentValue = 1.0f;
    // Counts of 0 to 10 particles, one pixel with none.
    std::vector<Rgba> pixels;
    // Computed in floats like the shader and then truncated. Dividing by 255 and multiplying again
    // can end just below a whole number, so the plain alpha value could be one too high.
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < kWidth * kHeight; ++i)
    {
        // The formula gives 3, 10, 6, 2, 9 for the first row, and 0 at index 9, which is pixel (4,
        // 1).
        const uint8_t alpha = uint8_t((i * 7 + 3) % 11);
        pixels.push_back(Rgba{255, 255, 255, alpha});
        // The counting pass's arithmetic: (alpha - threshold) x thickness.
        counts.push_back(uint32_t(std::max(0.0f, (float(alpha) / 255.0f - 0.0f) * 255.0f)));
    }
    UseImage(kWidth, kHeight, pixels);
    EmitOnce();

    // Puts the bits of x at even and those of y at odd positions: (1, 0) gives 1, (0, 1) gives 2,
    // (2, 0) gives 4 and (3, 1) gives 7. The highest bits separate the largest blocks, so sorting
    // by this code visits the blocks as the pyramid does.
    auto interleaved = [](uint32_t x, uint32_t y) {
        uint32_t code = 0;
        for (uint32_t bit = 0; bit < 16; ++bit)
            code |= ((x >> bit) & 1u) << (2 * bit) | ((y >> bit) & 1u) << (2 * bit + 1);
        return code;
    };
    std::vector<uint32_t> order(kWidth * kHeight);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return interleaved(a % kWidth, a / kWidth) < interleaved(b % kWidth, b / kWidth);
    });
    uint32_t total = 0;
    for (uint32_t c : counts)
        total += c;
    // The total is the divisor of the ticket below and must not be zero.
    ASSERT_GT(total, 0u);

    const std::vector<Particle> live = Live();
    ASSERT_GT(live.size(), kSlots / 2);
    int compared = 0;
    for (const Particle& p : live)
    {
        // The shader's ticket: the slot's share of the total plus its hash.
        const float share = float(p.slot) / float(kSlots + 1) * float(total);
        // For slot 128 and a total of 76 the share is 128 / 257 x 76 = 37.85, truncated to 37. A
        // share within 0.001 of a whole number is left out.
        if (std::fabs(share - std::round(share)) < 1e-3f)
            continue; // the truncation could go either way on the GPU
        // The hash is converted to unsigned before the addition, so a negative value wraps instead
        // of giving a negative remainder.
        uint32_t r = (uint32_t(share) + uint32_t(ShaderStructures::IRand(int(p.slot)))) % total;
        uint32_t pixel = 0;
        for (uint32_t k : order)
        {
            // With counts 3 and 10 and r = 5, the first pixel is passed and leaves 2, and the
            // second holds it, at layer 2. The strict comparison means that a pixel with count 0
            // is passed over.
            if (r < counts[k])
            {
                pixel = k;
                break;
            }
            r -= counts[k];
        }
        SCOPED_TRACE(p.slot);
        EXPECT_EQ(p.px, int(pixel % kWidth));
        EXPECT_EQ(p.py, int(pixel / kWidth));
        EXPECT_EQ(std::lround(p.layer), long(r));
        ++compared;
    }
    // Guards against a test that passes because nearly all slots were skipped as ambiguous.
    EXPECT_GT(compared, int(kSlots) / 2);
}

TEST_F(ParticleImageEmitterGLTest, ADepthImagePlacesParticlesInFrontOfTheDepthCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    // A 2 x 1 image whose right pixel alone qualifies, at depth 0.5; the
    // nearest depth of its 5 x 5 block is the left pixel's 0.25.
    D3D11::Texture* image = MakeImage(2, 1, {Rgba{0, 0, 0, 0}, Rgba{255, 255, 255, 255}});
    const float depths[2] = {0.25f, 0.5f};
    auto depth = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(depth->Create(2, 1, 1, Platform::Gpu::Format::R32_Float, false, depths, 8));
    // The image comes from the linked node's first output and the depth from its second, so
    // UseImage is not called, and positions are read raw instead of through Live.
    VideoProcessingBaseNode video;
    video.m_endTime = kLongTime;
    video.m_outputTexture = image;
    video.m_secondOutputTexture = depth.Get();
    m_emitter->m_videoNode.AddNode(&video);
    for (int32_t kinect : {1, 0})
    {
        SCOPED_TRACE(kinect);
        m_emitter->m_useKinectDepths = kinect;
        EmitOnce();
        const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
        int live = 0;
        for (const Float4& p : positions)
        {
            if (p.w <= 0.0f)
                continue;
            ++live;
            // Pixel (1, 0): u = 0.5, v = 0.
            if (kinect)
            {
                EXPECT_NEAR(p.x, 0.0f, 1e-5f);
                // Depth 0.25 gives y = -1.7355 and z = 5.1198. The pixel's own depth of 0.5 would
                // double both, so this shows which depth was used.
                EXPECT_NEAR(p.y, -0.25f * 6.942161f, 1e-4f);
                EXPECT_NEAR(p.z, 0.25f * 20.479376f, 1e-4f);
            }
            else
            {
                // With the flag off the depth texture is ignored and the particle sits on the
                // image plane, at the pixel's corner.
                EXPECT_NEAR(p.x, 0.0f, 1e-5f);
                EXPECT_NEAR(p.y, -1.0f, 1e-5f);
                EXPECT_EQ(p.z, 0.0f);
            }
        }
        EXPECT_EQ(live, 64);
    }
    // The node is a local and the emitter outlives it, so the link has to be removed before the
    // test returns.
    m_emitter->m_videoNode.ClearNodes();
}

TEST_F(ParticleImageEmitterGLTest, OfTwoLinkedSourcesTheLastActiveOneWins)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* red = MakeImage(1, 1, {Rgba{255, 0, 0, 255}});
    D3D11::Texture* green = MakeImage(1, 1, {Rgba{0, 255, 0, 255}});
    VideoProcessingBaseNode first, second;
    first.m_outputTexture = red;
    second.m_outputTexture = green;
    // The shift along x tells the two nodes apart by their transform as well as by their texture.
    second.m_worldMatrix.m[3][0] = 2.0f;
    for (VideoProcessingBaseNode* node : {&first, &second})
    {
        node->m_endTime = kLongTime;
        m_emitter->m_videoNode.AddNode(node);
    }
    ParticleGPUImageEmitterNode::ImageSource source = m_emitter->ResolveImageSource(m_ctx, 0.0f);
    EXPECT_EQ(source.m_texture, green);
    EXPECT_EQ(source.m_matrix.m[3][0], 2.0f);
    EXPECT_TRUE(m_emitter->IsReadyToEmit(m_ctx));
    // Emitted from the input's image, placed by its transform.
    m_width = m_height = 1;
    EmitOnce();
    const std::vector<Particle> live = Live();
    ASSERT_FALSE(live.empty());
    EXPECT_NEAR(live[0].colour.y, 1.0f, 1e-3f);
    // Disabling the later node makes the earlier one win, and texture and matrix have to change
    // together.
    second.m_enabled = false;
    source = m_emitter->ResolveImageSource(m_ctx, 0.0f);
    EXPECT_EQ(source.m_texture, red);
    EXPECT_EQ(source.m_matrix.m[3][0], 0.0f);
    m_emitter->m_videoNode.ClearNodes();
}

TEST_F(ParticleImageEmitterGLTest, VideoSourceIsSteppedToItsFrameAndShown)
{
    if (NoDevice())
        GTEST_SKIP();
    FakeVideo video;
    video.m_texture = MakeImage(1, 1, {Rgba{0, 255, 0, 255}});
    m_width = m_height = 1;
    // Makes the video time negative, which VideoFrameAt holds at frame 0.
    m_emitter->m_timeOffset.m_currentValue = -1.0f;
    m_emitter->SetVideoSource(&video, false);
    EXPECT_EQ(m_emitter->GetImageTexture(), video.m_texture);
    EmitOnce();
    // The requested frame is 0 plus a small offset of 0.0001; the tolerance is tight enough to
    // tell it from a plain 0.
    EXPECT_NEAR(video.m_frame, 0.0001f, 1e-6f);
    const std::vector<Particle> live = Live();
    ASSERT_FALSE(live.empty());
    EXPECT_NEAR(live[0].colour.y, 1.0f, 1e-3f);
    EXPECT_NEAR(live[0].colour.x, 0.0f, 1e-3f);
    // Setting an image drops the video.
    m_emitter->SetImageTexture(video.m_texture, false);
    EXPECT_EQ(m_emitter->GetVideoSource(), nullptr);
}

TEST_F(ParticleImageEmitterGLTest, OpticalFlowPushesLivingParticlesAndAdaptsTheirColour)
{
    if (NoDevice())
        GTEST_SKIP();
    // The particles must survive the step that follows, because they are looked up again by slot.
    m_emitter->m_life.m_currentValue = 100.0f;
    m_emitter->m_maxParticleCount.m_currentValue = 8.0f;
    // Only pixel (2, 2) qualifies: its particles sit at the middle of the
    // image, away from the borders where the motion fades out.
    std::vector<Rgba> pixels(16, Rgba{0, 0, 0, 0});
    pixels[2 * 4 + 2] = Rgba{255, 255, 255, 255};
    UseImage(4, 4, pixels);
    EmitOnce();
    const std::vector<Particle> before = Live();
    ASSERT_EQ(before.size(), 8u);

    // Motion of one flow pixel a frame along +x, and full colour adaption
    // towards a red image.
    std::vector<Float4> motion(16, Float4{1.0f, 0.0f, 0.0f, 0.0f});
    auto flow = Core::MakeRefAdopted(new D3D11::Texture);
    // The last argument is the row pitch: 4 texels of 16 bytes.
    ASSERT_TRUE(flow->Create(4, 4, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, motion.data(), 4 * 16));
    VideoOpticalFlowNode flowNode;
    flowNode.m_flowTexture = flow.Get();
    m_emitter->m_motionVideoNode.AddNode(&flowNode);
    m_emitter->m_imageColourAdaption.m_currentValue = 1.0f;
    std::vector<Rgba> red(16, Rgba{255, 0, 0, 255});
    UseImage(4, 4, red);
    // Emission is switched off before the step; every pixel of the red image qualifies and would
    // otherwise add particles of its own.
    m_emitter->m_emitterActive.m_currentValue = 0.0f;
    Step();
    m_emitter->m_motionVideoNode.ClearNodes();
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const auto colours = Read<Words>(Buffers().m_colour);
    for (const Particle& p : before)
    {
        const Float4& now = positions[p.slot];
        // Pixel 2 of 4 lies at -1 + 2 * 2 / 4 = 0, so x has to grow beyond 0 while y stays there.
        EXPECT_GT(now.x, -1.0f + 2.0f * 2.0f / 4.0f + 1e-4f) << p.slot;
        EXPECT_NEAR(now.y, -1.0f + 2.0f * 2.0f / 4.0f, 1e-4f) << p.slot;
        // The particles were emitted white, so green falling from 1 to 0 shows the full adaption;
        // red alone was 1 already.
        EXPECT_NEAR(HalfToFloat(colours[p.slot].w0 & 0xFFFF), 1.0f, 2e-3f);
        EXPECT_NEAR(HalfToFloat(colours[p.slot].w1 & 0xFFFF), 0.0f, 2e-3f);
    }
}

// A field node linked as motion source moves the particles by its field
// texture; of two motion links the later one is used.
TEST_F(ParticleImageEmitterGLTest, AFieldNodeMovesLivingParticlesAndALaterLinkOverrides)
{
    if (NoDevice())
        GTEST_SKIP();
    m_emitter->m_life.m_currentValue = 100.0f;
    m_emitter->m_maxParticleCount.m_currentValue = 8.0f;
    std::vector<Rgba> pixels(16, Rgba{0, 0, 0, 0});
    pixels[2 * 4 + 2] = Rgba{255, 255, 255, 255};
    UseImage(4, 4, pixels);
    EmitOnce();
    const std::vector<Particle> before = Live();
    ASSERT_EQ(before.size(), 8u);

    // Returns an owning reference that the test keeps in a local, because the flow node is given
    // the plain pointer.
    auto textureOf = [](Float4 value) {
        const std::vector<Float4> texels(16, value);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(4, 4, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, texels.data(), 4 * 16));
        return texture;
    };
    auto alongX = textureOf(Float4{1.0f, 0.0f, 0.0f, 0.0f});
    auto alongY = textureOf(Float4{0.0f, 1.0f, 0.0f, 0.0f});
    VideoOpticalFlowNode flowNode;
    flowNode.m_flowTexture = alongX.Get();
    FieldNode field;
    const FieldTesting::HeldFieldTarget fieldOutput(alongY.Get());
    field.m_outputTarget2D = fieldOutput.Lease();
    // The order of these two calls is what is tested: the field is linked last and has to win.
    m_emitter->m_motionVideoNode.AddNode(&flowNode);
    m_emitter->m_motionVideoNode.AddNode(&field);
    m_emitter->m_emitterActive.m_currentValue = 0.0f;
    Step();
    m_emitter->m_motionVideoNode.ClearNodes();
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    for (const Particle& p : before)
    {
        SCOPED_TRACE(p.slot);
        const Float4& now = positions[p.slot];
        // The flow pushes along x and the field along y. An unchanged x together with a larger y
        // shows that the field replaced the flow and was not added to it.
        EXPECT_NEAR(now.x, -1.0f + 2.0f * 2.0f / 4.0f, 1e-4f);
        EXPECT_GT(now.y, -1.0f + 2.0f * 2.0f / 4.0f + 1e-4f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
