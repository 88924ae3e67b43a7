/*
 * Checks PropertyNumber from its text forms and default range to keys, modifiers and engine
 * envelopes. Values enter as text, by setter or from keys, rest in float channels, and reach the
 * bound member when Update runs, after any modifiers. Tests of plain values use free-standing
 * properties from MakeFloat and MakeInt; those that need keys or change notices declare them on a
 * FakeNode. A recurring rule is that a property may hold more channels than its member, its key
 * set or its exposed text can take, and the extra ones must do no harm.
 */
#include "FXBase/Property/PropertyNumber.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "Core/Math/GradientCurve.h"
#include "Core/Math/Keyframe.h"
#include "Core/System/Envelope.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyModifier.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using NumberRef = Core::Ref<PropertyNumber>;

// The new object already carries one reference, and AdoptRef takes that one over, so the property
// dies with the returned handle. A failed creation is recorded but the property is still returned,
// since a fatal gtest assertion cannot be used in a function that returns a value.
NumberRef MakeFloat(const std::string& name, const std::string& defaultText, float* target = nullptr)
{
    NumberRef property(new PropertyNumber(), Core::AdoptRef);
    EXPECT_TRUE(property->CreateFloat(name, defaultText, target));
    return property;
}

NumberRef MakeInt(const std::string& name, const std::string& defaultText, int32_t* target = nullptr)
{
    NumberRef property(new PropertyNumber(), Core::AdoptRef);
    EXPECT_TRUE(property->CreateInt(name, defaultText, target));
    return property;
}

TEST(PropertyNumberTest, ValueTextForms)
{
    // The saved text has six decimals and so rounds to 0.123457, while the exposed text has eight.
    float member = 0.0f;
    NumberRef precise = MakeFloat("Amount", "0.1234567", &member);
    EXPECT_EQ(precise->GetValueString(), "0.123457");
    EXPECT_EQ(precise->GetExposedValueString(false), "0.12345670");
    // Room for seven characters and the terminator. The answer is the number of characters stored,
    // 7, not the ten of the full text.
    char buffer[8];
    EXPECT_EQ(precise->GetExposedValueText(buffer, sizeof(buffer), false), 7);
    EXPECT_STREQ(buffer, "0.12345");

    struct IntCase
    {
        const char* text;
        int32_t member;
        const char* saved;
    };
    for (const IntCase& c : {IntCase{"2.9", 2, "2"}, IntCase{"-2.9", -2, "-2"}})
    {
        // Starts at a value no case expects, so a missing write shows.
        int32_t target = 99;
        NumberRef number = MakeInt("Count", c.text, &target);
        // The channel keeps the fraction until the member is written.
        EXPECT_FLOAT_EQ(number->GetChannelValue(0), std::stof(c.text));
        number->Update(0.0f, true);
        EXPECT_EQ(target, c.member);
        EXPECT_EQ(number->GetValueString(), c.saved);
        EXPECT_EQ(number->GetExposedValueString(false), c.saved);
    }

    NumberRef wide = MakeFloat("Curve", "0,0,0");
    // The empty field between the two commas is skipped rather than read as zero, leaving five
    // values. The property grows from three channels to five.
    wide->SetValueString("1,2,,3,4,5");
    EXPECT_EQ(wide->GetNumChannels(), 5u);
    EXPECT_EQ(wide->GetValueString(), "1.000000,2.000000,3.000000,4.000000,5.000000");
    // A shorter text replaces the leading channels and keeps the rest; the channel count does not
    // shrink.
    wide->SetValueString("7");
    EXPECT_EQ(wide->GetNumChannels(), 5u);
    EXPECT_EQ(wide->GetValueString(), "7.000000,2.000000,3.000000,4.000000,5.000000");

    NumberRef six = MakeFloat("Six", "1,2,3,4,5,6");
    // The exposed text stops after four channels even though six are held; the integer form does
    // the same.
    EXPECT_EQ(six->GetExposedValueString(false), "1.00000000,2.00000000,3.00000000,4.00000000");
    NumberRef sixInts = MakeInt("Six", "1,2,3,4,5,6");
    EXPECT_EQ(sixInts->GetExposedValueString(false), "1,2,3,4");
}

TEST(PropertyNumberTest, RangeComesFromTheNameAndTheFirstValue)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool isInt;
        float min;
        float max;
    };
    // Names are matched without regard to case but as whole words: "Scale Y" gets 0 to 5, "Scaled"
    // the plain 0 to 1. The first value then widens the range where it falls outside: 15 lifts the
    // upper end of a position from 10 to 15, and -3 turns 0 to 1 into -4 to 4. A tiny negative
    // lowers the minimum to just under -1 and leaves the maximum at 1. Integers get 0 to 20
    // whatever the name.
    const Case cases[] = {
        {"Rotation Heading", "0", false, -3.1415927f, 3.1415927f},
        {"rotation pitch", "0", false, -3.1415927f, 3.1415927f},
        {"Rotation Speed", "0", false, 0.0f, 1.0f},
        {"Position X", "15", false, -10.0f, 15.0f},
        {"Scale Y", "1", false, 0.0f, 5.0f},
        {"Scaled", "1", false, 0.0f, 1.0f},
        {"Opacity", "-3", false, -4.0f, 4.0f},
        {"Opacity", "-0.000001", false, -1.000001f, 1.0f},
        {"Opacity", "2", false, 0.0f, 2.0f},
        {"Position", "-0.000005", false, -10.0f, 10.0f},
        {"Count", "0", true, 0.0f, 20.0f},
        {"Rotation", "0", true, 0.0f, 20.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        NumberRef number = c.isInt ? MakeInt(c.name, c.text) : MakeFloat(c.name, c.text);
        EXPECT_FLOAT_EQ(number->GetRangeMin(), c.min);
        EXPECT_FLOAT_EQ(number->GetRangeMax(), c.max);
    }
}

TEST(PropertyNumberTest, CreationRefusesEmptyTextsAndASecondSetUp)
{
    TestSupport::ReportCapture reports;
    NumberRef empty(new PropertyNumber(), Core::AdoptRef);
    // Two commas hold no value at all, and a property without channels is refused.
    EXPECT_FALSE(empty->CreateFloat("Empty", ",,", nullptr));
    EXPECT_EQ(empty->GetNumChannels(), 0u);

    NumberRef once = MakeInt("Once", "3");
    // The refused call must leave everything from the first one in place, both the name and the
    // single channel.
    EXPECT_FALSE(once->CreateInt("Twice", "1,2", nullptr));
    EXPECT_EQ(once->GetName(), "Once");
    EXPECT_EQ(once->GetNumChannels(), 1u);
    const auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].condition, "nc > 0");
    EXPECT_EQ(taken[1].text, "property allready created");
}

TEST(PropertyNumberTest, ExposedTextInDegreesAnswersWhetherAnythingChanged)
{
    NumberRef angle = MakeFloat("Rotation", "0");
    EXPECT_TRUE(angle->SetExposedValueText("90", true));
    // The text is in degrees and the channel in radians, so 90 is stored as half of pi. Reading it
    // back in degrees gives 90 again.
    EXPECT_EQ(angle->GetChannelValue(0), 1.5707964f);
    EXPECT_FALSE(angle->SetExposedValueText("90", true));
    EXPECT_EQ(angle->GetExposedValueString(true), "90.00000000");
    EXPECT_TRUE(angle->SetExposedValueText("0,1", false));  // a new channel
    EXPECT_EQ(angle->GetNumChannels(), 2u);
    // Integer properties always answer true.
    NumberRef count = MakeInt("Count", "1");
    // The text equals the present value, yet the answer is true, so a caller cannot use it to
    // detect a change in an integer property.
    EXPECT_TRUE(count->SetExposedValueText("1", false));
}

// A member of three floats between canaries: texts with more values than the
// member has slots keep the extra values, but only three reach the member.
TEST(PropertyNumberTest, ExtraChannelsNeverReachBeyondTheMember)
{
    struct Guarded
    {
        // The canaries lie directly around the member, so one float too many on either side
        // changes a -1.
        float before[4] = {-1, -1, -1, -1};
        float member[3] = {};
        float after[4] = {-1, -1, -1, -1};
    } guarded;
    NumberRef colour = MakeFloat("Colour", "0,0,0", guarded.member);

    std::string sixtyFour;
    // Gives "1,2,...,64," with a trailing comma, which must not add a 65th channel.
    for (int i = 0; i < 64; ++i)
        sixtyFour += std::to_string(i + 1) + ",";
    colour->SetValueString(sixtyFour);
    colour->Update(0.0f, true);
    EXPECT_EQ(colour->GetNumChannels(), 64u);
    // Each value takes nine characters with its comma, so 27 cover the first three.
    EXPECT_EQ(colour->GetValueString().substr(0, 27), "1.000000,2.000000,3.000000,");
    EXPECT_EQ(guarded.member[2], 3.0f);

    EXPECT_TRUE(colour->SetExposedValueText("9,9,9,9,9,9,9,9,9,9", false));
    colour->Update(0.0f, true);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(guarded.before[i], -1.0f);
        EXPECT_EQ(guarded.after[i], -1.0f);
    }
    EXPECT_EQ(guarded.member[0], 9.0f);

    // A heap member of exactly the declared size: the sanitizer sees any
    // write past it, through the modifier path too.
    auto exact = std::make_unique<int32_t[]>(2);
    NumberRef pair = MakeInt("Pair", "0,0", exact.get());
    // Eleven values for a member of two integers. The base modifier leaves values as they are, so
    // the second slot must hold 2.
    pair->SetValueString("1,2,3,4,5,6,7,8,9,10,11");
    pair->GetModifiers().AddModifier(new PropertyModifier());
    pair->Update(0.0f, true);
    EXPECT_EQ(exact[1], 2);

    // A declaration may state a larger member.
    float four[4] = {};
    NumberRef stated = MakeFloat("Stated", "0", four);
    // The one value in the default text would allow a single slot. With four stated, the fifth
    // value of the text is kept in its channel but not written.
    stated->SetTargetCapacity(4);
    stated->SetValueString("1,2,3,4,5");
    stated->Update(0.0f, true);
    EXPECT_EQ(four[3], 4.0f);
}

TEST(PropertyNumberTest, KeyframesServeAtMostFourChannels)
{
    float member[6] = {};
    Testing::FakeNode node;
    node.AddFloatProperty("G", "Wide", "1,2,3,4,5,6", member);
    auto* wide = static_cast<PropertyNumber*>(node.FindPropertyByString("G", "Wide"));
    ASSERT_TRUE(wide->CreateKeyframes(false));
    // The property has six channels, but a set made by CreateKeyframes gets at most four.
    EXPECT_EQ(wide->GetKeyframes()->GetNumChannels(), 4u);
    const float keyed[6] = {10, 20, 30, 40, 50, 60};
    // All six values are passed. The first four go into the key; 50 and 60 have no channel there,
    // so the last two members keep 5 and 6.
    wide->SetValuesAt(0, keyed, true, Core::kInterpolationLinear, true);
    wide->Update(0.0f, true);
    EXPECT_EQ(member[3], 40.0f);
    // Channels beyond the set keep their own values.
    EXPECT_EQ(member[4], 5.0f);
    EXPECT_EQ(member[5], 6.0f);

    // A set of eight channels from elsewhere: channels beyond it leave its
    // held values alone.
    auto* eight = new Core::Keyframe();
    eight->Create(8, false);
    NumberRef ten = MakeFloat("Ten", "0,0,0,0,0,0,0,0,0,0");
    ten->SetKeyframes(eight);
    // Channel 7 is the last one in the set and becomes its held value. Channel 9 lies outside, so
    // it is stored in the property alone and must not overwrite the held 3.
    ten->SetChannelValue(3.0f, 7);
    ten->SetChannelValue(5.0f, 9);
    EXPECT_EQ(eight->GetHeldValue(7), 3.0f);
    EXPECT_EQ(ten->GetChannelValue(9), 5.0f);
}

TEST(PropertyNumberTest, CopyToCurveFillsMissingKeys)
{
    NumberRef five = MakeFloat("Curve", "0.1,0.2,0.3,0.4,0.5");
    Core::GradientCurve curve;
    // Channels are read in pairs of position and value: (0.1, 0.2) and (0.3, 0.4). The fifth has
    // no partner and is dropped.
    five->CopyToCurve(&curve);
    ASSERT_EQ(curve.numKeys, 2);
    EXPECT_FLOAT_EQ(curve.keys[0].position, 0.1f);
    EXPECT_FLOAT_EQ(curve.keys[0].value, 0.2f);
    EXPECT_FLOAT_EQ(curve.keys[1].position, 0.3f);
    EXPECT_FLOAT_EQ(curve.keys[1].value, 0.4f);
    // Unused keys are parked at position 1 with the last real value, so the arrays hold no
    // leftovers.
    for (int i = 2; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ(curve.keys[i].position, 1.0f);
        EXPECT_FLOAT_EQ(curve.keys[i].value, 0.4f);
    }

    std::string text;
    // Eighteen values make nine pairs, but the curve has eight keys. The last one comes from
    // channels 14 and 15, and the ninth pair is left out.
    for (int i = 0; i < 18; ++i)
        text += std::to_string(i) + ",";
    NumberRef eighteen = MakeFloat("Curve", text);
    eighteen->CopyToCurve(&curve);
    EXPECT_EQ(curve.numKeys, 8);
    EXPECT_FLOAT_EQ(curve.keys[7].position, 14.0f);
    EXPECT_FLOAT_EQ(curve.keys[7].value, 15.0f);

    NumberRef one = MakeFloat("Curve", "1");
    // One value makes no pair. The count must drop from the previous eight to zero, and a null
    // curve is simply ignored.
    one->CopyToCurve(&curve);
    EXPECT_EQ(curve.numKeys, 0);
    one->CopyToCurve(nullptr);
}

TEST(PropertyNumberTest, RecordedValues)
{
    NumberRef number = MakeFloat("Value", "0");
    // Nothing is recorded yet, so the answer is 0.
    EXPECT_EQ(number->GetRecordedValue(20), 0.0f);
    // A slot covers five frames, so frame 12 falls in slot 2. The first recording creates all 256
    // slots.
    number->AddRecordedValue(12, 7.0f);
    const auto& entries = number->GetRecordedValues();
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries[2].set, 1);
    EXPECT_EQ(entries[2].value, 7.0f);
    // The four slots after the recorded one receive its value but are not marked as set, so a
    // lookup does not count them as recordings.
    for (int i = 3; i <= 6; ++i)
    {
        EXPECT_EQ(entries[i].set, 0);
        EXPECT_EQ(entries[i].value, 7.0f);
    }
    // Frame 20 is slot 4, which is not set. The search moves outwards and finds slot 2.
    EXPECT_EQ(number->GetRecordedValue(20), 7.0f);
    // Slot 6 is looked at before slot 2: 4, 4, 5, 3, 6, 2.
    number->AddRecordedValue(30, 9.0f);
    EXPECT_EQ(number->GetRecordedValue(20), 9.0f);
    EXPECT_EQ(number->GetRecordedValue(-1), 0.0f);
    // The first frame past the last slot. Frames outside the table read as 0, and recording at a
    // negative one neither writes nor grows it.
    EXPECT_EQ(number->GetRecordedValue(5 * 256), 0.0f);
    number->AddRecordedValue(-5, 1.0f);
    EXPECT_EQ(number->GetRecordedValues().size(), 256u);
}

TEST(PropertyNumberTest, CurveColoursComeFromAPaletteThatWrapsAfter36)
{
    std::vector<NumberRef> numbers;
    for (int i = 0; i < 37; ++i)
        numbers.push_back(MakeFloat("Value", "0"));
    // Colours are compared with one another, never with fixed values, so it does not matter how
    // many properties earlier tests have made.
    for (int i = 0; i < 35; ++i)
        EXPECT_NE(numbers[i]->GetColour(), numbers[i + 1]->GetColour());
    EXPECT_EQ(numbers[0]->GetColour(), numbers[36]->GetColour());
}

TEST(PropertyNumberTest, KeyedSettersTakeTheirFourPaths)
{
    float member = 0.0f;
    Testing::FakeNode node;
    node.AddFloatProperty("G", "Value", "0", &member);
    auto* number = static_cast<PropertyNumber*>(node.FindPropertyByString("G", "Value"));
    const float one = 1.0f;
    const float two = 2.0f;
    const float three = 3.0f;

    // Not animatable: the channel takes the value.
    node.m_animatable = false;
    // The node refuses animation, so no key set appears although a key is asked for. The node is
    // still told of the change.
    number->SetValuesAt(100, &one, true, Core::kInterpolationLinear, true);
    EXPECT_EQ(number->GetChannelValue(0), 1.0f);
    EXPECT_EQ(number->GetKeyframes(), nullptr);
    ASSERT_EQ(node.m_changed.size(), 1u);

    // A new key at the frame.
    node.m_animatable = true;
    number->SetValuesAt(100, &two, true, Core::kInterpolationLinear, true);
    ASSERT_NE(number->GetKeyframes(), nullptr);
    EXPECT_EQ(number->GetKeyframes()->GetNumKeys(), 1u);
    // Added after the key at 100 but sorted before it, so it becomes the first key.
    number->SetValuesAt(0, &one, true, Core::kInterpolationLinear, true);
    EXPECT_EQ(number->GetKeyframes()->GetFirstKey()->GetFrame(), 0);

    // Held: the keys return the value set by hand until the hold is cleared.
    number->SetValuesAt(50, &three, true, Core::kInterpolationLinear, false);
    EXPECT_TRUE(number->GetKeyframes()->IsHeld());
    // The key at frame 100 says 2, but the hold wins and 3 is written. Clearing it brings the 2
    // back.
    number->Update(100.0f, true);
    EXPECT_EQ(member, 3.0f);
    node.ClearHeldValues();
    number->Update(100.0f, true);
    EXPECT_EQ(member, 2.0f);

    // The key at the frame takes the values and ends a hold.
    number->HoldCurrentValue();
    // With a key already at the frame, both flags may be false and the key still takes the value.
    // The count stays at two because it is changed in place.
    number->SetValuesAt(100, &three, false, Core::kInterpolationLinear, false);
    EXPECT_FALSE(number->GetKeyframes()->IsHeld());
    number->Update(100.0f, true);
    EXPECT_EQ(member, 3.0f);
    EXPECT_EQ(number->GetKeyframes()->GetNumKeys(), 2u);
    // One notice for each of the five SetValuesAt calls, including the one that was only held.
    // Holding and clearing add none.
    EXPECT_EQ(node.m_changed.size(), 5u);

    // Integer setter: a missing key is always made.
    int32_t count = 0;
    node.AddIntProperty("G", "Count", "0", &count);
    auto* integer = static_cast<PropertyNumber*>(node.FindPropertyByString("G", "Count"));
    ASSERT_TRUE(integer->CreateKeyframes(false));
    const int32_t five = 5;
    // The third argument is false, which does not stop the integer setter from making the key.
    integer->SetIntValuesAt(30, &five, false, Core::kInterpolationStepped);
    EXPECT_EQ(integer->GetKeyframes()->GetNumKeys(), 1u);
    integer->Update(30.0f, true);
    EXPECT_EQ(count, 5);
}

class OffsetModifier : public PropertyModifier
{
public:
    explicit OffsetModifier(float amount) : m_amount(amount) {}
    float Apply(const UpdateContext& context, float value) override
    {
        // Runs the base version on the same input and ignores its result; the offset is added to
        // the value as it came in.
        PropertyModifier::Apply(context, value);
        m_lastTime = context.time;
        return value + m_amount;
    }
    float m_amount;
    // Negative until the modifier is first applied, so a time of 0 can be told apart from no call.
    double m_lastTime = -1.0;
};

TEST(PropertyNumberTest, ModifiersApplyToTheChannelsOfTheirMasks)
{
    float member[2] = {};
    NumberRef pair = MakeFloat("Pair", "1,1", member);
    auto* first = new OffsetModifier(10.0f);
    auto* second = new OffsetModifier(100.0f);
    // Channels start switched on, so toggling channel 1 takes it out of this modifier. Channel 0
    // becomes 1 + 10 + 100 = 111 and channel 1 becomes 1 + 100 = 101.
    first->ToggleChannel(1);
    pair->GetModifiers().AddModifier(first);
    pair->GetModifiers().AddModifier(second);
    pair->Update(25.0f, true);
    EXPECT_EQ(member[0], 111.0f);
    EXPECT_EQ(member[1], 101.0f);
    // The channel values stay as they were before the modifiers.
    EXPECT_EQ(pair->GetChannelValue(0), 1.0f);
    EXPECT_EQ(second->m_lastTime, 25.0);
    UpdateContext context;
    // Given just a value, ApplyAll runs both modifiers in turn: 0 + 10 + 100.
    EXPECT_EQ(pair->GetModifiers().ApplyAll(context, 0.0f), 110.0f);
}

TEST(PropertyNumberTest, BindEnvelopeSharesKeysAndMapsArtnet)
{
    Document document;
    document.SetArtnetGlobalOffset(10);
    Testing::FakeNode node;
    float member[2] = {};
    node.AddFloatProperty("G", "Pair", "0.5,0.25", member);
    auto* pair = static_cast<PropertyNumber*>(node.FindPropertyByString("G", "Pair"));
    ASSERT_TRUE(pair->CreateKeyframes(false));
    // The document's offset is added to the low part and the top bit is kept: 5 + 10 = 15, so
    // 0x80000005 becomes 0x8000000F.
    pair->SetArtnetLocation(static_cast<int32_t>(0x80000005u));
    pair->SetHasUserRange(true);
    pair->SetUserRange(-2.0f, 2.0f);

    Core::Envelope envelope;
    pair->BindEnvelope(1, &envelope);
    // The envelope points at the property's own set instead of a copy, so later key edits reach
    // it. It also takes the channel's current value, 0.25, and the user range as its limits.
    EXPECT_EQ(envelope.m_keyframes, pair->GetKeyframes());
    EXPECT_FALSE(envelope.m_ownsKeyframes);
    EXPECT_EQ(envelope.m_channel, 1);
    EXPECT_EQ(envelope.m_value, 0.25f);
    EXPECT_EQ(envelope.m_timeScale, 100.0f);
    EXPECT_EQ(static_cast<uint32_t>(envelope.m_artnetChannel), 0x8000000Fu);
    EXPECT_EQ(envelope.m_artnetMin, -2.0f);
    EXPECT_EQ(envelope.m_artnetMax, 2.0f);

    Core::Envelope untouched;
    // The property has channels 0 and 1. Asking for channel 2 leaves the envelope as it was.
    pair->BindEnvelope(2, &untouched);
    EXPECT_EQ(untouched.m_keyframes, nullptr);
}

// Keys at frames 0 and 100 running linearly from 0 to `end`.
PropertyNumber* AddKeyedValue(Testing::FakeNode& node, float end)
{
    // The returned pointer belongs to the node and is valid only as long as the node lives.
    node.AddFloatProperty("G", "Value", "0", nullptr);
    auto* property = static_cast<PropertyNumber*>(node.FindPropertyByString("G", "Value"));
    const float first = 0.0f;
    property->SetValuesAt(0, &first, true, Core::kInterpolationLinear, true);
    property->SetValuesAt(100, &end, true, Core::kInterpolationLinear, true);
    return property;
}

TEST(PropertyNumberTest, BoundEnvelopeKeepsItsSetUntilBoundAgain)
{
    // Each way a property lets its set go while an engine envelope still
    // evaluates it. A freed set would be a sanitizer report here.
    Testing::FakeNode source;
    // Runs to 20 where the tested property runs to 10, so copied keys can be told from the old
    // ones: 10 instead of 5 halfway.
    const PropertyNumber* keyed = AddKeyedValue(source, 20.0f);
    struct Case
    {
        const char* name;
        // Takes the node's owning pointer by reference so that a case can destroy the node,
        // property included.
        std::function<void(std::unique_ptr<Testing::FakeNode>&, PropertyNumber*)> drop;
        // After binding again; negative when the property is gone.
        float rebound;
    };
    const Case cases[] = {
        {"node destroyed", [](auto& node, PropertyNumber*) { node.reset(); }, -1.0f},
        {"set removed", [](auto&, PropertyNumber* property) { property->SetKeyframes(nullptr); }, 0.0f},
        {"fresh set", [](auto&, PropertyNumber* property) { property->CreateKeyframes(false); }, 0.0f},
        {"keys copied", [&](auto&, PropertyNumber* property) { property->CopyValueFrom(*keyed, false); }, 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto node = std::make_unique<Testing::FakeNode>();
        PropertyNumber* property = AddKeyedValue(*node, 10.0f);
        Core::Envelope envelope;
        property->BindEnvelope(0, &envelope);
        c.drop(node, property);
        // With 100 frames to a second, 0.5 is frame 50, halfway up the line from 0 to 10. The
        // envelope must still give 5 from the old set, whatever the property now holds.
        envelope.Update(0.5f);
        EXPECT_FLOAT_EQ(envelope.m_currentValue, 5.0f);
        // The node is gone and the property with it, so the pointer must not be used again.
        if (c.rebound < 0.0f)
            continue;
        // Binding again swaps the old set for the property's present one, which may be none. The
        // value is then 0 for a removed or fresh set and 10 for the copied keys.
        property->BindEnvelope(0, &envelope);
        EXPECT_EQ(envelope.m_keyframes, property->GetKeyframes());
        envelope.Update(0.5f);
        EXPECT_FLOAT_EQ(envelope.m_currentValue, c.rebound);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
