/*
 * Pins down the growth, shrinking and ownership rules of Array and of SmallArray, which keeps its
 * first elements inline. Exact capacities are checked along with contents, so a change to the
 * growth policy fails here even if no element is lost. Element types are chosen for what they
 * reveal: integers for zeroing and order, strings for real copying and destruction, and reference
 * owners for copies and destructions that do not pair up.
 */
#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/System/Array.h"
#include "Core/System/SmallArray.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace Halvenmark::Core {
namespace {

TEST(ArrayTest, GrowsToSixteenThenDoubles)
{
    Array<int> a;
    EXPECT_EQ(a.GetCapacity(), 0);
    const int expected[] = {16, 32, 64};
    // The block is full at 16 and at 32 elements, so it is the 17th and the 33rd Add that double
    // it.
    const int triggers[] = {1, 17, 33};
    int next = 0;
    for (int i = 1; i <= 40; ++i)
    {
        a.Add(i);
        if (next < 3 && i == triggers[next])
        {
            EXPECT_EQ(a.GetCapacity(), expected[next]) << "after element " << i;
            ++next;
        }
    }
    EXPECT_EQ(a.GetCount(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(a[i], i + 1);
}

TEST(ArrayTest, AddElementsAppendsAZeroedRunAfterTheElementsKept)
{
    struct Case
    {
        int before;
        int added;
        int capacityAfter;
    };
    // Within the block, growing by doubling, and growing past the double.
    const Case cases[] = {{3, 5, 16}, {16, 1, 32}, {10, 40, 50}, {0, 0, 0}};
    // Ten elements sit in a block of 16. Forty more need 50, which is beyond the doubled 32, so
    // the capacity becomes exactly 50. Sixteen plus one needs just 17, so doubling to 32 is
    // enough. Adding nothing to an empty array allocates nothing.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.added);
        Array<int> a;
        for (int i = 0; i < c.before; ++i)
            a.Add(i + 1);
        int* run = a.AddElements(c.added);
        ASSERT_EQ(a.GetCount(), c.before + c.added);
        EXPECT_EQ(a.GetCapacity(), c.capacityAfter);
        EXPECT_EQ(run, a.GetData() + c.before);
        for (int i = 0; i < c.before; ++i)
            EXPECT_EQ(a[i], i + 1);
        for (int i = 0; i < c.added; ++i)
            EXPECT_EQ(run[i], 0);
    }
    Array<int> full;
    full.Add(1);
    // One element plus the largest int32_t overflows the count. This request and a negative one
    // must be refused with null and leave the array as it was.
    EXPECT_EQ(full.AddElements(std::numeric_limits<int32_t>::max()), nullptr);
    EXPECT_EQ(full.AddElements(-1), nullptr);
    EXPECT_EQ(full.GetCount(), 1);
}

TEST(ArrayTest, ExternalBlockIsCopiedOnGrowthAndNeverFreed)
{
    int foreign[4] = {1, 2, 3, 4};
    {
        Array<int> a;
        a.SetExternal(foreign, 4, 4);
        // The foreign block is full, so this Add moves the elements to a block of the array's own
        // with twice the capacity, 8.
        a.Add(5);
        EXPECT_FALSE(a.IsExternal());
        EXPECT_EQ(a.GetCapacity(), 8);
        EXPECT_NE(a.GetData(), foreign);
        EXPECT_EQ(a[4], 5);
        EXPECT_EQ(a[0], 1);
    }
    {
        Array<int> b;
        b.SetExternal(foreign, 2, 4);
        b.Free(); // frees nothing: the block is not ours
        EXPECT_EQ(b.GetData(), nullptr);
    }
    // Both arrays have been destroyed by now, so this covers their destructors as well as the
    // growth and the Free.
    EXPECT_EQ(foreign[0], 1);
    EXPECT_EQ(foreign[3], 4);
}

TEST(ArrayTest, ShrinkingKeepsOnlyWhatFits)
{
    Array<std::string> a;
    for (int i = 0; i < 10; ++i)
        a.Add(std::to_string(i));
    // Elements 4 to 9 are dropped, and the count has to fall along with the capacity, or the next
    // Add would not see that the block is full.
    a.SetCapacity(4);
    EXPECT_EQ(a.GetCapacity(), 4);
    EXPECT_EQ(a.GetCount(), 4);
    EXPECT_EQ(a[3], "3");
    a.Add("x"); // must grow, not write past the block
    EXPECT_EQ(a.GetCapacity(), 8);
    EXPECT_EQ(a[4], "x");
}

TEST(ArrayTest, AddingAnElementOfItselfWhileGrowing)
{
    Array<std::string> a;
    for (int i = 0; i < 16; ++i)
        a.Add("value" + std::to_string(i));
    // The block is full and the argument refers to an element inside it, so the value must be
    // secured before the old block is given up.
    a.Add(a[0]);
    EXPECT_EQ(a[16], "value0");
}

// Ref overloads unary '&' for out-parameters; the array must place its
// elements at their real addresses regardless, and pair every reference.
TEST(ArrayTest, HoldsReferenceOwnersThroughGrowthCopyAndRemoval)
{
    // The object starts with one reference, held by this test, so each count below is one more
    // than the number of live array elements.
    RefCounter* object = new RefCounter;
    {
        Array<Ref<RefCounter>> a;
        for (int i = 0; i < 20; ++i) // grows past the first block
            a.Add(Ref<RefCounter>(object));
        EXPECT_EQ(object->GetRefCount(), 21);
        ASSERT_EQ(a.GetCount(), 20);
        for (const Ref<RefCounter>& held : a)
            EXPECT_EQ(held.Get(), object);

        Array<Ref<RefCounter>> b(a);
        EXPECT_EQ(object->GetRefCount(), 41);
        // Removing one element takes the count from 41 to 40 and leaves 19 in b; shrinking to four
        // drops 15 more, giving 25.
        b.RemoveAt(0);
        b.SetCapacity(4);
        EXPECT_EQ(object->GetRefCount(), 25);
        // Assignment lets go of the 20 references in a and takes four from b: 25 - 20 + 4 = 9.
        a = b;
        EXPECT_EQ(object->GetRefCount(), 9);
        a.Free();
        EXPECT_EQ(object->GetRefCount(), 5);
    }
    EXPECT_EQ(object->GetRefCount(), 1);
    object->Release();
}

TEST(ArrayTest, ClearKeepsTheBlock)
{
    Array<int> a;
    a.Add(1);
    a.Clear();
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(a.GetCapacity(), 16);
}

TEST(SmallArrayTest, SpillsToAHeapBlockThatDoubles)
{
    // The heap capacity leaves out the four inline slots. The fifth element brings a heap block of
    // four, the eighth fills it, and the ninth doubles it to eight.
    SmallArray<int, 4> a;
    for (int i = 0; i < 4; ++i)
        a.Add(i);
    EXPECT_EQ(a.GetHeapCapacity(), 0);
    a.Add(4);
    EXPECT_EQ(a.GetHeapCapacity(), 4);
    for (int i = 5; i < 8; ++i)
        a.Add(i);
    EXPECT_EQ(a.GetHeapCapacity(), 4);
    a.Add(8);
    EXPECT_EQ(a.GetHeapCapacity(), 8);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a[i], i);
}

TEST(SmallArrayTest, RemoveAtMovesAcrossTheInlineBorder)
{
    SmallArray<int, 4> a;
    for (int i = 0; i < 6; ++i)
        a.Add(i * 10);
    // Indices 0 to 3 are inline and 4 and 5 are on the heap, so closing the gap left by 20 has to
    // carry 40 from the heap block into the last inline slot.
    a.RemoveAt(2);
    ASSERT_EQ(a.GetCount(), 5);
    const int expected[] = {0, 10, 30, 40, 50};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a[i], expected[i]);
    EXPECT_EQ(a[5], 0); // the vacated slot is cleared

    a.RemoveAt(4); // the last element
    EXPECT_EQ(a.GetCount(), 4);

    SmallArray<int, 2> one;
    one.Add(7);
    one.RemoveAt(0);
    EXPECT_EQ(one.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Core
