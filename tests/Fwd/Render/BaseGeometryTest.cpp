/*
 * Checks the index count expected for topology numbers and the state a newly created BaseGeometry
 * starts in.
 */
#include "Fwd/Render/BaseGeometry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {
namespace {

TEST(BaseGeometryTest, IndicesPerPrimitiveFollowTheTopology)
{
    // Pairs of topology number and expected count. Topologies 10 and 11 count 2 like 2 and 3,
    // while 0, 6 or 64 must give 0.
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {1, 1},  {2, 2},  {3, 2},  {10, 2}, {11, 2}, {4, 3},  {5, 3},  {12, 3}, {13, 3},
        {35, 3}, {0, 0},  {6, 0},  {9, 0},  {14, 0}, {33, 0}, {34, 0}, {36, 0}, {64, 0}};
    for (const auto& [topology, indices] : cases)
        EXPECT_EQ(BaseGeometry::IndicesPerPrimitive(topology), indices) << "topology " << topology;
}

TEST(BaseGeometryTest, NewGeometryHoldsEverythingAndDrawsNothing)
{
    Core::Ref<BaseGeometry> geometry = Core::MakeRefAdopted(new BaseGeometry);
    // The bounds run from the lowest to the highest float, so no finite position is outside them.
    EXPECT_EQ(geometry->m_bounds[0], -3.4028235e38f);
    EXPECT_EQ(geometry->m_bounds[5], 3.4028235e38f);
    EXPECT_EQ(geometry->m_topology, 4u);
    EXPECT_TRUE(geometry->m_ownsIndexBuffer);
    EXPECT_EQ(geometry->m_indexBuffer, nullptr);
    EXPECT_EQ(geometry->m_primitiveCount, 0u);
    RenderContext ctx;
    EXPECT_FALSE(geometry->Draw(ctx, nullptr));
}

} // namespace
} // namespace Halvenmark::Fwd
