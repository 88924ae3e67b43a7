/*
 * Properties of the FFT and MIDI texture wrappers are edited on the document side and the results
 * read directly from the public m_engine. Most numbers arrive through envelopes, while channel,
 * looping, device and the band weights are loaded from text and compared as plain values. Events
 * passed to HandleEvent must clear the levels gathered so far, but only under the right
 * conditions. The registry test goes the other way, from a class id to a created wrapper and the
 * generator node behind it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/TextureGenerators/FwdFFTTextureGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdMIDITextureGeneratorNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the FFT and MIDI keyboard textures: their
// properties, what they bind, the events that start them again, their
// queries and their registry rows.
namespace Halvenmark::FwdFX::LevelTextureWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// Returns the last count properties from the declared list, which leaves out whatever comes ahead
// of them. With 20 declared and 17 asked for, the entries from index 3 to 19 come back.
std::vector<std::string> LevelTextureDeclared(FXBase::Node& node, size_t count)
{
    const std::vector<std::string> declared = Testing::Declared(node, kAttributes);
    // The function goes on when too few are declared, so std::min has to keep the start inside the
    // vector. With 5 declared and 12 asked for it steps back 5, and the caller's comparison then
    // shows the short list.
    EXPECT_GE(declared.size(), count);
    return std::vector<std::string>(declared.end() - std::ptrdiff_t(std::min(count, declared.size())), declared.end());
}

TEST(LevelTextureWrappersTest, FFTTextureDeclaresBindsAndAnswersItsProperties)
{
    Core::Ref<FwdFFTTextureGeneratorNode> fft = Core::MakeRefAdopted(new FwdFFTTextureGeneratorNode);
    // Defaults are compared as text and not as numbers, so "0.0" for Time Offset and "0" for
    // Offset are not interchangeable.
    EXPECT_EQ(LevelTextureDeclared(*fft, 17),
              (std::vector<std::string>{"Sound = 0", "Looping = 1", "Channel = 0",
                                        "Band EQ = 1,1,1,1, 1,1,1,1, 1,1,1,1, 1,1,1,1", "Time Offset = 0.0",
                                        "Change Threshold = 0", "Attack = 0.5", "Decay = 0.5", "Min Value = 0",
                                        "Max Value = 1", "Max Clamp = 100", "Spikiness = 1.0", "Scale = 1",
                                        "Offset = 0", "Smoothness = 0", "Falloff Range = 0.3", "Waveform = 0"}));
    EXPECT_EQ(fft->GetName(), "FFT Texture");
    EXPECT_STREQ(fft->GetNodeTypeName(), "FFT Texture");
    ASSERT_TRUE(fft->Initialise());
    Fwd::FFTTextureGeneratorNode& engine = fft->m_engine;
    // The wrapper's band weights replace the engine's own (band 0 only).
    for (float weight : engine.m_bandEQ)
        EXPECT_EQ(weight, 1.0f);
    // Time Offset is the one negative value here. It must arrive as -0.5, so nothing between
    // property and envelope may cut it off at zero.
    Testing::ExpectEditsReachEnvelopes(*fft, kAttributes,
                                       {{"Scale", 2.0f, &engine.m_scale},
                                        {"Offset", 0.1f, &engine.m_offset},
                                        {"Smoothness", 0.2f, &engine.m_smoothness},
                                        {"Attack", 0.3f, &engine.m_attack},
                                        {"Decay", 0.4f, &engine.m_decay},
                                        {"Min Value", 0.05f, &engine.m_minValue},
                                        {"Max Value", 0.9f, &engine.m_maxValue},
                                        {"Max Clamp", 3.0f, &engine.m_maxClamp},
                                        {"Change Threshold", 0.01f, &engine.m_changeThreshold},
                                        {"Spikiness", 1.5f, &engine.m_spikiness},
                                        {"Time Offset", -0.5f, &engine.m_timeOffset},
                                        {"Falloff Range", 0.7f, &engine.m_falloffRange}});
    // These three have no envelope in the engine, so they are loaded as text and compared with the
    // plain members.
    Testing::Load(*fft, "Channel", "2");
    Testing::Load(*fft, "Looping", "0");
    // Band i gets weight i, so index 15 must hold 15. A parse that stopped early or slipped by one
    // band would leave a different number there.
    Testing::Load(*fft, "Band EQ", "0,1,2,3, 4,5,6,7, 8,9,10,11, 12,13,14,15");
    EXPECT_EQ(engine.m_channelMode, 2);
    EXPECT_EQ(engine.m_looping, 0);
    EXPECT_EQ(engine.m_bandEQ[15], 15.0f);

    EXPECT_EQ(Testing::Options(*fft, kAttributes, "Channel"), "0:Stereo|1:Left|2:Right");
    // Only the first entry spells out std::pair. The element type is deduced from it, and the
    // other braces are converted to that type.
    for (const auto& [name, widget] : {std::pair{"Channel", 3}, {"Looping", 7}, {"Waveform", 10}, {"Band EQ", 11}})
        EXPECT_EQ(Ask(*fft, FXBase::kQueryWidget, kAttributes, name).m_widget, widget) << name;
    // m_kind15Flag carries the answer to the exposable query. Like m_animatable, it must be false
    // for both properties.
    for (const char* name : {"Band EQ", "Waveform"})
    {
        EXPECT_FALSE(Ask(*fft, FXBase::kQueryAnimatable, kAttributes, name).m_animatable) << name;
        EXPECT_FALSE(Ask(*fft, FXBase::kQueryExposable, kAttributes, name).m_kind15Flag) << name;
    }
    // The id is compared as text, so its mix of upper and lower case has to match too.
    EXPECT_EQ(Ask(*fft, FXBase::kQueryResourceClasses, kAttributes, "Sound").m_resourceClassIds,
              (std::vector<std::string>{"16C5111F-1E64-483f-9D96-159B8041E2E9"}));
    // Without a sound the waveform is 1000 silent points.
    FXBase::PropertyQuery waveform = Ask(*fft, FXBase::kQueryPreviewRange, kAttributes, "Waveform");
    // The query returned by Ask is used a second time, now with a range of 0 to 100. Clearing the
    // points first makes the count below cover only what this call adds.
    waveform.m_previewStart = 0.0;
    waveform.m_previewEnd = 100.0;
    waveform.m_previewPoints.clear();
    ASSERT_TRUE(fft->QueryProperty(waveform));
    EXPECT_EQ(waveform.m_previewPoints.size(), 1000u);
    // Silence is judged by the reported maximum; the points are not compared one by one.
    EXPECT_EQ(waveform.m_max, 0.0f);
}

TEST(LevelTextureWrappersTest, EarlyTimesLeavingTheRangeAndResetsStartTheFFTTextureAgain)
{
    struct Case
    {
        const char* name;
        int32_t type;
        double time;
        bool resets;
    };
    // 19 and 20 lie on either side of the limit. 20 stands for 0.2 s, which makes 100 units to the
    // second, and at exactly 20 the levels must be kept. The other two events come at 500, far
    // beyond the limit, to show that they reset whatever the time.
    const Case cases[] = {{"a time before 0.2 s", FXBase::Event::kTime, 19.0, true},
                          {"a later time", FXBase::Event::kTime, 20.0, false},
                          {"out of range", FXBase::Event::kOutOfRange, 500.0, true},
                          {"a state reset", FXBase::Event::kResetState, 500.0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new wrapper for each case keeps an earlier event from affecting the next result.
        Core::Ref<FwdFFTTextureGeneratorNode> fft = Core::MakeRefAdopted(new FwdFFTTextureGeneratorNode);
        ASSERT_TRUE(fft->Initialise());
        // Values other than zero are planted first, because the checks below recognise a reset by
        // finding exact zeros.
        fft->m_engine.m_bands.final[3] = 0.5f;
        fft->m_engine.m_bands.peak[3] = 0.5f;
        fft->m_engine.m_historyTime = 0.1;
        fft->m_engine.m_generationTime = 4.0;
        FXBase::TimeEvent time;
        FXBase::OutOfRangeEvent out;
        FXBase::ResetStateEvent reset;
        // The casts give the three branches of the conditional a common pointer type. The events
        // are locals of this pass and so outlive the HandleEvent call.
        FXBase::Event* event = c.type == FXBase::Event::kTime         ? static_cast<FXBase::Event*>(&time)
                               : c.type == FXBase::Event::kOutOfRange ? static_cast<FXBase::Event*>(&out)
                                                                      : static_cast<FXBase::Event*>(&reset);
        event->SetTime(c.time);
        fft->HandleEvent(event);
        // Comparing with c.resets tests both directions. At time 20 the band must not be zero, so
        // a handler that cleared on every time event would fail.
        EXPECT_EQ(fft->m_engine.m_bands.final[3] == 0.0f, c.resets);
        EXPECT_EQ(fft->m_engine.m_bands.peak[3] == 0.0f, c.resets);
        EXPECT_EQ(fft->m_engine.m_historyTime == 0.0, c.resets);
        // This holds with or without a reset, as nothing here asks the node to generate a texture.
        EXPECT_EQ(fft->m_engine.GetHistoryTexture(), nullptr);
    }
}

TEST(LevelTextureWrappersTest, MIDITextureDeclaresBindsListsDevicesAndStartsAgain)
{
    Core::Ref<FwdMIDITextureGeneratorNode> midi = Core::MakeRefAdopted(new FwdMIDITextureGeneratorNode);
    // After Device and Channel come ten level properties, Attack to Falloff Range, with the same
    // order and default texts as in the FFT texture.
    EXPECT_EQ(LevelTextureDeclared(*midi, 12),
              (std::vector<std::string>{"Device = 0", "Channel = 0", "Attack = 0.5", "Decay = 0.5", "Min Value = 0",
                                        "Max Value = 1", "Max Clamp = 100", "Spikiness = 1.0", "Scale = 1",
                                        "Offset = 0", "Smoothness = 0", "Falloff Range = 0.3"}));
    // Name and type name differ for this wrapper, whereas the FFT texture uses one text for both.
    EXPECT_EQ(midi->GetName(), "MIDI Keyboard");
    EXPECT_STREQ(midi->GetNodeTypeName(), "MIDI Keyboard Texture");
    ASSERT_TRUE(midi->Initialise());
    Fwd::MIDITextureGeneratorNode& engine = midi->m_engine;
    Testing::ExpectEditsReachEnvelopes(*midi, kAttributes,
                                       {{"Scale", 2.0f, &engine.m_scale},
                                        {"Offset", 0.1f, &engine.m_offset},
                                        {"Smoothness", 0.2f, &engine.m_smoothness},
                                        {"Attack", 0.3f, &engine.m_attack},
                                        {"Decay", 0.4f, &engine.m_decay},
                                        {"Min Value", 0.05f, &engine.m_minValue},
                                        {"Max Value", 0.9f, &engine.m_maxValue},
                                        {"Max Clamp", 3.0f, &engine.m_maxClamp},
                                        {"Spikiness", 1.5f, &engine.m_spikiness},
                                        {"Falloff Range", 0.7f, &engine.m_falloffRange}});
    // 65535 is the value of the <Default> entry in the list below. It must reach the engine as it
    // is, not narrowed to a signed 16-bit -1.
    Testing::Load(*midi, "Device", "65535");
    Testing::Load(*midi, "Channel", "9");
    EXPECT_EQ(engine.m_device, 65535);
    EXPECT_EQ(engine.m_channel, 9);
    // Without a MIDI handler: the default, then sixteen unknown devices.
    const std::string devices = Testing::Options(*midi, kAttributes, "Device");
    // The first 16 characters take in the closing bar, so the default must come first and have
    // another entry after it.
    EXPECT_EQ(devices.substr(0, 16), "65535:<Default>|");
    EXPECT_NE(devices.find("|15:<Unknown>"), std::string::npos);
    // Numbering starts at 0, which makes 15 the sixteenth device; an entry 16 would be one too
    // many.
    EXPECT_EQ(devices.find("16:"), std::string::npos);
    EXPECT_EQ(Ask(*midi, FXBase::kQueryWidget, kAttributes, "Device").m_widget, 3);

    // The note gets a level first, so that the zero at the end shows the early time event cleared
    // it.
    engine.m_notes.final[7] = 0.5f;
    FXBase::TimeEvent early;
    early.SetTime(10.0);
    midi->HandleEvent(&early);
    EXPECT_EQ(engine.m_notes.final[7], 0.0f);
}

TEST(LevelTextureWrappersTest, RegistryRowsCreateTheLevelTextures)
{
    // Expected texts for one registry row. name is stored in the row and typeName is reported by
    // the created node; they are equal for both types here but are checked separately.
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* category;
        const char* typeName;
    };
    for (const Row& row : {Row{"36AB9419-D63A-4C7E-B09E-5DC09B8EE2CB", "FFT Texture", "FFT Texture Generator Node",
                               "Generators", "FFT Texture"},
                           Row{"C9A3417B-C771-4BCC-9535-542C424CF87B", "MIDI Keyboard Texture",
                               "MIDI Keyboard Texture Generator Node", "WIP", "MIDI Keyboard Texture"}})
    {
        SCOPED_TRACE(row.name);
        const int32_t index = Testing::RowIndexOf(row.classId);
        // A negative index cannot be used to fetch the row, so the test ends here.
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, row.category);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        auto* wrapper = dynamic_cast<FwdBaseGeneratorNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.typeName);
        // The cast also gives null for a null pointer, so a wrapper without an engine node fails
        // along with one that holds the wrong kind.
        EXPECT_NE(dynamic_cast<Fwd::BaseGeneratorNode*>(wrapper->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::LevelTextureWrapperTests
