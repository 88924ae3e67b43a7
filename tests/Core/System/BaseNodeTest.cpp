/*
 * Checks the defaults of a plain node, its time window, and the memory pools that all nodes share
 * through globals. The first node creates the pools, each further node adds a reference, and the
 * last one to go takes them away. Clone memory comes from the heap until InstallClonePool points
 * g_clonePool at one of those pools. Since the pools are global, a node left alive by one test
 * would disturb the others.
 */
#include "Core/System/BaseNode.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "Core/System/MemoryPoolAllocator.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

TEST(BaseNodeTest, ConstructionSetsTheDocumentedFields)
{
    BaseNode node;
    EXPECT_EQ(node.m_worldMatrix, Matrix());
    EXPECT_EQ(node.m_prevWorldMatrix, Matrix());
    EXPECT_EQ(node.m_startTime, 0);
    EXPECT_EQ(node.m_endTime, 0);
    EXPECT_EQ(node.m_enabled, 1);
    EXPECT_EQ(node.m_flags, 0u);
    EXPECT_EQ(node.m_sortKey, 0);
    EXPECT_EQ(node.m_secondarySortKey, 0);
    EXPECT_EQ(node.GetNodeTypeId(), 1u);
    EXPECT_EQ(node.GetEnvelope("Position X"), nullptr);
    EXPECT_EQ(node.GetInput("Input"), nullptr);
    // The list includes 1, the type id the node itself reports: the base claims to be a kind of
    // nothing, not even of its own id.
    for (uint32_t id : {0u, 1u, 2u, 3u, 87u, 0xFFFFFFFFu})
        EXPECT_FALSE(node.IsAKindOf(id)) << id;
}

TEST(BaseNodeTest, IsActiveAtCoversStartUpToTheEnd)
{
    struct Case
    {
        int32_t start;
        int32_t end;
        float localTime;
        bool active;
    };
    // Start and end are in hundredths of the local time's unit, and local time counts from the
    // start. A node from 100 to 350 lasts 2.5, so 2.49 is active while 2.5, the end itself, is
    // not. An empty or reversed span is never active. The last case spans more than an int32_t can
    // hold: a wrapped 32-bit difference would be -1 and make the node look inactive.
    const Case cases[] = {
        {0, 0, 0.0f, false},
        {100, 350, 0.0f, true},
        {100, 350, 2.49f, true},
        {100, 350, 2.5f, false},
        {100, 350, -0.01f, false},
        {-200, -100, 0.5f, true},
        {350, 100, 0.0f, false},
        {INT32_MIN, INT32_MAX, 1.0e6f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at " << c.localTime);
        BaseNode node;
        node.m_startTime = c.start;
        node.m_endTime = c.end;
        EXPECT_EQ(node.IsActiveAt(c.localTime), c.active);
    }
}

TEST(BaseNodeTest, SharedPoolsLiveWhileNodesDo)
{
    // Holds only if no node is alive at this point, since any node would keep the pools in
    // existence.
    ASSERT_EQ(g_cloneSizePool, nullptr);
    auto first = std::make_unique<BaseNode>();
    ASSERT_NE(g_cloneSizePool, nullptr);
    ASSERT_NE(g_smallPool, nullptr);
    ASSERT_NE(g_largePool, nullptr);
    EXPECT_EQ(g_cloneSizePool->GetSlotSize(), 4096u);
    EXPECT_EQ(g_cloneSizePool->GetNumAllocsPerBlock(), 256);
    EXPECT_EQ(g_smallPool->GetSlotSize(), 68u);
    EXPECT_EQ(g_smallPool->GetNumAllocsPerBlock(), 8192);
    EXPECT_EQ(g_largePool->GetSlotSize(), 452u);
    EXPECT_EQ(g_largePool->GetNumAllocsPerBlock(), 8192);
    // The reference count equals the number of live nodes, one here and two once the second
    // exists.
    EXPECT_EQ(g_cloneSizePool->GetRefCount(), 1);

    auto second = std::make_unique<BaseNode>();
    EXPECT_EQ(g_cloneSizePool->GetRefCount(), 2);
    EXPECT_EQ(g_smallPool->GetRefCount(), 2);
    EXPECT_EQ(g_largePool->GetRefCount(), 2);

    first.reset();
    EXPECT_EQ(g_cloneSizePool->GetRefCount(), 1);
    second.reset();
    EXPECT_EQ(g_cloneSizePool, nullptr);
    EXPECT_EQ(g_smallPool, nullptr);
    EXPECT_EQ(g_largePool, nullptr);

    // After the pools have been torn down completely, a new node must build them again with a
    // fresh count.
    BaseNode third;
    EXPECT_NE(g_cloneSizePool, nullptr);
    EXPECT_EQ(g_cloneSizePool->GetRefCount(), 1);
}

TEST(BaseNodeTest, CreateCloneOfTheBaseIsReported)
{
    BaseNode node;
    // Has to exist before the call, so that the assertion raised by CreateClone is collected here.
    TestSupport::ReportCapture capture;
    EXPECT_EQ(node.CreateClone(), nullptr);
    auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Assert);
    EXPECT_EQ(reports[0].condition, "false");
    EXPECT_EQ(reports[0].text, "Error: should never fall through to Core::BaseNode::CreateClone()");
    EXPECT_NE(reports[0].file.find("BaseNode"), std::string::npos);
}

TEST(BaseNodeTest, ClonesTakePoolSlotsOnlyWhileThePoolIsInstalled)
{
    // Keeps the shared pools alive throughout, and is held by pointer so that the test can destroy
    // it at the end while a clone pool is installed.
    auto node = std::make_unique<BaseNode>();
    void* heap = BaseNode::AllocateCloneMemory(sizeof(BaseNode));
    EXPECT_FALSE(g_cloneSizePool->Contains(heap));

    BaseNode::InstallClonePool();
    EXPECT_EQ(g_clonePool, g_cloneSizePool);
    void* slot = BaseNode::AllocateCloneMemory(sizeof(BaseNode));
    EXPECT_TRUE(g_cloneSizePool->Contains(slot));
    // Larger than a slot: the heap, never a slot it would overrun.
    void* large = BaseNode::AllocateCloneMemory(kCloneSizePoolSlotSize + 1);
    EXPECT_FALSE(g_cloneSizePool->Contains(large));
    // Heap clones hold over-aligned node classes (a cache line).
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 64, 0u);

    // All three blocks go back through the same function while the pool is installed. It therefore
    // has to tell slots from heap blocks by the pointer itself, not by whether a pool is
    // installed: the block in heap dates from before the installation.
    BaseNode::ReleaseCloneMemory(slot);
    BaseNode::ReleaseCloneMemory(large);
    BaseNode::ReleaseCloneMemory(heap);
    // Ends only the installation. The node still holds the shared pool, which is why it can be
    // installed again below.
    BaseNode::RemoveClonePool();
    EXPECT_EQ(g_clonePool, nullptr);

    // An installed clone pool dies with the last node instead of dangling.
    BaseNode::InstallClonePool();
    node.reset();
    EXPECT_EQ(g_clonePool, nullptr);
}

} // namespace
} // namespace Halvenmark::Core
