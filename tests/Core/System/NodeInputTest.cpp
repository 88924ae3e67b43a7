/*
 * Checks how NodeInput keeps its connections and decides what may be connected. Nodes are added,
 * looked up by index, removed and sorted, with the order observable after each step. The type
 * filter is a separate list that AllowsNodeType consults. The nodes are locals of each test, and
 * the input stores just their addresses.
 */
#include "Core/System/NodeInput.h"

#include <vector>

#include <gtest/gtest.h>

#include "Core/System/BaseNode.h"
#include "Core/System/Envelope.h"

namespace Halvenmark::Core {
namespace {

// The flag is 1 when the input uses its own name and 0 when it was built on an envelope. In that
// case GetName reads the envelope's name, and a value written to m_name has no effect on it.
TEST(NodeInputTest, ConstructorsSetNameLimitAndFlag)
{
    NodeInput byLimit(kManyLinkInput);
    EXPECT_STREQ(byLimit.GetName(), "");
    EXPECT_EQ(byLimit.m_connectionLimit, 1000);
    EXPECT_EQ(byLimit.m_flag, 1);

    NodeInput byName("Target", kSingleLinkInput);
    EXPECT_STREQ(byName.GetName(), "Target");
    EXPECT_EQ(byName.m_connectionLimit, 1);
    EXPECT_EQ(byName.m_flag, 1);
    EXPECT_EQ(byName.GetNumNodes(), 0);
    EXPECT_EQ(byName.m_allowedTypes.GetCount(), 0);

    Envelope envelope;
    envelope.m_name = "Brightness";
    NodeInput owned(&envelope, kSingleLinkInput);
    owned.m_name = "Ignored";
    EXPECT_STREQ(owned.GetName(), "Brightness");
    EXPECT_EQ(owned.m_flag, 0);
}

// An id is accepted when one of the entries divides it: 87 is 3 * 29, so it passes, while 31 has
// no entry that divides it. Without entries everything passes, even 0. With entries 0 is refused,
// although 3 divides it arithmetically.
TEST(NodeInputTest, AcceptedTypesAreDivisors)
{
    NodeInput open(kManyLinkInput);
    for (uint32_t id : {0u, 1u, 3u, 31u, 0xFFFFFFFFu})
        EXPECT_TRUE(open.AllowsNodeType(id)) << id;

    NodeInput typed(kManyLinkInput);
    typed.AddAllowedNodeType(3);
    typed.AddAllowedNodeType(29);
    struct Case
    {
        uint32_t id;
        bool allowed;
    };
    const Case cases[] = {{3, true}, {87, true}, {29 * 31, true}, {31, false}, {1, false}, {0, false}, {2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(typed.AllowsNodeType(c.id), c.allowed) << c.id;

    // A zero entry never divides (and is never divided by).
    NodeInput zero(kManyLinkInput);
    zero.AddAllowedNodeType(0);
    EXPECT_FALSE(zero.AllowsNodeType(0));
    EXPECT_FALSE(zero.AllowsNodeType(6));
}

// A node already connected is not added again, and the envelope from its first connection stays,
// even when a later call passes another one or none. An index outside the list gives null.
TEST(NodeInputTest, ConnectionsAreUniqueByNodeAndRemovalKeepsOrder)
{
    BaseNode a, b, c;
    Envelope first, second;
    NodeInput input(kManyLinkInput);
    input.AddNode(&a, &first);
    input.AddNode(&a, &second);
    input.AddNode(&a);
    EXPECT_EQ(input.GetNumNodes(), 1);
    EXPECT_EQ(input.GetNodeEnvelope(0), &first);

    input.AddNode(&b);
    input.AddNode(&c);
    input.RemoveNode(&b);
    ASSERT_EQ(input.GetNumNodes(), 2);
    EXPECT_EQ(input.GetNode(0), &a);
    EXPECT_EQ(input.GetNode(1), &c);
    EXPECT_EQ(input.GetNode(2), nullptr);
    EXPECT_EQ(input.GetNode(-1), nullptr);

    input.RemoveNode(&a);
    input.RemoveNode(&c);
    EXPECT_EQ(input.GetNumNodes(), 0);
}

TEST(NodeInputTest, ConnectionListGrowsByDoublingHeapBlocks)
{
    std::vector<BaseNode> nodes(11);
    NodeInput input(kManyLinkInput);
    // The first two connections need no heap. After that the block holds what lies beyond those
    // two: the third needs 2, the fifth 4, the seventh 8 and the eleventh 16.
    const int32_t expectedHeap[] = {0, 0, 2, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 11; ++i)
    {
        input.AddNode(&nodes[i]);
        EXPECT_EQ(input.m_nodes.GetHeapCapacity(), expectedHeap[i]) << i;
    }
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(input.GetNode(i), &nodes[i]);

    // Removing from the middle keeps the order of the rest.
    input.RemoveNode(&nodes[1]);
    input.RemoveNode(&nodes[5]);
    const int kept[] = {0, 2, 3, 4, 6, 7, 8, 9, 10};
    ASSERT_EQ(input.GetNumNodes(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(input.GetNode(i), &nodes[kept[i]]);

    // Clearing drops the connections but keeps the block for reuse.
    input.ClearNodes();
    EXPECT_EQ(input.GetNumNodes(), 0);
    EXPECT_EQ(input.m_nodes.GetHeapCapacity(), 16);
}

// Lower keys come first, negative ones included. The two nodes with primary key 5 are ordered by
// their secondary key, so node 2 comes before node 0.
TEST(NodeInputTest, SortNodesOrdersByPrimaryThenSecondaryKey)
{
    struct Keys
    {
        int32_t primary;
        int32_t secondary;
    };
    const Keys keys[] = {{5, 1}, {2, 0}, {5, 0}, {-3, 7}, {2, 0}};
    std::vector<BaseNode> nodes(5);
    NodeInput input(kManyLinkInput);
    for (int i = 0; i < 5; ++i)
    {
        nodes[i].m_sortKey = keys[i].primary;
        nodes[i].m_secondarySortKey = keys[i].secondary;
        input.AddNode(&nodes[i]);
    }
    input.SortNodes();
    // Equal keys never swap past each other in this exchange: node 1
    // stays ahead of node 4.
    const int order[] = {3, 1, 4, 2, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(input.GetNode(i), &nodes[order[i]]) << i;
}

// A null connection can be added and holds slot 1 while the keys 5, 2, 1 are sorted around it into
// 1, 2, 5.
TEST(NodeInputTest, SortNodesLeavesEmptyConnectionsInPlace)
{
    std::vector<BaseNode> nodes(3);
    nodes[0].m_sortKey = 5;
    nodes[1].m_sortKey = 2;
    nodes[2].m_sortKey = 1;
    NodeInput input(kManyLinkInput);
    input.AddNode(&nodes[0]);
    input.AddNode(nullptr);
    input.AddNode(&nodes[1]);
    input.AddNode(&nodes[2]);
    input.SortNodes();
    EXPECT_EQ(input.GetNode(0), &nodes[2]);
    EXPECT_EQ(input.GetNode(1), nullptr);
    EXPECT_EQ(input.GetNode(2), &nodes[1]);
    EXPECT_EQ(input.GetNode(3), &nodes[0]);
}

} // namespace
} // namespace Halvenmark::Core
