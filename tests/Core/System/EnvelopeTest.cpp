/*
 * Checks how Update arrives at an envelope's m_currentValue: from a constant, from keys evaluated
 * at scaled time, from held values, or from Art-Net bytes that override them. Other tests cover
 * who deletes a key set, or keeps it alive, when it is handed over as an owned pointer, a borrowed
 * pointer or a shared_ptr. The rest deal with node connections on m_input and with the static
 * change generation. Most key sets come from MakeLinearSet, and the Art-Net cases publish their
 * bytes through FakeArtnet.
 */
#include "Core/System/Envelope.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "Core/Math/Keyframe.h"
#include "Core/Net/ArtnetManager.h"
#include "Core/System/BaseNode.h"

namespace Halvenmark::Core {
namespace {

// Keys at frames 0 and 100, one value per channel: channel c runs from c to
// 10 x (c + 1), linearly.
Keyframe* MakeLinearSet(uint32_t channels)
{
    // The caller takes ownership: either a smart pointer in the test or an envelope given the set
    // through the two-argument SetKeyframes.
    Keyframe* set = new Keyframe;
    set->Create(channels, false);
    // The two keys make expected values easy to work out: at frame 50 channel 0 is halfway from 0
    // to 10, so 5, and channel 1 halfway from 1 to 20, so 10.5.
    for (int32_t frame : {0, 100})
    {
        KeyframeKey* key = set->NewKey();
        key->SetFrame(frame);
        key->SetInterpolation(kInterpolationLinear);
        for (uint32_t c = 0; c < channels; ++c)
            key->SetValue(c, frame == 0 ? static_cast<float>(c) : 10.0f * static_cast<float>(c + 1));
        set->AddKey(key);
    }
    return set;
}

// Stands in for the Art-Net input: publishes bytes directly.
class FakeArtnet : public ArtnetManager
{
public:
    // Writes the byte that an envelope reads at its next Update, with no packet involved.
    void SetByte(int32_t index, uint8_t value) { m_published[index] = value; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
};

TEST(EnvelopeTest, ConstructionSetsTheDocumentedFields)
{
    Envelope envelope(2.5f);
    EXPECT_STREQ(envelope.m_name, "");
    EXPECT_EQ(envelope.m_keyframes, nullptr);
    EXPECT_EQ(envelope.m_value, 2.5f);
    EXPECT_EQ(envelope.m_channel, 0);
    EXPECT_TRUE(envelope.m_ownsKeyframes);
    EXPECT_EQ(envelope.m_timeScale, 1.0f);
    EXPECT_EQ(envelope.m_timeOffset, 0.0f);
    // The constant 2.5 does not show here yet; m_currentValue takes it on only in Update.
    EXPECT_EQ(envelope.m_currentValue, 0.0f);
    EXPECT_EQ(envelope.m_isAngle, 0);
    EXPECT_EQ(envelope.m_artnetChannel, -1);
    EXPECT_EQ(envelope.m_artnetMin, 0.0f);
    EXPECT_EQ(envelope.m_artnetMax, 1.0f);
    EXPECT_EQ(envelope.m_input.m_connectionLimit, 1000);
    EXPECT_EQ(envelope.m_input.m_flag, 0);
    EXPECT_EQ(envelope.m_input.m_ownerEnvelope, &envelope);
    EXPECT_FALSE(envelope.IsColourEnvelope());
    EXPECT_EQ(Envelope().m_value, 0.0f);

    // The input answers with the envelope's present name, so a name assigned after construction
    // shows there too.
    envelope.m_name = "Position X";
    EXPECT_STREQ(envelope.m_input.GetName(), "Position X");
}

TEST(EnvelopeTest, ConstantWithoutKeysOrWithAnEmptySet)
{
    Envelope envelope(4.0f);
    envelope.Update(1.0f);
    EXPECT_EQ(envelope.m_currentValue, 4.0f);

    Keyframe empty;
    empty.Create(1, false);
    // This overload borrows the set, so the address of a local may be passed. The set has a
    // channel but no keys, which leaves the constant 4 given here as the result.
    envelope.SetKeyframes(&empty, 4.0f, 0, 100.0f, 0.0f);
    envelope.Update(1.0f);
    EXPECT_EQ(envelope.m_currentValue, 4.0f);
}

TEST(EnvelopeTest, EvaluatesTheKeysAtScaledTime)
{
    std::unique_ptr<Keyframe> set(MakeLinearSet(1));
    Envelope envelope;
    // The keys are read at time x scale + offset: 0.5 x 100 + 0 is frame 50, which gives 5.
    envelope.SetKeyframes(set.get(), 0.0f, 0, 100.0f, 0.0f);
    envelope.Update(0.5f);
    EXPECT_FLOAT_EQ(envelope.m_currentValue, 5.0f);

    envelope.m_timeScale = 10.0f;
    envelope.m_timeOffset = 20.0f;
    // 3 x 10 + 20 is frame 50 again. Adding the offset before scaling would give (3 + 20) x 10 =
    // 230, past the last key, so this pins the order of the two steps.
    envelope.Update(3.0f);
    EXPECT_FLOAT_EQ(envelope.m_currentValue, 5.0f);

    // Held values stand in for the keys.
    set->SetHeld(true);
    // -1 lies outside the 0 to 10 that the keys can produce, so reading it back proves that the
    // held value was used.
    set->SetHeldValue(0, -1.0f);
    envelope.Update(3.0f);
    EXPECT_EQ(envelope.m_currentValue, -1.0f);
}

TEST(EnvelopeTest, ChannelOutsideTheSetFallsBackToChannelZero)
{
    std::unique_ptr<Keyframe> set(MakeLinearSet(3));
    struct Case
    {
        // The set has channels 0 to 2, so 3 (the first index past the end), 5 and -1 must read
        // like channel 0.
        int32_t channel;
        float expected;
    };
    // At frame 50: channel c reads c + (10 (c + 1) - c) / 2.
    const Case cases[] = {{0, 5.0f}, {1, 10.5f}, {2, 16.0f}, {3, 5.0f}, {5, 5.0f}, {-1, 5.0f}};
    for (const Case& c : cases)
    {
        Envelope envelope;
        envelope.SetKeyframes(set.get(), 0.0f, c.channel, 1.0f, 0.0f);
        envelope.Update(50.0f);
        EXPECT_FLOAT_EQ(envelope.m_currentValue, c.expected) << "channel " << c.channel;
    }
}

TEST(EnvelopeTest, OwnedSetsAreDeletedAndSharedSetsKept)
{
    // Deletion is checked by the sanitizers: a set left behind is a leak, a
    // shared set deleted is a use after free below.
    std::unique_ptr<Keyframe> shared(MakeLinearSet(1));
    {
        // Lives in its own block so that it is destroyed before the shared set is evaluated again
        // below.
        Envelope envelope;
        envelope.CreateKeyframes();
        ASSERT_NE(envelope.m_keyframes, nullptr);
        EXPECT_TRUE(envelope.m_ownsKeyframes);
        EXPECT_EQ(envelope.m_keyframes->GetNumChannels(), 1u);
        Keyframe* created = envelope.m_keyframes;
        envelope.CreateKeyframes(); // already has one: nothing
        EXPECT_EQ(envelope.m_keyframes, created);

        // The two-argument overload takes ownership, which is why the test never deletes the
        // pointer it passes in.
        envelope.SetKeyframes(MakeLinearSet(2), 1); // replaces (deletes) the created set
        EXPECT_TRUE(envelope.m_ownsKeyframes);
        EXPECT_EQ(envelope.m_channel, 1);
        // Handing over the set already held must not delete it first, or the envelope would be
        // left with a dangling pointer.
        envelope.SetKeyframes(envelope.m_keyframes, 0); // the same set survives
        EXPECT_EQ(envelope.m_keyframes->GetNumChannels(), 2u);

        envelope.SetKeyframes(shared.get(), 3.0f, 0, 100.0f, 0.0f); // deletes the owned set
        EXPECT_FALSE(envelope.m_ownsKeyframes);
        EXPECT_EQ(envelope.m_value, 3.0f);
        EXPECT_EQ(envelope.m_timeScale, 100.0f);
    }
    // The envelope that borrowed this set is gone by now; the keys must still give 5 at frame 50.
    EXPECT_FLOAT_EQ(shared->Evaluate(50.0f)[0], 5.0f);

    {
        // Locals are destroyed in reverse order, so the borrowing envelope goes first. It must
        // leave the set alone, because the owner deletes it right after.
        Envelope owner;
        owner.SetKeyframes(MakeLinearSet(1), 0);
        Envelope user;
        user.SetKeyframes(owner.m_keyframes, 0.0f, 0, 1.0f, 0.0f);
    }
}

TEST(EnvelopeTest, ShareKeyframesWithHandsOverTheSetWithoutOwnership)
{
    Envelope source(7.0f);
    source.SetKeyframes(MakeLinearSet(1), 0);
    Envelope target;
    target.CreateKeyframes(); // owned; deleted by the share
    // These three fields are moved away from the channel 0, scale 1 and offset 0 expected later;
    // with default values the checks would pass even if sharing never wrote them.
    target.m_channel = 2;
    target.m_timeScale = 100.0f;
    target.m_timeOffset = 5.0f;
    source.ShareKeyframesWith(&target);
    EXPECT_EQ(target.m_keyframes, source.m_keyframes);
    EXPECT_FALSE(target.m_ownsKeyframes);
    EXPECT_TRUE(source.m_ownsKeyframes);
    EXPECT_EQ(target.m_value, 7.0f);
    EXPECT_EQ(target.m_channel, 0);
    EXPECT_EQ(target.m_timeScale, 1.0f);
    EXPECT_EQ(target.m_timeOffset, 0.0f);
    // With scale 1 and offset 0 the time is the frame itself: 10 x 25 / 100 = 2.5.
    target.Update(25.0f);
    EXPECT_FLOAT_EQ(target.m_currentValue, 2.5f);

    // Sharing with itself changes nothing.
    source.ShareKeyframesWith(&source);
    // The source is still the set's only owner; if sharing with itself cleared this flag, nothing
    // would delete the set.
    EXPECT_TRUE(source.m_ownsKeyframes);
}

TEST(EnvelopeTest, SharedSetStaysAliveWhileAnEnvelopeUsesIt)
{
    std::shared_ptr<Keyframe> owner(MakeLinearSet(1));
    // A weak_ptr adds nothing to the use count, so expired() turns true exactly when the last
    // share is dropped.
    const std::weak_ptr<Keyframe> watch = owner;
    Envelope bound;
    bound.SetKeyframes(owner, 3.0f, 0, 100.0f, 0.0f);
    EXPECT_EQ(bound.m_keyframes, owner.get());
    EXPECT_FALSE(bound.m_ownsKeyframes);
    EXPECT_EQ(bound.GetKeyframesShare(), owner);
    Envelope copy;
    bound.ShareKeyframesWith(&copy);
    // Sharing passes on the shared_ptr and not just the raw pointer, so the copy keeps the set
    // alive by itself.
    EXPECT_EQ(copy.GetKeyframesShare(), owner);

    // The owner lets go: both envelopes still evaluate the keys.
    owner.reset();
    ASSERT_FALSE(watch.expired());
    // Both calls reach frame 50: this envelope has a scale of 100, while the copy was given a
    // scale of 1 by the sharing.
    bound.Update(0.5f);
    copy.Update(50.0f);
    EXPECT_FLOAT_EQ(bound.m_currentValue, 5.0f);
    EXPECT_FLOAT_EQ(copy.m_currentValue, 5.0f);

    // Each envelope drops its share when it takes another set or none.
    Keyframe other;
    // A set passed by address comes without a share, so the earlier one has to be released here.
    // The copy still holds its own, and the watched set survives.
    bound.SetKeyframes(&other, 0.0f, 0, 1.0f, 0.0f);
    EXPECT_EQ(bound.GetKeyframesShare(), nullptr);
    EXPECT_FALSE(watch.expired());
    // The copy holds the last share, so taking no set at all deletes the keys.
    copy.SetKeyframes(nullptr, 0.0f, 0, 1.0f, 0.0f);
    EXPECT_EQ(copy.m_keyframes, nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(EnvelopeTest, ArtnetChannelOverridesTheValue)
{
    struct Case
    {
        const char* name;
        // Goes into m_artnetChannel: a byte index, combined with kArtnetWideChannelBit when two
        // bytes are to be read as one value.
        int32_t channel;
        // Where the test stores the bytes. It differs from the channel in the rows whose index is
        // far outside the buffer and could not be written to.
        int32_t byteIndex;
        uint8_t first;
        uint8_t second;
        float min;
        float max;
        // min + (max - min) x raw / 255, or / 65535 for a pair. Bytes 0x01 and 0x02 make 1 x 256 +
        // 2 = 258, so the range -1 to 1 gives -1 + 2 x 258 / 65535.
        float expected;
    };
    constexpr int32_t kWide = static_cast<int32_t>(kArtnetWideChannelBit);
    const Case cases[] = {
        {"8-bit full", 10, 10, 255, 0, 0.0f, 1.0f, 1.0f},
        {"8-bit zero", 10, 10, 0, 0, 0.0f, 1.0f, 0.0f},
        {"8-bit into a range", 10, 10, 51, 0, 2.0f, 4.0f, 2.0f + 2.0f * (51.0f / 255.0f)},
        {"16-bit high byte first", kWide | 10, 10, 0x80, 0x00, 0.0f, 1.0f, 32768.0f / 65535.0f},
        {"16-bit into a range", kWide | 10, 10, 0x01, 0x02, -1.0f, 1.0f, -1.0f + 2.0f * (258.0f / 65535.0f)},
        {"8-bit last byte", 32767, 32767, 255, 0, 0.0f, 1.0f, 1.0f},
        {"16-bit last pair", kWide | 32766, 32766, 0xFF, 0xFF, 0.0f, 1.0f, 1.0f},
        // Outside the received data: ignored, the keyed value stays.
        {"16-bit second byte outside", kWide | 32767, 32767, 0xFF, 0xFF, 0.0f, 1.0f, 9.0f},
        {"8-bit outside", 40000, 0, 0xFF, 0, 0.0f, 1.0f, 9.0f},
        {"largest index", 0x7FFFFFFF, 0, 0xFF, 0, 0.0f, 1.0f, 9.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new manager for each case keeps one case's bytes out of the next. Constructing it
        // registers it in g_artnetManager, and destroying it clears that pointer again, as the
        // check after the loop confirms.
        FakeArtnet artnet;
        ASSERT_EQ(g_artnetManager, &artnet);
        artnet.SetByte(c.byteIndex, c.first);
        // Index 32767 is the last byte, so there is no second one to store; without this test the
        // write would run past the buffer.
        if (c.byteIndex + 1 < ArtnetManager::kChannelBufferSize)
            artnet.SetByte(c.byteIndex + 1, c.second);
        // 9 is outside every output range in the table, so it can only come from the constant,
        // never from a scaled byte.
        Envelope envelope(9.0f);
        envelope.m_artnetChannel = c.channel;
        envelope.m_artnetMin = c.min;
        envelope.m_artnetMax = c.max;
        envelope.Update(0.0f);
        EXPECT_FLOAT_EQ(envelope.m_currentValue, c.expected);
    }
    EXPECT_EQ(g_artnetManager, nullptr);
}

TEST(EnvelopeTest, ArtnetIsIgnoredWithoutARunningManager)
{
    // No manager exists yet, so g_artnetManager is null although a channel is set.
    Envelope envelope(9.0f);
    envelope.m_artnetChannel = 10;
    envelope.Update(0.0f);
    EXPECT_EQ(envelope.m_currentValue, 9.0f);

    FakeArtnet artnet;
    artnet.SetByte(10, 255);
    // Byte 10 already holds 255, which would read as 1; only the cleared flag keeps the constant
    // in place.
    artnet.SetEnabled(false);
    envelope.Update(0.0f);
    EXPECT_EQ(envelope.m_currentValue, 9.0f);

    artnet.SetEnabled(true);
    // The manager is enabled and the byte still set, so this time the channel value alone has to
    // switch the input off.
    envelope.m_artnetChannel = kNoArtnetChannel;
    envelope.Update(0.0f);
    EXPECT_EQ(envelope.m_currentValue, 9.0f);
}

TEST(EnvelopeTest, InputNodesConnectOnceAndDisconnectCompletely)
{
    BaseNode a, b;
    Envelope envelope;
    envelope.AddInputNode(&a);
    envelope.AddInputNode(&b);
    envelope.AddInputNode(&a);
    ASSERT_EQ(envelope.m_input.GetNumNodes(), 2);
    EXPECT_EQ(envelope.m_input.GetNodeEnvelope(0), nullptr);
    // One removal must be enough. Had the second AddInputNode(&a) made a duplicate, an entry for a
    // would remain and the count would be 2.
    envelope.RemoveInputNode(&a);
    ASSERT_EQ(envelope.m_input.GetNumNodes(), 1);
    EXPECT_EQ(envelope.m_input.GetNode(0), &b);
}

// Code that keeps values derived from envelopes relies on the change
// generation moving with every noted change, and only then.
TEST(EnvelopeTest, TheChangeGenerationMovesWithEveryNotedChangeOnly)
{
    Envelope envelope(0.5f);
    Envelope other(1.0f);
    BaseNode a;
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool moves;
    };
    // The steps run in order on the same objects and build on each other: creating keys a second
    // time changes nothing only because the first time left a set behind.
    const Step steps[] = {
        {"the same constant", [&] { envelope.SetValue(0.5f); }, false},
        {"a new constant", [&] { envelope.SetValue(0.25f); }, true},
        {"the other zero", [&] { envelope.SetValue(-0.0f); }, true},
        {"created keys", [&] { envelope.CreateKeyframes(); }, true},
        {"keys created again", [&] { envelope.CreateKeyframes(); }, false},
        {"a shared set", [&] { envelope.ShareKeyframesWith(&other); }, true},
        {"a set taken over", [&] { other.SetKeyframes(MakeLinearSet(1), 0); }, true},
        {"a connection", [&] { envelope.AddInputNode(&a); }, true},
        {"the same connection", [&] { envelope.AddInputNode(&a); }, false},
        {"a sort", [&] { envelope.m_input.SortNodes(); }, false},
        {"the connection removed", [&] { envelope.RemoveInputNode(&a); }, true},
        {"nothing removed", [&] { envelope.RemoveInputNode(&a); }, false},
        {"a node input cleared", [&] { envelope.m_input.AddNode(&a); envelope.m_input.ClearNodes(); }, true},
        {"an empty input cleared", [&] { envelope.m_input.ClearNodes(); }, false},
    };
    for (const Step& step : steps)
    {
        // The counter is static and shared by all envelopes, so its absolute value depends on what
        // ran before; only the difference across one step means anything. A change to the other
        // envelope moves it as well.
        const uint64_t before = Envelope::GetChangeGeneration();
        step.change();
        // Compares for inequality and not for a step of one, because a row may note several
        // changes, such as the one that adds a node and then clears the input.
        EXPECT_EQ(Envelope::GetChangeGeneration() != before, step.moves) << step.what;
    }
}

} // namespace
} // namespace Halvenmark::Core
