/*
 * Checks the two integer hashes on the CPU, then ActiveTileDispatch on the GPU with a probe effect
 * that records what ran. A dispatch test first has FillTiles write tile records and their count
 * into the layer, then RunCounting runs the dispatch over them and Words copies the counters back
 * for comparison. The device, manager and probe are shared by the suite, while the context, layer
 * and dispatch are new for each test. Buffers are unbound from the probe after use, since it
 * outlives them.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::EmbeddedEffectBlob {
// Bytes of the probe effect, whose techniques FillRecords, CountTiles, HashValues and
// FoldedEntries are run by name below.
extern const uint8_t* const kActiveTileProbe;
extern const size_t kActiveTileProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {
namespace {

// ---- The hashes -----------------------------------------------------------------------

TEST(ScreenSpaceHashTest, KnownValuesAndThirtyOneBits)
{
    // With n = 0 the product vanishes and the added constant is left; it is below 2^31, so the
    // mask changes nothing.
    EXPECT_EQ(ScreenSpaceHash(0), 1376312589u);
    // n = 1: n ^ (n << 13) = 8193, worked by hand in 32-bit arithmetic.
    const uint32_t n = 8193u;
    EXPECT_EQ(ScreenSpaceHash(1), (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu);
    for (uint32_t v : {1u, 2u, 3u, 255u, 65535u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
        EXPECT_LT(ScreenSpaceHash(v), 0x80000000u) << v;
    // The odd multiplier wraps in 32 bits and spreads the small counter over the whole input range
    // without making two inputs equal.
    for (uint32_t v = 0; v < 100000; v += 7)
        ASSERT_LT(ScreenSpaceHash(v * 2654435761u), 0x80000000u) << v;
}

TEST(IntegerHashTest, MixesEveryInputAndIsPure)
{
    // A hand-stepped value of the mixing chain for 0.
    uint32_t n = 0xbc602fu * 0x9E3779B9u;
    n ^= (n >> 26) ^ (n << 6);
    n *= 0x9E3779B9u;
    n += (n >> 12) ^ (n << 5);
    EXPECT_EQ(IntegerHash(0), n);
    // Compiles only if the hash is a constant expression, so its result cannot depend on run-time
    // state.
    static_assert(IntegerHash(7) == IntegerHash(7));
    // Neighbouring seeds give different values, and the top bits vary (the
    // kernels scale by 2^-32, so a hash stuck in low bits would not jitter).
    std::vector<uint32_t> seen;
    uint32_t highBits = 0;
    for (uint32_t s = 0; s < 64; ++s)
    {
        const uint32_t h = IntegerHash(s);
        for (uint32_t other : seen)
            ASSERT_NE(h, other) << s;
        seen.push_back(h);
        // The top five bits pick one of 32 buckets, and each bucket hit sets its bit: a hash of
        // 0xF8000000 sets bit 31. The 64 seeds must reach at least 17 buckets.
        highBits |= 1u << (h >> 27);
    }
    EXPECT_GT(__builtin_popcount(highBits), 16);
}

// ---- The dispatch on the GPU ----------------------------------------------------------

class ActiveTileDispatchGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    // An early return leaves the later members null. Without a GPU the tests skip; if the render
    // device fails to open, the assertions in SetUp report it, as nothing can be asserted per test
    // from here.
    static void SetUpTestSuite()
    {
        Platform::Gpu::Test::GpuTestDevice* gpu = Platform::Gpu::Test::GpuTestDevice::Get();
        if (!gpu)
            return;
        s_renderDevice = new D3D11::RenderDevice();
        if (!s_renderDevice->OpenWithDevice(gpu->GetDevice(), gpu->GetContext()))
            return;
        s_manager = new RenderManager();
        s_probe = new BaseShader();
        s_probeCreated = D3D11::CreateBuiltInEffect(*s_probe, EmbeddedEffectBlob::kActiveTileProbe,
                                                    EmbeddedEffectBlob::kActiveTileProbeSize);
    }

    // Undoes the setup in reverse, so the probe and the manager go while the device still exists.
    // The null checks cover a setup that stopped early.
    static void TearDownTestSuite()
    {
        if (s_probe)
            s_probe->Release();
        s_probe = nullptr;
        delete s_manager;
        s_manager = nullptr;
        if (s_renderDevice)
            s_renderDevice->ReleaseResources();
        delete s_renderDevice;
        s_renderDevice = nullptr;
    }

    void SetUp() override
    {
        GpuGLTest::SetUp();
        if (NoDevice())
            return;
        ASSERT_NE(s_manager, nullptr);
        ASSERT_TRUE(s_probeCreated);
        m_ctx.m_renderManager = s_manager;
        ASSERT_NE(RenderCache(m_ctx), nullptr);
    }

    void TearDown() override
    {
        m_layer.ReleaseFrameResources();
        GpuGLTest::TearDown();
    }

    // Gives the layer `tiles` tile records, those whose index is a multiple
    // of `period` flagged with `flag`, and its tile dispatch arguments.
    void FillTiles(uint32_t tiles, uint32_t period, uint32_t flag)
    {
        D3D11::RenderTargetCache* cache = RenderCache(m_ctx);
        m_layer.m_tileInfoBuffer =
            cache->LeaseStructuredBuffer(tiles, ActiveTileDispatch::kTileRecordSize, false, true);
        m_layer.m_tileCountBuffer = cache->LeaseRawBuffer(16);
        ASSERT_TRUE(m_layer.m_tileInfoBuffer && m_layer.m_tileCountBuffer);
        s_probe->SetParam("PROBETILECOUNT", tiles);
        s_probe->SetParam("PROBEFLAGPERIOD", period);
        s_probe->SetParam("PROBEFLAG", flag);
        s_probe->SetWritable("RWPROBERECORDS", m_layer.m_tileInfoBuffer.Get());
        s_probe->SetWritable("RWPROBERECORDCOUNT", m_layer.m_tileCountBuffer.Get());
        ASSERT_TRUE(s_probe->DispatchTechnique(m_ctx, "FillRecords", tiles));
        // The records are input to the dispatch that follows, and D3D11 does not let a resource be
        // bound for writing and reading at once. The casts name the buffer kind, which a bare
        // nullptr would leave open.
        s_probe->SetWritable("RWPROBERECORDS", static_cast<D3D11::StructuredBuffer*>(nullptr));
        s_probe->SetWritable("RWPROBERECORDCOUNT", static_cast<D3D11::RawBuffer*>(nullptr));
        m_layer.UpdateTileDispatchArguments();
    }

    // Runs the dispatch with the counting pass; returns the counts: the
    // groups that found a tile, then each tile's visits.
    std::vector<uint32_t> RunCounting(uint32_t tiles, uint32_t flag, bool& ran)
    {
        Core::Ref<D3D11::StructuredBuffer> visits = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // Element 0 counts groups and element 1 + t the visits to tile t, hence one more than the
        // tiles. ASSERT_TRUE cannot be used in a function that returns a value.
        EXPECT_TRUE(visits->Create(tiles + 1, 4, false, true, nullptr));
        visits->ClearUAVUint(0);
        // The same parameter held the flag to write in FillTiles; from here it is the flag to look
        // for. The two may differ, as in the case that fills with 4 and tests for 16.
        s_probe->SetParam("PROBEFLAG", flag);
        s_probe->SetWritable("RWPROBEVISITS", visits.Get());
        ran = m_dispatch.Run(m_ctx, m_layer, *s_probe, {"CountTiles"});
        s_probe->SetWritable("RWPROBEVISITS", static_cast<D3D11::StructuredBuffer*>(nullptr));
        return Words(visits.Get());
    }

    static std::vector<uint32_t> Words(D3D11::StructuredBuffer* buffer)
    {
        std::vector<uint32_t> words(size_t(buffer->m_elementCount) * buffer->m_elementSize / 4);
        const void* data = buffer->LockDebugBuffer();
        EXPECT_NE(data, nullptr);
        // If the lock fails the words stay zero but keep their full count, so callers can still
        // index them.
        if (data)
            std::memcpy(words.data(), data, words.size() * 4);
        if (buffer->m_debugBuffer)
            buffer->m_debugBuffer->Unlock();
        return words;
    }

    static inline D3D11::RenderDevice* s_renderDevice = nullptr;
    static inline RenderManager* s_manager = nullptr;
    static inline BaseShader* s_probe = nullptr;
    static inline bool s_probeCreated = false;

    RenderContext m_ctx;
    RenderLayer m_layer;
    ActiveTileDispatch m_dispatch;
};

TEST_F(ActiveTileDispatchGLTest, ShaderHashMatchesTheHostOne)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::StructuredBuffer> hashes = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(hashes->Create(64, 4, false, true, nullptr));
    s_probe->SetWritable("RWPROBEHASHES", hashes.Get());
    ASSERT_TRUE(s_probe->DispatchTechnique(m_ctx, "HashValues", 64));
    s_probe->SetWritable("RWPROBEHASHES", static_cast<D3D11::StructuredBuffer*>(nullptr));
    const std::vector<uint32_t> words = Words(hashes.Get());
    ASSERT_EQ(words.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(words[i], ScreenSpaceHash(i)) << i;
}

// Which tiles a flag selects, from none to all; each listed tile is visited
// by exactly one group and no unlisted one is touched.
TEST_F(ActiveTileDispatchGLTest, VisitsExactlyTheFlaggedTiles)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t tiles, period, fillFlag, testFlag, expected;
    };
    // With period 3 the flagged tiles are 0, 3, ... 297, which makes 100 of 300.
    const Case cases[] = {
        {300, 1, 4, 16, 0},   // no tile holds the flag: no group runs
        {300, 1, 4, 4, 300},  // every tile holds it
        {300, 3, 16, 16, 100},
        {300, 7, 4, 0, 300},  // no flag: every tile below the count
        {1, 1, 4, 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tiles << " tiles, period " << c.period << ", flag " << c.testFlag);
        FillTiles(c.tiles, c.period, c.fillFlag);
        bool ran = false;
        const std::vector<uint32_t> counts = RunCounting(c.tiles, c.testFlag, ran);
        ASSERT_TRUE(ran);
        ASSERT_EQ(counts.size(), c.tiles + 1);
        EXPECT_EQ(counts[0], c.expected);
        for (uint32_t t = 0; t < c.tiles; ++t)
        {
            const bool flagged = c.testFlag == 0 || (t % c.period == 0 && (c.fillFlag & c.testFlag) != 0);
            ASSERT_EQ(counts[1 + t], flagged ? 1u : 0u) << "tile " << t;
        }
        // Hands the leased buffers back so that the next case leases ones for its own tile count.
        m_layer.ReleaseFrameResources();
    }
}

// A 3840 x 2160 layer's tiles are more groups than one dispatch axis takes;
// the folded dispatch still visits each of them once.
TEST_F(ActiveTileDispatchGLTest, VisitsEveryTileOfAFourKLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    // Tiles are 8 x 8 pixels, giving 480 x 270. D3D11 allows 65,535 groups on an axis, so a single
    // row cannot hold them.
    const uint32_t tiles = (3840 / 8) * (2160 / 8);
    ASSERT_EQ(tiles, 129600u);
    FillTiles(tiles, 1, 4);
    bool ran = false;
    const std::vector<uint32_t> counts = RunCounting(tiles, 4, ran);
    ASSERT_TRUE(ran);
    ASSERT_EQ(counts.size(), tiles + 1);
    EXPECT_EQ(counts[0], tiles);
    uint32_t wrong = 0;
    // The group total alone would miss one tile visited twice and another not at all. Summing the
    // errors gives one failure instead of thousands.
    for (uint32_t t = 0; t < tiles; ++t)
        wrong += counts[1 + t] != 1u;
    EXPECT_EQ(wrong, 0u);
}

// Where a group of a folded dispatch finds its entry: lists longer than one
// axis fold into rows, groups past the list find none, and a list longer
// than the dispatch limit stops at 4,194,304 (32,768 x 128 groups).
TEST_F(ActiveTileDispatchGLTest, FoldedGroupsFindTheirEntries)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kNone = 0xffffffffu;
    struct Case
    {
        uint32_t listed;
        uint32_t x, y, expected;
    };
    // The entry is y * width + x, and none if that is not below the list's length. For 129,600 the
    // width is 64,800 in two rows, so group (0, 1) finds 64,800. With 129,599 listed, group
    // (64799, 1) works out to 129,599, one past the last entry. At the limit, 127 * 32,768 +
    // 32,767 = 4,194,303.
    const Case cases[] = {
        {300, 299, 0, 299},         {300, 300, 0, kNone},
        {129600, 64799, 0, 64799},  {129600, 0, 1, 64800},     {129600, 64799, 1, 129599},
        {129599, 64799, 1, kNone},  {5000000, 32767, 127, 4194303}, {5000000, 0, 128, kNone},
    };
    // One group computes the entry for coordinates passed as parameters, so no list of five
    // million entries has to be built.
    Core::Ref<D3D11::StructuredBuffer> entries = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(entries->Create(1, 4, false, true, nullptr));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.listed << " listed, group (" << c.x << ", " << c.y << ")");
        s_probe->SetParam("PROBELISTED", c.listed);
        s_probe->SetParam("PROBEGROUPX", c.x);
        s_probe->SetParam("PROBEGROUPY", c.y);
        s_probe->SetWritable("RWPROBEENTRIES", entries.Get());
        ASSERT_TRUE(s_probe->DispatchTechnique(m_ctx, "FoldedEntries", 1));
        s_probe->SetWritable("RWPROBEENTRIES", static_cast<D3D11::StructuredBuffer*>(nullptr));
        EXPECT_EQ(Words(entries.Get())[0], c.expected);
    }
}

TEST_F(ActiveTileDispatchGLTest, LayerWithoutTileDataDispatchesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // Starts as true so that the false below must come from Run. The layer has had no FillTiles,
    // and flag 0 would otherwise select every tile.
    bool ran = true;
    const std::vector<uint32_t> counts = RunCounting(4, 0, ran);
    EXPECT_FALSE(ran);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(m_dispatch.GetArguments(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
