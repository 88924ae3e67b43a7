/*
 * Exercises a key reducer for spline tracks together with the evaluation, search and array helpers
 * it offers. Optimise copies the input keys as a reference, tries to drop every second key, and
 * keeps those whose loss would move the curve beyond the tolerance. It repeats this up to the
 * given number of iterations. Most tests tag keys with a frame number and compare the surviving
 * tags, so order and identity are checked together.
 */
#include "Core/Math/SplineOptimiser.h"

#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Halvenmark::Core {
namespace {

using Key = SplineOptimiser::Key;

// The frame serves as an identity tag that survives copying and shifting, so tests can tell which
// keys are left.
Key MakeKey(float x, float y, float z, float time, int frame = 0)
{
    Key k;
    k.m_position = Vector3(x, y, z);
    k.m_time = time;
    k.m_frame = frame;
    return k;
}

// Keys i = 0..count-1 at time i / 8 on the line (i, 2i, 0).
void FillLine(Array<Key>& keys, int count)
{
    // Steps of 0.125 are exact in binary, so the spacing is perfectly even and a tolerance of 0
    // can be met without rounding error.
    for (int i = 0; i < count; ++i)
        keys.Add(MakeKey(float(i), 2.0f * i, 0.0f, i * 0.125f, 100 + i));
}

std::vector<int> Frames(const Array<Key>& keys)
{
    std::vector<int> frames;
    for (const Key& k : keys)
        frames.push_back(k.m_frame);
    return frames;
}

TEST(SplineOptimiserTest, CollinearTrackDropsEveryOtherKey)
{
    SplineOptimiser optimiser;
    FillLine(optimiser.keys, 5);
    // One pass drops the keys at positions 1 and 3. The three keys left are too few for another
    // pass, so the large iteration count has no further effect.
    optimiser.Optimise(1000, 0.0f);
    EXPECT_EQ(Frames(optimiser.keys), (std::vector<int>{100, 102, 104}));
    // The reference holds the five keys given as input, not the three that remain.
    EXPECT_EQ(optimiser.GetReference().GetCount(), 5);

    // An even count keeps the last key as well. The uneven spacing at the
    // end bends the spline by 0.14 at key 3, inside this tolerance.
    SplineOptimiser even;
    FillLine(even.keys, 6);
    even.Optimise(1, 0.5f);
    EXPECT_EQ(Frames(even.keys), (std::vector<int>{100, 102, 104, 105}));
}

TEST(SplineOptimiserTest, ShortTracksAndNoIterationsLeaveTheTrack)
{
    struct Case
    {
        int count;
        int iterations;
    };
    // Four keys or fewer are left alone whatever the iteration count, and so is a longer track
    // when the count is zero or negative. The tolerance of 10 is generous, so it cannot be what
    // preserves the keys.
    const Case cases[] = {{4, 1000}, {3, 5}, {0, 5}, {9, 0}, {9, -3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " keys, " << c.iterations << " iterations");
        SplineOptimiser optimiser;
        FillLine(optimiser.keys, c.count);
        const std::vector<int> before = Frames(optimiser.keys);
        optimiser.Optimise(c.iterations, 10.0f);
        EXPECT_EQ(Frames(optimiser.keys), before);
        // The reference copy is made either way.
        EXPECT_EQ(Frames(optimiser.GetReference()), before);
    }
}

TEST(SplineOptimiserTest, KeysThatMoveTheCurveAreRestored)
{
    SplineOptimiser optimiser;
    FillLine(optimiser.keys, 7);
    // Lifts the middle key off the line. Without it the curve through keys 2 and 4 has z = 0 at
    // its time, an error of 1, which exceeds tolerance 0 but not the 1.5 used further down.
    optimiser.keys[3].m_position.z = 1.0f;
    optimiser.Optimise(1, 0.0f);
    // Keys 1 and 5 lie on the curve of their neighbours even with tolerance 0;
    // key 3 does not.
    EXPECT_EQ(Frames(optimiser.keys), (std::vector<int>{100, 102, 103, 104, 106}));

    // A tolerance above the offset lets key 3 go as well.
    SplineOptimiser loose;
    FillLine(loose.keys, 7);
    loose.keys[3].m_position.z = 1.0f;
    loose.Optimise(1, 1.5f);
    EXPECT_EQ(Frames(loose.keys), (std::vector<int>{100, 102, 104, 106}));
}

TEST(SplineOptimiserTest, RemovedKeysStayWithinToleranceOfTheReference)
{
    SplineOptimiser optimiser;
    const int count = 200;
    for (int i = 0; i < count; ++i)
    {
        // The time stays below 1, since the last key is at 199 / 200.
        const float t = float(i) / count;
        optimiser.keys.Add(MakeKey(std::sin(6.0f * t) * 10.0f, std::cos(4.0f * t) * 10.0f, t * 5.0f, t, i));
    }
    const float tolerance = 0.2f;
    optimiser.Optimise(1, tolerance);
    ASSERT_LT(optimiser.keys.GetCount(), count);
    EXPECT_EQ(optimiser.keys[0].m_frame, 0);
    // The end keys must survive, or the track would cover a shorter time span and be clamped where
    // it used to move.
    EXPECT_EQ(optimiser.keys[optimiser.keys.GetCount() - 1].m_frame, count - 1);
    // After one pass every key of the input is within the tolerance.
    for (const Key& k : optimiser.GetReference())
    {
        const Vector3 d = SplineOptimiser::Evaluate(optimiser.keys, k.m_time) - k.m_position;
        // The factor leaves room for rounding when the curve is evaluated again here.
        ASSERT_LE(d.Length(), tolerance * 1.001f) << k.m_frame;
    }

    // This run starts from the thinned keys and takes them as its new reference, so distances to
    // the first 200 keys are no longer bounded by one tolerance.
    optimiser.Optimise(1000, tolerance);
    EXPECT_LT(optimiser.keys.GetCount(), count / 2);
    // The reference is the latest input, not the input of the first run.
    EXPECT_LT(optimiser.GetReference().GetCount(), count);
}

TEST(SplineOptimiserTest, OutOfOrderTimesAreReportedAndTolerated)
{
    TestSupport::ReportCapture capture;
    SplineOptimiser optimiser;
    // Times fall from 0.3 through 0.25 to 0.2. Once keys 1 and 3 are gone, key 4 at 0.2 directly
    // follows key 2 at 0.3, which trips the order check.
    const float times[] = {0.0f, 0.1f, 0.3f, 0.25f, 0.2f, 0.5f};
    for (int i = 0; i < 6; ++i)
        optimiser.keys.Add(MakeKey(float(i), 0.0f, 0.0f, times[i], i));
    // With a tolerance this large no removal is undone, so the result depends on the order
    // handling alone.
    optimiser.Optimise(1, 1000.0f);
    EXPECT_EQ(Frames(optimiser.keys), (std::vector<int>{0, 2, 4, 5}));
    bool reported = false;
    // The reports are searched, not counted, so further reports from the same bad times do not
    // fail the test.
    for (const auto& r : capture.Take())
        reported = reported || r.condition == "newKeys[k].m_time > newKeys[k-1].m_time";
    EXPECT_TRUE(reported);
}

TEST(SplineOptimiserTest, EvaluatePassesThroughKeysAndClampsAtTheEnds)
{
    Array<Key> keys;
    // An empty track gives the default vector, and a single key gives its position at any time.
    EXPECT_EQ(SplineOptimiser::Evaluate(keys, 0.5f), Vector3());
    keys.Add(MakeKey(1, 2, 3, 0.5f));
    EXPECT_EQ(SplineOptimiser::Evaluate(keys, 0.0f), Vector3(1, 2, 3));
    EXPECT_EQ(SplineOptimiser::Evaluate(keys, 0.9f), Vector3(1, 2, 3));

    keys.Free();
    const float ys[] = {0.0f, 3.0f, -1.0f, 4.0f, 2.0f, 7.0f};
    for (int i = 0; i < 6; ++i)
        keys.Add(MakeKey(float(i), ys[i], 0.0f, 0.1f * i + 0.05f));
    // Compared exactly: at a key's own time the curve must return the stored position, not one
    // rounded by the blend.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(SplineOptimiser::Evaluate(keys, keys[i].m_time), keys[i].m_position) << i;
    EXPECT_EQ(SplineOptimiser::Evaluate(keys, -1.0f), keys[0].m_position);
    EXPECT_EQ(SplineOptimiser::Evaluate(keys, 2.0f), keys[5].m_position);

    // First interval: straight between its keys.
    const Vector3 first = SplineOptimiser::Evaluate(keys, 0.1f);
    // Time 0.1 is the middle of 0.05 to 0.15, so y is (0 + 3) / 2 = 1.5.
    EXPECT_NEAR(first.y, 1.5f, 1e-4f);
    // Inner interval 1..2 at its middle: Catmull-Rom weights -1/16, 9/16, 9/16, -1/16.
    const Vector3 inner = SplineOptimiser::Evaluate(keys, 0.2f);
    // The sum is (0 + 27 - 9 - 4) / 16 = 0.875, clearly different from the straight-line value of
    // 1.
    EXPECT_NEAR(inner.y, (-0.0f + 9.0f * 3.0f + 9.0f * -1.0f - 4.0f) / 16.0f, 1e-4f);
    EXPECT_NEAR(inner.x, 1.5f, 1e-4f);
    // Last interval: straight again.
    EXPECT_NEAR(SplineOptimiser::Evaluate(keys, 0.5f).y, 4.5f, 1e-4f);
}

TEST(SplineOptimiserTest, FindKeyReturnsTheIntervalHoldingTheTime)
{
    Array<Key> keys;
    // An empty array also answers 0, so a caller must check the count before using the result as
    // an index.
    EXPECT_EQ(SplineOptimiser::FindKey(keys, 1.0f), 0);
    for (int i = 0; i < 13; ++i)
        keys.Add(MakeKey(0, 0, 0, float(i)));
    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE(i);
        // A time equal to a key belongs to the interval that starts there, not to the one that
        // ends there.
        EXPECT_EQ(SplineOptimiser::FindKey(keys, float(i)), i);
        if (i < 12)
        {
            EXPECT_EQ(SplineOptimiser::FindKey(keys, i + 0.5f), i);
        }
    }
    EXPECT_EQ(SplineOptimiser::FindKey(keys, -3.0f), 0);
    // Past the end the answer is the last key, 12, which has no successor, so code that reads the
    // next key must allow for that.
    EXPECT_EQ(SplineOptimiser::FindKey(keys, 99.0f), 12);

    // A time no key can bracket is reported and still answered.
    TestSupport::ReportCapture capture;
    // Comparisons with NaN are false, so both bracket checks fail and give one report each, while
    // the search still ends on a valid index.
    const int k = SplineOptimiser::FindKey(keys, std::numeric_limits<float>::quiet_NaN());
    EXPECT_GE(k, 0);
    EXPECT_LT(k, 13);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].condition, "time >= keys[k0].m_time");
    EXPECT_EQ(reports[1].condition, "time <= keys[k1].m_time");
    EXPECT_NE(reports[0].file.find("Math\\SplineOptimiser"), std::string::npos);
}

TEST(SplineOptimiserTest, InsertAndRemoveShiftTheKeys)
{
    Array<Key> keys;
    SplineOptimiser::InsertKey(keys, MakeKey(0, 0, 0, 0, 1), 0);
    EXPECT_EQ(keys.GetCapacity(), 16);
    SplineOptimiser::InsertKey(keys, MakeKey(0, 0, 0, 0, 3), 1);
    // Inserting at 1 moves the later keys up: 1, 3 becomes 1, 2, 3.
    SplineOptimiser::InsertKey(keys, MakeKey(0, 0, 0, 0, 2), 1);
    SplineOptimiser::InsertKey(keys, MakeKey(0, 0, 0, 0, 0), 0);
    // Indices outside the array are clamped to its ends.
    SplineOptimiser::InsertKey(keys, MakeKey(0, 0, 0, 0, 4), 99);
    SplineOptimiser::InsertKey(keys, MakeKey(0, 0, 0, 0, -1), -5);
    EXPECT_EQ(Frames(keys), (std::vector<int>{-1, 0, 1, 2, 3, 4}));

    // Traced: removing 0 leaves 0, 1, 2, 3, 4; removing 2 leaves 0, 1, 3, 4; removing 3 leaves 0,
    // 1, 3. The second 3 and the -1 are then out of range and ignored, whereas an insert would
    // clamp them.
    SplineOptimiser::RemoveKey(keys, 0);
    SplineOptimiser::RemoveKey(keys, 2);
    SplineOptimiser::RemoveKey(keys, 3);
    SplineOptimiser::RemoveKey(keys, 3);
    SplineOptimiser::RemoveKey(keys, -1);
    EXPECT_EQ(Frames(keys), (std::vector<int>{0, 1, 3}));
    // Five removals for three keys: the last two meet an empty array and do nothing.
    for (int i = 0; i < 5; ++i)
        SplineOptimiser::RemoveKey(keys, 0);
    EXPECT_EQ(keys.GetCount(), 0);

    // Growth past a full block.
    for (int i = 0; i < 17; ++i)
        SplineOptimiser::InsertKey(keys, MakeKey(0, 0, 0, 0, i), 0);
    EXPECT_EQ(keys.GetCount(), 17);
    EXPECT_EQ(keys.GetCapacity(), 32);
    // Inserting at the front reverses the order, so the last key added comes first.
    EXPECT_EQ(keys[0].m_frame, 16);
    EXPECT_EQ(keys[16].m_frame, 0);
}

} // namespace
} // namespace Halvenmark::Core
