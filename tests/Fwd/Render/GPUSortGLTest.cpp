#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GPUSort.h"
#include "Fwd/Render/RenderContext.h"

// Pairs grouped into cells on the software rasteriser, compared with a
// counting sort done on the CPU.

namespace Halvenmark::Fwd {
namespace {

using Pair = std::pair<uint32_t, uint32_t>;
using Cells = std::map<uint32_t, std::vector<Pair>>;

constexpr uint32_t kNoKey = GPUSort::kNoKey;

// Every kept pair by cell, each cell's pairs ordered so that two groupings
// compare as sets; keys of 0xFFFFFFFF and cells past the last are dropped.
Cells CpuCells(const std::vector<Pair>& pairs)
{
    Cells cells;
    for (const Pair& pair : pairs)
    {
        const uint32_t cell = pair.first >> GPUSort::kCellBitShift;
        if (pair.first != kNoKey && cell < GPUSort::kNumCells)
            cells[cell].push_back(pair);
    }
    for (auto& [cell, members] : cells)
        std::sort(members.begin(), members.end());
    return cells;
}

class GPUSortGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_sort = std::make_unique<GPUSort>();
        ASSERT_NE(m_sort->GetShader(), nullptr);
        ASSERT_NE(m_sort->GetShader()->GetTechniqueByName("GenerateCellIndices"), nullptr)
            << m_sort->GetShader()->GetLastError();
    }
    void TearDown() override
    {
        m_sort.reset();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Sorts the pairs and reads the output back, handing it to the cache.
    std::vector<Pair> Sort(const std::vector<Pair>& pairs)
    {
        auto input = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(input->Create(uint32_t(pairs.size()), 8, false, false, pairs.data()));
        D3D11::StructuredBuffer* output = m_sort->Sort(m_ctx, input.Get());
        std::vector<Pair> out;
        if (!output)
        {
            ADD_FAILURE() << "no output";
            return out;
        }
        EXPECT_EQ(output->m_elementCount, pairs.size());
        EXPECT_EQ(output->m_elementSize, 8u);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, output->m_buffer.Get());
        out.resize(bytes.size() / sizeof(Pair));
        std::memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(Pair));
        Cache().UnlockEntry(Cache().m_structuredBuffers, output);
        return out;
    }

    // The output must hold each cell's pairs, as a set, in the cell's range
    // (all earlier cells' pairs before it) and 0xFFFFFFFF in every slot
    // past the kept pairs.
    void ExpectGrouped(const std::vector<Pair>& pairs, const std::vector<Pair>& out)
    {
        const Cells expected = CpuCells(pairs);
        size_t start = 0;
        for (const auto& [cell, members] : expected)
        {
            SCOPED_TRACE(testing::Message() << "cell " << cell);
            ASSERT_LE(start + members.size(), out.size());
            std::vector<Pair> got(out.begin() + long(start), out.begin() + long(start + members.size()));
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, members);
            start += members.size();
        }
        for (size_t i = start; i < out.size(); ++i)
            EXPECT_EQ(out[i], Pair(kNoKey, kNoKey)) << "slot " << i;
    }

    std::unique_ptr<GPUSort> m_sort;
    RenderContext m_ctx;
};

std::vector<Pair> RandomPairs(uint32_t count, uint32_t keyLimit, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> key(0, keyLimit - 1);
    std::vector<Pair> pairs(count);
    for (uint32_t i = 0; i < count; ++i)
        pairs[i] = {key(random), i};
    return pairs;
}

TEST_F(GPUSortGLTest, GroupsPairsByCellLikeACountingSort)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Pair> sixteenPerCell;
    for (uint32_t key = 0; key < 32; ++key)
        sixteenPerCell.push_back({31 - key, 100 + key});
    // Dropped keys among kept ones: the empty key and cells past the last,
    // which must neither count nor write outside the cell range.
    std::vector<Pair> dropped = RandomPairs(300, 1u << 18, 7);
    for (size_t i = 0; i < dropped.size(); i += 3)
        dropped[i].first = i % 2 ? kNoKey : (GPUSort::kNumCells << GPUSort::kCellBitShift) + uint32_t(i);
    std::vector<Pair> oneCell = RandomPairs(1000, 16, 3);
    for (Pair& pair : oneCell)
        pair.first += 16 * 777;

    struct Case
    {
        const char* name;
        std::vector<Pair> pairs;
    };
    const Case cases[] = {
        {"keys 0-15 in cell 0, 16-31 in cell 1", sixteenPerCell},
        {"random keys over every cell, count not a multiple of 64", RandomPairs(20001, 1u << 18, 1)},
        {"one cell holds everything", oneCell},
        {"dropped keys", dropped},
        {"nothing kept", std::vector<Pair>(70, Pair(kNoKey, 5))},
        {"one pair in the last cell", {{(GPUSort::kNumCells << GPUSort::kCellBitShift) - 1, 9}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Pair> out = Sort(c.pairs);
        ExpectGrouped(c.pairs, out);
    }

    // The first case's order is fixed by the cells alone.
    const std::vector<Pair> out = Sort(sixteenPerCell);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(out[i].first >> 4, i / 16) << "slot " << i;
}

TEST_F(GPUSortGLTest, PrefixLevelsComeFromTheCacheAndGoBack)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Pair> pairs = RandomPairs(100, 1u << 18, 2);
    auto input = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(input->Create(uint32_t(pairs.size()), 8, false, false, pairs.data()));
    D3D11::StructuredBuffer* output = m_sort->Sort(m_ctx, input.Get());
    ASSERT_NE(output, nullptr);

    // Level 0 and the cursor of 16,384 words, the levels of 256 and 4, and
    // the output: only the output stays locked.
    std::multiset<uint32_t> idle, locked;
    const auto& pool = Cache().m_structuredBuffers;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        (pool[i]->IsLocked() ? locked : idle).insert(pool[i]->keyWidth);
    EXPECT_EQ(idle, (std::multiset<uint32_t>{4, 256, 16384, 16384}));
    EXPECT_EQ(locked, (std::multiset<uint32_t>{100}));
    Cache().UnlockEntry(Cache().m_structuredBuffers, output);

    // A second sort reuses them all, and the stale contents do not leak in.
    const std::vector<Pair> few = {{5, 1}, {kNoKey, 2}, {40, 3}};
    const std::vector<Pair> outFew = Sort(few);
    ExpectGrouped(few, outFew);
    const int32_t before = pool.GetCount();
    const std::vector<Pair> again = Sort(pairs);
    ExpectGrouped(pairs, again);
    EXPECT_EQ(pool.GetCount(), before);
}

// The effect's in-cell ordering, which the grouping itself does not run:
// cells of up to 512 pairs end up ordered by key, then value; a larger cell
// keeps its scatter order.
TEST_F(GPUSortGLTest, BitonicPassOrdersEachCellInPlace)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Pair> pairs = RandomPairs(3000, 16 * 40, 11);
    for (uint32_t i = 0; i < 600; ++i)
        pairs.push_back({16 * 50 + i % 16, i});
    auto input = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(input->Create(uint32_t(pairs.size()), 8, false, false, pairs.data()));
    D3D11::StructuredBuffer* output = m_sort->Sort(m_ctx, input.Get());
    ASSERT_NE(output, nullptr);

    std::vector<uint32_t> ends(GPUSort::kNumCells, 0);
    for (const Pair& pair : pairs)
        ++ends[pair.first >> GPUSort::kCellBitShift];
    for (uint32_t c = 1; c < GPUSort::kNumCells; ++c)
        ends[c] += ends[c - 1];
    auto offsets = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(offsets->Create(GPUSort::kNumCells, 4, false, false, ends.data()));
    const std::vector<uint8_t> scattered = Platform::Gpu::Test::ReadBuffer(m_device, m_context, output->m_buffer.Get());

    BaseShader& shader = *m_sort->GetShader();
    ASSERT_TRUE(shader.SetTechnique(shader.GetTechniqueByName("BitonicSortElementsInCells")));
    shader.GetParamBySemantic("NUMCELLS")->Set(GPUSort::kNumCells);
    shader.GetParamBySemantic("CELLOFFSETBUFFER")->Set(offsets.Get());
    shader.GetParamBySemantic("RWKEYVALUEBUFFER")->Set(output->m_unorderedAccessView.Get());
    shader.Dispatch(m_ctx, GPUSort::kNumCells, 1, 1);
    shader.GetParamBySemantic("RWKEYVALUEBUFFER")->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    shader.GetParamBySemantic("CELLOFFSETBUFFER")->Set(static_cast<D3D11::StructuredBuffer*>(nullptr));

    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, output->m_buffer.Get());
    std::vector<Pair> out(pairs.size()), before(pairs.size());
    std::memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(Pair));
    std::memcpy(static_cast<void*>(before.data()), scattered.data(), before.size() * sizeof(Pair));
    Cache().UnlockEntry(Cache().m_structuredBuffers, output);
    ExpectGrouped(pairs, out);
    for (uint32_t c = 0; c < 51; ++c)
    {
        const auto first = out.begin() + (c == 0 ? 0 : ends[c - 1]);
        const auto last = out.begin() + ends[c];
        if (c == 50)
            EXPECT_TRUE(std::equal(first, last, before.begin() + ends[c - 1])) << "the large cell was reordered";
        else
            EXPECT_TRUE(std::is_sorted(first, last)) << "cell " << c;
    }
}

TEST_F(GPUSortGLTest, WithoutEffectOrInputThereIsNoOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(m_sort->Sort(m_ctx, nullptr), nullptr);
    // A second sorter shares the effect.
    GPUSort second;
    EXPECT_EQ(second.GetShader(), m_sort->GetShader());
}

} // namespace
} // namespace Halvenmark::Fwd
