/*
 * Checks that pooled GPU resources held by a render context or a clone buffer record find their
 * way back to the render target cache. The fixture reads lock counts straight from the cache's
 * pools: a held resource has a count of one, a returned one stays in its pool with zero. One test
 * leaves post-process targets on a context and resets it, and the other follows clone buffers
 * through creation, release and a borrowed copy.
 */
#include <gtest/gtest.h>

#include <string>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Fwd/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using TestSupport::ReportCapture;

class RenderContextGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // The lock count of the entry holding `resource` in `pool`; -1 when the
    // pool does not hold it.
    static int LockCount(D3D11::RenderTargetCache::CacheEntryList& pool, const Core::RefCounter* resource)
    {
        // An absent resource gives -1 and not 0, so a check for 0 proves both that the pool still
        // holds it and that nobody has it locked.
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            if (pool[i]->resource == resource)
                return pool[i]->lockCount;
        return -1;
    }
};

TEST_F(RenderContextGLTest, LeftOverPostProcessTargetsAreReportedAndGivenBack)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool colour, depth, glow;
    };
    const Case cases[] = {{"colour", true, false, false},
                          {"depth", false, true, false},
                          {"glow", false, false, true},
                          {"all three", true, true, true},
                          {"none", false, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderContext ctx;
        if (c.colour)
            ctx.m_postProcessRenderTarget = Cache().LeaseRenderTarget(16, 16, Format::R8G8B8A8_Unorm, 1);
        if (c.depth)
            ctx.m_postProcessDepthTarget = Cache().LeaseDepthStencil(16, 16, Format::D24_Unorm_S8_Uint, 1);
        // The glow target is smaller than the colour target, so the 16 x 16 request further down
        // cannot be answered with it.
        if (c.glow)
            ctx.m_postProcessGlowTarget = Cache().LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
        // Reset clears the context's pointers, so they are saved here to find the cache entries
        // afterwards.
        D3D11::RenderTarget* colour = ctx.m_postProcessRenderTarget;
        D3D11::DepthStencil* depth = ctx.m_postProcessDepthTarget;
        D3D11::RenderTarget* glow = ctx.m_postProcessGlowTarget;
        ctx.m_postProcessWords[0] = 3;

        // The capture spans the Reset call alone, so a report from the leases above is not
        // counted.
        ReportCapture capture;
        ctx.Reset();
        std::vector<TestSupport::CapturedReport> reports = capture.Take();

        // Reset reports one failed assertion per leftover target, in the order colour, depth,
        // glow. The condition text and the line number are part of the expectation, and the case
        // without targets expects no report.
        std::vector<std::pair<std::string, int>> expected;
        if (c.colour)
            expected.emplace_back("m_postProcessRenderTarget == 0", 178);
        if (c.depth)
            expected.emplace_back("m_postProcessDepthTarget == 0", 179);
        if (c.glow)
            expected.emplace_back("m_postProcessGlowTarget == 0", 180);
        // Must be an ASSERT, as the loop below indexes expected by the number of reports.
        ASSERT_EQ(reports.size(), expected.size());
        for (size_t i = 0; i < reports.size(); ++i)
        {
            EXPECT_EQ(reports[i].severity, Core::Assert);
            EXPECT_EQ(reports[i].file, "RenderContext");
            EXPECT_EQ(reports[i].condition, expected[i].first);
            EXPECT_EQ(reports[i].line, expected[i].second);
        }
        EXPECT_EQ(ctx.m_postProcessRenderTarget, nullptr);
        EXPECT_EQ(ctx.m_postProcessDepthTarget, nullptr);
        EXPECT_EQ(ctx.m_postProcessGlowTarget, nullptr);
        EXPECT_EQ(ctx.m_postProcessWords[0], 0);
        // Back in the cache: unlocked, and handed out again to the next
        // request of the same kind.
        if (colour)
        {
            EXPECT_EQ(LockCount(Cache().m_renderTargets, colour), 0);
            D3D11::RenderTarget* again = Cache().GetRenderTarget(16, 16, Format::R8G8B8A8_Unorm, 1);
            EXPECT_EQ(again, colour);
            // Unlocked so that the later case that leases a colour target finds nothing still held
            // by this one.
            Cache().UnlockRenderTarget(again);
        }
        if (depth)
        {
            EXPECT_EQ(LockCount(Cache().m_depthStencils, depth), 0);
        }
        if (glow)
        {
            EXPECT_EQ(LockCount(Cache().m_renderTargets, glow), 0);
        }
    }
}

TEST_F(RenderContextGLTest, CloneBuffersComeFromTheCacheAndGoBack)
{
    if (NoDevice())
        GTEST_SKIP();
    CloneInstanceBuffers clones;
    // The second argument asks for the colour buffer and the third for the previous transforms, as
    // the null checks below show.
    ASSERT_TRUE(clones.Create(10, true, false));
    ASSERT_NE(clones.m_transformBuffer, nullptr);
    EXPECT_EQ(clones.m_transformBuffer->m_elementCount, 10u);
    // Sizes are in bytes: 64 for a matrix of sixteen floats, 16 for a colour of four floats, 4 for
    // one 32-bit word.
    EXPECT_EQ(clones.m_transformBuffer->m_elementSize, 64u);
    EXPECT_TRUE(clones.m_transformBuffer->m_counter);
    EXPECT_EQ(clones.m_inverseTransposeBuffer->m_elementSize, 64u);
    ASSERT_NE(clones.m_colourBuffer, nullptr);
    EXPECT_EQ(clones.m_colourBuffer->m_elementSize, 16u);
    EXPECT_EQ(clones.m_previousTransformBuffer, nullptr);
    EXPECT_EQ(clones.m_indexBuffer->m_elementSize, 4u);
    EXPECT_EQ(clones.m_countBuffer->m_elementCount, 4u);
    EXPECT_EQ(clones.m_countBuffer->m_elementSize, 4u);
    D3D11::StructuredBuffer* transforms = clones.m_transformBuffer;
    EXPECT_EQ(LockCount(Cache().m_structuredBuffers, transforms), 1);

    // A record that has its buffers keeps them, whatever the new count.
    ASSERT_TRUE(clones.Create(99, true, true));
    EXPECT_EQ(clones.m_transformBuffer, transforms);
    // The second call asked for previous transforms, yet none appear: an already filled record is
    // not extended either.
    EXPECT_EQ(clones.m_previousTransformBuffer, nullptr);

    clones.m_transform.SetTranslation(1.0f, 2.0f, 3.0f);
    // Saved before Release() clears the pointer, like transforms above, so the lock count can
    // still be looked up.
    D3D11::StructuredBuffer* colours = clones.m_colourBuffer;
    clones.Release();
    EXPECT_EQ(clones.m_transformBuffer, nullptr);
    EXPECT_EQ(clones.m_colourBuffer, nullptr);
    // Release() also puts the record's own transform back to the identity.
    EXPECT_EQ(clones.m_transform, Core::Matrix());
    EXPECT_EQ(LockCount(Cache().m_structuredBuffers, transforms), 0);
    EXPECT_EQ(LockCount(Cache().m_structuredBuffers, colours), 0);

    // Reset only forgets: a borrowed record leaves the owner's locks alone.
    CloneInstanceBuffers owner;
    ASSERT_TRUE(owner.Create(4, false, true));
    // The copy carries the same buffer pointers but takes no lock, so the count of one further
    // down is the owner's.
    CloneInstanceBuffers borrowed = owner;
    borrowed.Reset();
    EXPECT_EQ(borrowed.m_transformBuffer, nullptr);
    EXPECT_EQ(LockCount(Cache().m_structuredBuffers, owner.m_transformBuffer), 1);
    // The owner's lock is the one still open, so Release() is called on the owner and not on the
    // copy.
    owner.Release();
}

} // namespace
} // namespace Halvenmark::Fwd
