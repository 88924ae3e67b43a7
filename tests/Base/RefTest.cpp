/*
 * Exercises an intrusive smart pointer through its whole ownership cycle: adopting, sharing,
 * moving, refilling through an out-parameter, detaching and resetting. The objects keep their own
 * count and set a caller's bool when destroyed, so a lost or doubled reference shows as a wrong
 * count or a flag set too early or too late.
 */
#include "Base/Ref.h"

#include <gtest/gtest.h>

#include "Base/RefCounter.h"
#include "Base/CountedTestObject.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::Counted;

class Derived : public Counted
{
public:
    using Counted::Counted;
};

// A function of the shape that fills an out-parameter with a new reference.
bool Create(bool* destroyed, Counted** out)
{
    *out = new Counted(destroyed);
    return true;
}

TEST(RefTest, AdoptTakesOverAndSharingAddsAReference)
{
    bool destroyed = false;
    {
        // The new object already holds a count of one, so adopting must leave it at 1. Building
        // from the raw pointer adds one (2), the copy another (3), and the inner scope's end takes
        // both back.
        Ref<Counted> owner = MakeRefAdopted(new Counted(&destroyed));
        EXPECT_EQ(owner->GetRefCount(), 1);
        {
            Ref<Counted> shared(owner.Get());
            EXPECT_EQ(owner->GetRefCount(), 2);
            Ref<Counted> copy = shared;
            EXPECT_EQ(owner->GetRefCount(), 3);
        }
        EXPECT_EQ(owner->GetRefCount(), 1);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(RefTest, MoveHandsTheReferenceOverWithoutCounting)
{
    bool destroyed = false;
    Ref<Counted> a = MakeRefAdopted(new Counted(&destroyed));
    Ref<Counted> b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b->GetRefCount(), 1);
    Ref<Counted> c;
    c = std::move(b);
    EXPECT_EQ(c->GetRefCount(), 1);
    c = nullptr;
    EXPECT_TRUE(destroyed);
}

TEST(RefTest, AssigningToItselfKeepsTheObject)
{
    bool destroyed = false;
    Ref<Counted> a = MakeRefAdopted(new Counted(&destroyed));
    Ref<Counted>& alias = a;
    // Releasing the old object before securing the new reference would drop the only count to zero
    // here and leave the pointer dangling.
    a = alias;
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST(RefTest, OutParameterReleasesTheOldObjectFirst)
{
    bool first = false, second = false;
    Ref<Counted> slot;
    ASSERT_TRUE(Create(&first, &slot));
    // Create overwrites the pointer without looking at it, so taking the slot's address must
    // release the first object beforehand or it would leak.
    ASSERT_TRUE(Create(&second, &slot));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(slot->GetRefCount(), 1);
}

TEST(RefTest, DetachGivesTheReferenceToTheCaller)
{
    bool destroyed = false;
    Ref<Counted> owner = MakeRefAdopted(new Counted(&destroyed));
    Counted* raw = owner.Detach();
    EXPECT_FALSE(owner);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(raw->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(RefTest, ConvertsFromDerivedAndResets)
{
    bool derivedGone = false, otherGone = false;
    Ref<Derived> derived = MakeRefAdopted(new Derived(&derivedGone));
    Ref<Counted> base = derived;
    EXPECT_EQ(base->GetRefCount(), 2);
    derived.Reset();
    EXPECT_FALSE(derivedGone);
    base.Reset(new Counted(&otherGone), AdoptRef);
    EXPECT_TRUE(derivedGone);
    EXPECT_FALSE(otherGone);
    base.Reset();
    EXPECT_TRUE(otherGone);
}

} // namespace
} // namespace Halvenmark::Core
