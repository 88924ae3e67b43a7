/*
 * Exercises keyframe sets from construction to evaluation. Most tests build a set with MakeSet,
 * adjust individual keys or the behaviours outside the key range, and compare Evaluate with values
 * worked out by hand. The lookup tests compare the search modes with a plain linear scan and with
 * each other. Others cover list editing, cloning, reported errors and quaternion interpolation.
 */
#include "Core/Math/Keyframe.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

struct KeyRow
{
    int32_t frame;
    float value;
    int32_t kind;
};

// Builds a set by appending the rows in the given order, without sorting them. Channel c holds the
// row's value times c + 1, so a value of 3 in two channels gives 3 and 6 and a mixed-up channel
// shows in the result.
std::unique_ptr<Keyframe> MakeSet(const std::vector<KeyRow>& keys, uint32_t channels = 1)
{
    auto set = std::make_unique<Keyframe>();
    set->Create(channels, false);
    for (const KeyRow& row : keys)
    {
        KeyframeKey* key = set->NewKey();
        key->SetFrame(row.frame);
        // The second bound keeps writes within the values a key can store when a set has more
        // channels than that.
        for (uint32_t c = 0; c < channels && c < KeyframeKey::kMaxValues; ++c)
            key->SetValue(c, row.value * static_cast<float>(c + 1));
        key->SetInterpolation(row.kind);
        // With its second argument left at the default, AddKey also brings the lookup mode up to
        // date, so tests can read the mode straight after MakeSet.
        set->AddKey(key);
    }
    return set;
}

// The span a sorted set must start at for a time: the last key strictly
// before the time, never the last key of the set, the first key otherwise.
int32_t ExpectedSpanStart(const Keyframe& set, float time)
{
    // The count is made signed so that count - 2 is negative for an empty set instead of wrapping
    // to a huge number.
    const int32_t count = static_cast<int32_t>(set.GetNumKeys());
    int32_t start = 0;
    // The strict comparison puts a time that lies on a key into the span ending there. With keys
    // at 0, 10 and 20, time 10 gives index 0, while time 25 gives index 1 because the last key
    // cannot start a span.
    for (int32_t i = 0; i <= count - 2; ++i)
        if (set.GetKey(i)->GetFTime() < time)
            start = i;
    return start;
}

// Compares addresses, not frames, and gives -1 when the key is not in the set.
int32_t IndexOf(const Keyframe& set, const KeyframeKey* key)
{
    for (uint32_t i = 0; i < set.GetNumKeys(); ++i)
        if (set.GetKey(i) == key)
            return static_cast<int32_t>(i);
    return -1;
}

TEST(KeyframeTest, EmptyAndSingleKeySetsAreConstant)
{
    Keyframe empty;
    empty.Create(2, false);
    for (float time : {-50.0f, 0.0f, 1000.0f})
    {
        const float* values = empty.Evaluate(time);
        EXPECT_EQ(values[0], 0.0f);
        EXPECT_EQ(values[1], 0.0f);
    }

    // A single key has no span to repeat or reset, so its value is expected on both sides of frame
    // 40 despite the two behaviours set here.
    auto single = MakeSet({{40, 3.0f, kInterpolationLinear}}, 2);
    single->SetPreBehaviour(kBehaviourReset);
    single->SetPostBehaviour(kBehaviourRepeat);
    for (float time : {-50.0f, 40.0f, 1000.0f})
    {
        const float* values = single->Evaluate(time);
        EXPECT_EQ(values[0], 3.0f);
        EXPECT_EQ(values[1], 6.0f);
    }
}

TEST(KeyframeTest, LinearSpanWithBehavioursBeforeAndAfterTheKeys)
{
    struct Case
    {
        int32_t pre;
        int32_t post;
        float time;
        float expected;
    };
    // The keys are (0, 0) and (100, 10), so the value is a tenth of the time that is finally read.
    // Repeat at -25 reads time 75. Oscillate at 125 is 25 into a reversed pass and also reads 75,
    // while 225 is in a forward pass again and reads 25. Offset repeat adds 10 for each whole
    // period: 225 gives 2.5 + 20, and -25 gives 7.5 - 10. Reset gives 0 on both sides, where
    // constant holds 0 before and 10 after.
    const Case cases[] = {
        {kBehaviourConstant, kBehaviourConstant, 25.0f, 2.5f},
        {kBehaviourConstant, kBehaviourConstant, 0.0f, 0.0f},
        {kBehaviourConstant, kBehaviourConstant, 100.0f, 10.0f},
        {kBehaviourConstant, kBehaviourConstant, -10.0f, 0.0f},
        {kBehaviourConstant, kBehaviourConstant, 150.0f, 10.0f},
        {kBehaviourReset, kBehaviourReset, -10.0f, 0.0f},
        {kBehaviourReset, kBehaviourReset, 150.0f, 0.0f},
        {kBehaviourRepeat, kBehaviourRepeat, 125.0f, 2.5f},
        {kBehaviourRepeat, kBehaviourRepeat, -25.0f, 7.5f},
        {kBehaviourOscillate, kBehaviourOscillate, 125.0f, 7.5f},
        {kBehaviourOscillate, kBehaviourOscillate, 225.0f, 2.5f},
        {kBehaviourOscillate, kBehaviourOscillate, -25.0f, 2.5f},
        {kBehaviourOffsetRepeat, kBehaviourOffsetRepeat, 125.0f, 12.5f},
        {kBehaviourOffsetRepeat, kBehaviourOffsetRepeat, 225.0f, 22.5f},
        // Exactly on a repeated key: the key's value plus the period offset.
        {kBehaviourOffsetRepeat, kBehaviourOffsetRepeat, 200.0f, 20.0f},
        {kBehaviourOffsetRepeat, kBehaviourOffsetRepeat, -25.0f, -2.5f},
        {kBehaviourLinear, kBehaviourLinear, 150.0f, 15.0f},
        {kBehaviourLinear, kBehaviourLinear, -50.0f, -5.0f},
        // Unknown codes extend the nearest span.
        {9, 9, 150.0f, 15.0f},
        {9, 9, -20.0f, -2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pre " << c.pre << " post " << c.post << " time " << c.time);
        // A new set for each row keeps the behaviours of one row from carrying over into the next.
        auto set = MakeSet({{0, 0.0f, kInterpolationLinear}, {100, 10.0f, kInterpolationLinear}});
        set->SetPreBehaviour(c.pre);
        set->SetPostBehaviour(c.post);
        EXPECT_NEAR(set->Evaluate(c.time)[0], c.expected, 1e-5f);
    }
}

TEST(KeyframeTest, EachInterpolationKindShapesItsSpan)
{
    struct Case
    {
        const char* name;
        int32_t kindA;
        int32_t kindB;
        float time;
        float expected;
    };
    // Keys (0, 2) and (100, 6); the second key's kind shapes the span.
    const Case cases[] = {
        {"TCB with zero parameters is a straight line", kInterpolationTCB, kInterpolationTCB, 25.0f, 3.0f},
        {"Hermite takes the tangent fields", kInterpolationHermite, kInterpolationHermite, 50.0f, 4.75f},
        {"Bezier takes the tangent fields", kInterpolationBezier, kInterpolationBezier, 50.0f, 4.75f},
        {"linear", kInterpolationTCB, kInterpolationLinear, 25.0f, 3.0f},
        {"stepped holds the first value", kInterpolationTCB, kInterpolationStepped, 99.0f, 2.0f},
        {"stepped jumps at the key", kInterpolationTCB, kInterpolationStepped, 100.0f, 6.0f},
        {"late step holds at half", kInterpolationTCB, kInterpolationLateStep, 50.0f, 2.0f},
        {"late step at 85 percent", kInterpolationTCB, kInterpolationLateStep, 85.0f, 2.0f + 0.03125f * 4.0f},
        {"late step halfway at 90 percent", kInterpolationTCB, kInterpolationLateStep, 90.0f, 4.0f},
        {"late step at 95 percent", kInterpolationTCB, kInterpolationLateStep, 95.0f, 2.0f + (0.5f + 0.5f * (1.0f - 0.0625f)) * 4.0f},
        {"auto-smoothed on two keys", kInterpolationTCB, kInterpolationAutoSmooth, 25.0f, 2.0f + 4.0f * 0.24765625f},
        {"unknown kind gives the offset alone", kInterpolationTCB, 42, 50.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto set = MakeSet({{0, 2.0f, c.kindA}, {100, 6.0f, c.kindB}});
        // Hermite tangents: 8 out of the first key, 2 into the second, so at
        // the middle 4 + (8 - 2) / 8.
        set->GetKey(0)->SetOutTangent(8.0f);
        // The tangents are set for all rows, so the table also shows which kinds ignore them. The
        // TCB row still expects 3 at time 25, where a Hermite curve with these tangents would give
        // 3.65625.
        set->GetKey(1)->SetInTangent(2.0f);
        EXPECT_NEAR(set->Evaluate(c.time)[0], c.expected, 1e-4f);
    }
}

TEST(KeyframeTest, TwoDimensionalBezierFollowsItsHandles)
{
    // Time handles a third of the span long make time linear in the curve
    // parameter u; the value then follows its own handles.
    auto set = MakeSet({{0, 2.0f, kInterpolationBezier2D}, {100, 6.0f, kInterpolationBezier2D}});
    // Handles are offsets from their own key, which is why the incoming one is negative. The time
    // control points become 0, 33.3, 66.7 and 100, so time is 100u.
    set->GetKey(0)->SetBezierOutTime(100.0f / 3.0f);
    set->GetKey(1)->SetBezierInTime(-100.0f / 3.0f);

    // Straight value handles: a straight line.
    set->GetKey(0)->SetBezierOutValue(4.0f / 3.0f);
    // The value control points are now 2, 3.33, 4.67 and 6, evenly spaced like the times, which
    // gives a slope of 0.04 per frame.
    set->GetKey(1)->SetBezierInValue(-4.0f / 3.0f);
    for (float time : {10.0f, 37.0f, 50.0f, 93.0f})
        EXPECT_NEAR(set->Evaluate(time)[0], 2.0f + 0.04f * time, 1e-3f) << time;

    // Flat value handles: 2 + 4 (3u^2 - 2u^3), an ease in and out.
    set->GetKey(0)->SetBezierOutValue(0.0f);
    set->GetKey(1)->SetBezierInValue(0.0f);
    for (float time : {25.0f, 50.0f, 80.0f})
    {
        // This shortcut for u holds only while the time handles stay at a third of the span. Time
        // 25 gives u = 0.25 and an expected value of 2 + 4 * 0.15625 = 2.625.
        const float u = time / 100.0f;
        EXPECT_NEAR(set->Evaluate(time)[0], 2.0f + 4.0f * (3.0f * u * u - 2.0f * u * u * u), 1e-3f) << time;
    }
}

TEST(KeyframeTest, NonMonotonicBezierHandleStillEvaluates)
{
    // Handles that fold the time curve back on itself: no parameter reaches
    // some times, and the search must end anyway.
    auto set = MakeSet({{0, 0.0f, kInterpolationBezier2D}, {100, 1.0f, kInterpolationBezier2D}});
    // The time control points are 0, 500, -800 and 100. With no single right answer to compare
    // with, the test asks only for a finite result.
    set->GetKey(0)->SetBezierOutTime(500.0f);
    set->GetKey(1)->SetBezierInTime(-900.0f);
    for (float time : {1.0f, 30.0f, 60.0f, 99.0f, 99.999f})
        EXPECT_TRUE(std::isfinite(set->Evaluate(time)[0])) << time;

    // Very large times whose tolerance single precision cannot meet.
    auto far = MakeSet({{0, 0.0f, kInterpolationBezier2D}, {100, 1.0f, kInterpolationBezier2D}});
    // Floats near two billion are 128 apart: 2000000100 rounds to 2000000128, and the evaluated
    // time 2000000050 rounds to 2000000000.
    far->GetKey(0)->SetFrame(2000000000);
    far->GetKey(1)->SetFrame(2000000100);
    // The frames were changed on keys already in the set, past AddKey, so the lookup has to be
    // rebuilt by hand.
    far->RebuildLookup();
    EXPECT_TRUE(std::isfinite(far->Evaluate(2000000050.0f)[0]));
}

TEST(KeyframeTest, AutoSmoothedCurveFlattensWhereTheCurveTurnsBack)
{
    // Up then down: at the peak key the neighbouring directions oppose, so
    // the control value next to it equals the peak and the slope there is 0.
    auto set = MakeSet({{0, 0.0f, kInterpolationAutoSmooth},
                        {100, 10.0f, kInterpolationAutoSmooth},
                        {200, 0.0f, kInterpolationAutoSmooth}});
    // One frame before the peak a straight line would give 9.9, which the tolerance of 0.01 below
    // rejects. The strict comparison at the end also rules out overshoot and a plateau.
    const float nearPeak = set->Evaluate(99.0f)[0];
    const float peak = set->Evaluate(100.0f)[0];
    EXPECT_EQ(peak, 10.0f);
    EXPECT_NEAR(nearPeak, 10.0f, 0.01f);
    EXPECT_LT(nearPeak, 10.0f);
}

TEST(KeyframeTest, EaseFractionsReshapeTheSpanParameter)
{
    // With both fractions 0 the parameter passes through unchanged, and the end of the span stays
    // at 1 whatever the fractions are.
    EXPECT_EQ(KeyframeMath::EaseSpan(0.3f, 0.0f, 0.0f), 0.3f);
    EXPECT_EQ(KeyframeMath::EaseSpan(1.0f, 0.5f, 0.5f), 1.0f);
    // Ease of 0.5 at both ends: quadratic start, symmetric about the middle.
    EXPECT_NEAR(KeyframeMath::EaseSpan(0.25f, 0.5f, 0.5f), 0.125f, 1e-6f);
    // With 0.5 at both ends the first half follows 2u^2 and the second 1 - 2(1 - u)^2. That gives
    // 0.125 at 0.25, 0.5 at the middle and 0.875 at 0.75.
    EXPECT_NEAR(KeyframeMath::EaseSpan(0.5f, 0.5f, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(KeyframeMath::EaseSpan(0.75f, 0.5f, 0.5f), 0.875f, 1e-6f);
    // Fractions summing above 1 are scaled down to sum to 1.
    EXPECT_NEAR(KeyframeMath::EaseSpan(0.25f, 1.0f, 1.0f), 0.125f, 1e-6f);

    auto set = MakeSet({{0, 0.0f, kInterpolationLinear}, {100, 10.0f, kInterpolationLinear}});
    // A span takes its ease out from the key it leaves and its ease in from the key it enters.
    // Time 25 is u = 0.25, eased to 0.125, and 0.125 of the rise of 10 is 1.25.
    set->GetKey(0)->SetEaseOut(0.5f);
    set->GetKey(1)->SetEaseIn(0.5f);
    EXPECT_NEAR(set->Evaluate(25.0f)[0], 1.25f, 1e-5f);
}

TEST(KeyframeTest, AllLookupModesFindTheSameSpans)
{
    // Irregular values and mixed kinds on keys exactly 10 frames apart.
    std::vector<KeyRow> keys;
    // Taking i modulo 8 runs through the kind codes 0 to 7 in turn, so the spans differ in shape
    // as well as in height.
    for (int32_t i = 0; i < 23; ++i)
        keys.push_back({i * 10, std::sin(static_cast<float>(i) * 1.7f) * 5.0f, i % 8});
    auto even = MakeSet(keys, 2);
    EXPECT_EQ(even->GetLookupMode(), kLookupDirectIndex);

    auto uneven = MakeSet(keys, 2);
    // Moving one key by a hundredth of a frame breaks the even spacing that the direct index
    // depends on, so the rebuild falls back to binary search.
    uneven->GetKey(7)->SetTime(70.01f);
    EXPECT_EQ(uneven->RebuildLookup(), kLookupBinarySearch);

    // These five keys are evenly spaced too, so it is their small number that selects the walk.
    auto few = MakeSet({keys[0], keys[1], keys[2], keys[3], keys[4]});
    EXPECT_EQ(few->GetLookupMode(), kLookupWalk);

    std::vector<float> times;
    for (float time = -15.0f; time <= 245.0f; time += 0.75f)
        times.push_back(time);
    // Times exactly on keys are added on purpose: that is where a search using <= instead of <
    // would pick the wrong span.
    for (int32_t i = 0; i < 23; ++i)
        times.push_back(static_cast<float>(i * 10));
    times.push_back(70.01f);

    // Searching directly for a time before the first key is reported by the
    // direct index; evaluation never searches there.
    TestSupport::ReportCapture capture;
    for (Keyframe* set : {even.get(), uneven.get(), few.get()})
    {
        for (float time : times)
        {
            SCOPED_TRACE(testing::Message() << "mode " << set->GetLookupMode() << " time " << time);
            EXPECT_EQ(IndexOf(*set, set->FindKeyBefore(time)), ExpectedSpanStart(*set, time));
        }
    }

    // Discards the reports caused by the direct searches above, so the final count covers only the
    // evaluations that follow.
    capture.Take();

    // The same set searched every way gives identical values.
    for (float time : times)
    {
        SCOPED_TRACE(testing::Message() << "time " << time);
        float results[3][2];
        const int32_t modes[3] = {kLookupWalk, kLookupBinarySearch, kLookupDirectIndex};
        for (int m = 0; m < 3; ++m)
        {
            even->SetLookupMode(modes[m]);
            // Evaluate returns a pointer, so both channels are copied out before the next mode is
            // evaluated.
            const float* values = even->Evaluate(time);
            results[m][0] = values[0];
            results[m][1] = values[1];
        }
        for (int m = 1; m < 3; ++m)
        {
            // No tolerance is needed: once the same span is found, the arithmetic that follows is
            // the same in each mode.
            EXPECT_EQ(results[m][0], results[0][0]);
            EXPECT_EQ(results[m][1], results[0][1]);
        }
    }
    EXPECT_EQ(capture.Count(), 0u);
}

TEST(KeyframeTest, TimeOnAKeyGivesThatKeyExactly)
{
    std::vector<KeyRow> keys;
    // The added remainder makes the gaps uneven while the frames still rise: 0, 8, 18, 25, 29, 35
    // and so on up to 78. The kinds again cycle through the codes 0 to 7.
    for (int32_t i = 0; i < 12; ++i)
        keys.push_back({i * 7 + (i * i) % 5, std::cos(static_cast<float>(i)) * 3.3f, i % 8});
    auto set = MakeSet(keys, 3);
    for (uint32_t i = 0; i < set->GetNumKeys(); ++i)
    {
        const KeyframeKey* key = set->GetKey(i);
        // Exact equality means that on a key no rounding from interpolation may appear, whichever
        // kind shapes the span.
        const float* values = set->Evaluate(key->GetFTime());
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(values[c], key->GetValue(c)) << "key " << i << " channel " << c;
    }
}

TEST(KeyframeTest, DirectIndexSearchPastTheKeysExtendsTheLastSpan)
{
    std::vector<KeyRow> keys;
    for (int32_t i = 0; i < 10; ++i)
        keys.push_back({i * 10, static_cast<float>(i), kInterpolationLinear});
    auto set = MakeSet(keys);
    // Code 9 is not a known behaviour, so the last span, from 80 to 90, is extended at 0.1 per
    // frame and reaches 13 at time 130.
    set->SetPostBehaviour(9);
    ASSERT_EQ(set->GetLookupMode(), kLookupDirectIndex);
    EXPECT_NEAR(set->Evaluate(130.0f)[0], 13.0f, 1e-4f);
    // 1e30 divided by the spacing is far beyond any integer index, yet the answer must stay at key
    // 8, the start of the last span among ten keys.
    EXPECT_EQ(IndexOf(*set, set->FindKeyBefore(1e30f)), 8);
}

TEST(KeyframeTest, UnknownLookupModeIsReported)
{
    std::vector<KeyRow> keys;
    for (int32_t i = 0; i < 5; ++i)
        keys.push_back({i * 10, static_cast<float>(i), kInterpolationLinear});
    auto set = MakeSet(keys);
    // Mode 7 matches none of the three searches, so the lookup returns null and reports exactly
    // once.
    set->SetLookupMode(7);
    TestSupport::ReportCapture capture;
    EXPECT_EQ(set->FindKeyBefore(15.0f), nullptr);
    auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "0");
}

TEST(KeyframeTest, KeysAreAppendedUnsortedUntilSortKeys)
{
    auto set = MakeSet({{30, 3.0f, kInterpolationLinear}, {10, 1.0f, kInterpolationLinear}, {20, 2.0f, kInterpolationLinear}});
    EXPECT_EQ(set->GetKey(0)->GetFrame(), 30);
    // The last frame is that of the last key in the list, not the highest one: before sorting it
    // is 20 although a key at 30 exists.
    EXPECT_EQ(set->GetLastFrame(), 20);
    set->SortKeys();
    ASSERT_EQ(set->GetNumKeys(), 3u);
    const KeyframeKey* key = set->GetFirstKey();
    EXPECT_EQ(key->GetPrev(), nullptr);
    for (int32_t frame : {10, 20, 30})
    {
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->GetFrame(), frame);
        // Checks the backward link wherever there is a next key; the last key has none, and the
        // walk must then end on null.
        if (key->GetNext())
        {
            EXPECT_EQ(key->GetNext()->GetPrev(), key);
        }
        key = key->GetNext();
    }
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(set->GetLastFrame(), 30);
    // Evaluation searches for spans in list order, so it is only tried after sorting.
    EXPECT_NEAR(set->Evaluate(15.0f)[0], 1.5f, 1e-5f);
}

TEST(KeyframeTest, RemovingKeysRelinksTheList)
{
    auto set = MakeSet({{0, 0.0f, kInterpolationLinear}, {10, 1.0f, kInterpolationLinear},
                        {20, 2.0f, kInterpolationLinear}, {30, 3.0f, kInterpolationLinear}});
    set->RemoveKey(set->FindKey(10));
    EXPECT_EQ(set->GetNumKeys(), 3u);
    EXPECT_EQ(set->FindKey(10), nullptr);
    EXPECT_EQ(set->GetKey(1)->GetFrame(), 20);
    EXPECT_EQ(set->GetKey(1)->GetPrev(), set->GetFirstKey());
    // Without the key at 10 the span runs from (0, 0) to (20, 2), so time 10 still reads 1, now by
    // interpolation.
    EXPECT_NEAR(set->Evaluate(10.0f)[0], 1.0f, 1e-5f);

    set->RemoveKeyAt(0);
    EXPECT_EQ(set->GetFirstKey()->GetFrame(), 20);
    EXPECT_EQ(set->GetFirstKey()->GetPrev(), nullptr);
    set->RemoveKeyAt(5); // beyond the list: nothing
    EXPECT_EQ(set->GetNumKeys(), 2u);

    // This key lives on the stack and belongs to no set, so the set must neither unlink nor delete
    // it.
    KeyframeKey stranger(1);
    set->RemoveKey(&stranger); // not in the list: ignored
    EXPECT_EQ(set->GetNumKeys(), 2u);

    set->RemoveAllKeys();
    EXPECT_EQ(set->GetNumKeys(), 0u);
    EXPECT_EQ(set->GetFirstKey(), nullptr);
    EXPECT_EQ(set->GetKey(0), nullptr);
}

TEST(KeyframeTest, AddingWithoutRebuildIsCaughtUpBeforeEvaluation)
{
    Keyframe set;
    set.Create(1, false);
    for (int32_t i = 0; i < 12; ++i)
    {
        KeyframeKey* key = set.NewKey();
        key->SetFrame(i * 10);
        key->SetValue(0, static_cast<float>(i));
        key->SetInterpolation(kInterpolationLinear);
        // Passing false skips the rebuild after each key, which leaves the lookup out of date
        // until Evaluate runs.
        set.AddKey(key, false);
    }
    // The mode is read only after this call, because it is the evaluation that performs the
    // postponed rebuild. Time 105 lies midway between keys 10 and 11.
    EXPECT_NEAR(set.Evaluate(105.0f)[0], 10.5f, 1e-5f);
    EXPECT_EQ(set.GetLookupMode(), kLookupDirectIndex);
}

TEST(KeyframeTest, SetTimeTruncatesTheFrameTowardZero)
{
    KeyframeKey key(1);
    key.SetTime(2.75f);
    EXPECT_EQ(key.GetFrame(), 2);
    // The fractional time is kept beside the whole frame. Rounding down instead of truncating
    // would turn -2.75 into -3, and SetFrame replaces both fields.
    EXPECT_EQ(key.GetFTime(), 2.75f);
    key.SetTime(-2.75f);
    EXPECT_EQ(key.GetFrame(), -2);
    key.SetFrame(7);
    EXPECT_EQ(key.GetFTime(), 7.0f);
}

TEST(KeyframeTest, CloneCopiesKeysAtTheirIntegerFrames)
{
    Keyframe set;
    set.Create(2, false);
    set.SetPreBehaviour(kBehaviourOscillate);
    set.SetPostBehaviour(kBehaviourOffsetRepeat);
    // The held flag and value are set so that the test can show Clone leaves them behind.
    set.SetHeld(true);
    set.SetHeldValue(0, 9.0f);
    KeyframeKey* first = set.NewKey();
    // Half a frame is lost in the copy, which comes out at 12. The fields that follow all get
    // different values, so two swapped in copying would be noticed.
    first->SetTime(12.5f);
    first->SetValue(0, 1.0f);
    first->SetValue(1, 2.0f);
    first->SetTCB(0.1f, 0.2f, 0.3f);
    first->SetInterpolation(kInterpolationBezier2D);
    first->SetInTangent(0.4f);
    first->SetOutTangent(0.5f);
    first->SetBezierInValue(0.6f);
    first->SetBezierOutValue(0.7f);
    first->SetBezierInTime(0.8f);
    first->SetBezierOutTime(0.9f);
    first->SetEaseIn(0.15f);
    first->SetEaseOut(0.25f);
    set.AddKey(first);
    KeyframeKey* second = set.NewKey();
    second->SetFrame(40);
    second->SetValue(0, 3.0f);
    set.AddKey(second);

    // Clone returns a raw pointer that the caller must delete, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<Keyframe> copy(set.Clone());
    EXPECT_EQ(copy->GetNumChannels(), 2u);
    EXPECT_EQ(copy->GetPreBehaviour(), kBehaviourOscillate);
    EXPECT_EQ(copy->GetPostBehaviour(), kBehaviourOffsetRepeat);
    EXPECT_FALSE(copy->IsHeld());
    EXPECT_EQ(copy->GetHeldValue(0), 0.0f);
    ASSERT_EQ(copy->GetNumKeys(), 2u);
    const KeyframeKey* key = copy->GetKey(0);
    EXPECT_NE(key, first);
    EXPECT_EQ(key->GetFTime(), 12.0f);
    EXPECT_EQ(key->GetFrame(), 12);
    EXPECT_EQ(key->GetValue(0), 1.0f);
    EXPECT_EQ(key->GetValue(1), 2.0f);
    EXPECT_EQ(key->GetTension(), 0.1f);
    EXPECT_EQ(key->GetContinuity(), 0.2f);
    EXPECT_EQ(key->GetBias(), 0.3f);
    EXPECT_EQ(key->GetInterpolation(), kInterpolationBezier2D);
    EXPECT_EQ(key->GetInTangent(), 0.4f);
    EXPECT_EQ(key->GetOutTangent(), 0.5f);
    EXPECT_EQ(key->GetBezierInValue(), 0.6f);
    EXPECT_EQ(key->GetBezierOutValue(), 0.7f);
    EXPECT_EQ(key->GetBezierInTime(), 0.8f);
    EXPECT_EQ(key->GetBezierOutTime(), 0.9f);
    EXPECT_EQ(key->GetEaseIn(), 0.15f);
    EXPECT_EQ(key->GetEaseOut(), 0.25f);
    // The links must join the copied keys to each other; a pointer copied as it stands would lead
    // back into the source set.
    EXPECT_EQ(key->GetNext(), copy->GetKey(1));
    EXPECT_EQ(copy->GetKey(1)->GetPrev(), key);
    EXPECT_EQ(copy->GetKey(1)->GetFrame(), 40);
}

TEST(KeyframeTest, HeldValuesStandInForTheKeys)
{
    auto set = MakeSet({{0, 1.0f, kInterpolationLinear}}, 2);
    // Held values can be stored and read back without SetHeld having been called.
    set->SetHeldValue(0, 5.0f);
    set->SetHeldValue(1, 6.0f);
    const float* values = set->GetHeldValues();
    EXPECT_EQ(values[0], 5.0f);
    EXPECT_EQ(values[1], 6.0f);
}

TEST(KeyframeTest, ChannelCountsOutOfRangeAreReportedAndBounded)
{
    TestSupport::ReportCapture capture;
    Keyframe none;
    EXPECT_FALSE(none.Create(0, false));
    Keyframe many;
    // Nine channels make Create return false, but the set is still left usable with the maximum
    // count; the end of this test evaluates it.
    EXPECT_FALSE(many.Create(9, false));
    EXPECT_EQ(many.GetNumChannels(), kMaxNumKeyframeChannels);
    KeyframeKey wide(5);
    EXPECT_EQ(wide.GetNumChannels(), 4u);
    auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].condition, "numChannels > 0");
    EXPECT_EQ(reports[0].text, "can't create keyframe with 0 channels");
    EXPECT_EQ(reports[1].condition, "numChannels <= kMaxNumKeyframeChannels");
    EXPECT_EQ(reports[1].text, "cant create keyframe with more than max channels");
    EXPECT_EQ(reports[2].condition, "numChannels <= 4");
    EXPECT_EQ(reports[2].text, "Error - only up to 4 values allowed");

    // Access beyond a key's four values stays on the last of them.
    wide.SetValue(3, 1.0f);
    // Index 6 is held to slot 3, so this overwrites the 1 stored just before.
    wide.SetValue(6, 2.0f);
    EXPECT_EQ(wide.GetValue(3), 2.0f);
    EXPECT_EQ(wide.GetValue(100), 2.0f);

    // An eight-channel set evaluates its upper channels within its keys.
    KeyframeKey* a = many.NewKey();
    // The keys store four values, so channel 7 of the set reads slot 3 as channel 3 does. Halfway
    // from 4 to 8, both give 6.
    a->SetFrame(0);
    a->SetValue(3, 4.0f);
    many.AddKey(a);
    KeyframeKey* b = many.NewKey();
    b->SetFrame(10);
    b->SetValue(3, 8.0f);
    b->SetInterpolation(kInterpolationLinear);
    many.AddKey(b);
    capture.Take();
    const float* values = many.Evaluate(5.0f);
    EXPECT_EQ(values[3], 6.0f);
    EXPECT_EQ(values[7], 6.0f);
}

TEST(KeyframeTest, QuaternionSlerpFollowsTheArc)
{
    const float h = std::sqrt(0.5f);
    const Quaternion identity(0.0f, 0.0f, 0.0f, 1.0f);
    const Quaternion quarterTurn(0.0f, 0.0f, h, h); // 90 degrees about z
    const Quaternion half = QuaternionSlerp(identity, quarterTurn, 0.5f);
    // Half of a 90 degree turn is 45 degrees, and a quaternion stores half the angle: 22.5
    // degrees, or 0.3926991 radians.
    EXPECT_NEAR(half.z, std::sin(0.3926991f), 1e-6f);
    EXPECT_NEAR(half.w, std::cos(0.3926991f), 1e-6f);

    // Equal inputs have no angle between them, so a plain division by its sine would be 0 / 0.
    const Quaternion same = QuaternionSlerp(quarterTurn, quarterTurn, 0.3f);
    EXPECT_NEAR(same.z, h, 1e-6f);
    EXPECT_NEAR(same.w, h, 1e-6f);

    // Opposite inputs turn through a perpendicular quaternion: unit length
    // all the way, a at 0 and perpendicular to a at 1.
    const Quaternion opposite(0.0f, 0.0f, 0.0f, -1.0f);
    for (float t : {0.0f, 0.4f, 1.0f})
    {
        // The angle covered is t times 90 degrees, so w falls from 1 through about 0.809 at t =
        // 0.4 to 0 at t = 1, and the second input itself is not reached.
        const Quaternion q = QuaternionSlerp(identity, opposite, t);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        EXPECT_NEAR(q.w, std::cos(t * 1.5707964f), 1e-6f);
    }
}

} // namespace
} // namespace Halvenmark::Core
