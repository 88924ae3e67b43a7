/*
 * Creates built-in nodes through the factory tables, changes their properties by group, name and
 * text, and checks what arrives in the Scenegraph modifier each document node wraps. Values go
 * from property to engine when changed or on Update, and an engine's output comes back to the
 * document node on a later Update. Save and reload tests compare the written text byte for byte.
 * The editor side is checked through PropertyQuery, where the caller fills in a kind and a
 * property and the node fills in the answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "FXBase/BuiltInNodeSupport.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Nodes/ComputedModifierDocumentNodes.h"
#include "FXBase/Nodes/InputDocumentNodes.h"
#include "FXBase/Nodes/ModifierDocumentNodes.h"
#include "FXBase/Nodes/SoundNodes.h"
#include "FXBase/Nodes/TextSourceDocumentNodes.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/CSVResource.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::FXBase {
namespace {

// The mixed-case spelling matters: a node made from the lower-case form must still save this one.
constexpr const char* kPlaySound = "8B4DFFEE-2744-4b60-B682-2B03CD3CCE4E";
// A row whose node type is not built yet.

// Link test nodes and the document layer's own classes.
class BuiltInNodesTest : public Testing::BuiltInNodeFixture
{
protected:
    // AdoptRef takes over the reference the factory hands out, and the returned Ref holds its own,
    // so the node outlives the local owner. A wrong type records a failure and yields an empty
    // Ref, which callers assert on before using it.
    template <typename T>
    Core::Ref<T> Create(const std::string& classId)
    {
        Node* node = m_factories->CreateEffect(classId);
        Core::Ref<Node> owned(node, Core::AdoptRef);
        auto* typed = dynamic_cast<T*>(node);
        EXPECT_NE(typed, nullptr) << classId;
        return Core::Ref<T>(typed);
    }

    // Parses into the current document. The layer is wrapped without AdoptRef, so the returned Ref
    // adds a reference instead of taking over an existing one.
    Core::Ref<Layer> LoadLayer(const std::string& text)
    {
        Layer* layer = Testing::ReadLayer(Document::GetCurrent(), text);
        EXPECT_NE(layer, nullptr);
        return Core::Ref<Layer>(layer);
    }
};

// The first argument of the class info functions picks a field and the second a row. Answers come
// back as plain integers, so text fields and nodes have to be cast back to pointers.
TEST_F(BuiltInNodesTest, TablesAreDenseAndFieldsAnswerPlainValues)
{
    EXPECT_EQ(m_builtIn->GetNumEffects(), 40);
    EXPECT_EQ(m_builtIn->GetNumResourceImporters(), 4);
    EXPECT_EQ(m_builtIn->GetNumPropertyModifiers(), 0);
    // Rows run from 0 to 39, so 40 and -1 lie just outside on either side and answer 0 instead of
    // reading past the table.
    EXPECT_EQ(GetFXBaseEffectClassInfo(0, 40), 0);
    EXPECT_EQ(GetFXBaseEffectClassInfo(0, -1), 0);
    EXPECT_EQ(GetFXBaseEffectClassInfo(4, 30), 0x808080);
    EXPECT_STREQ(reinterpret_cast<const char*>(GetFXBaseEffectClassInfo(1, 30)), "Loop Time");
    // A field number outside the known ones also answers 0, even for a valid row.
    EXPECT_EQ(GetFXBaseEffectClassInfo(6, 30), 0);
    EXPECT_EQ(GetFXBaseEffectClassInfo(-1, 30), 0);
    // There are no property modifiers, so row 0 is already out of range.
    EXPECT_EQ(GetFXBasePropertyModifierClassInfo(0, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(GetFXBaseEffectClassInfo(0, 37)), "C2B618C6-F0A9-45b8-A639-8AE4ABF093E3");
    EXPECT_STREQ(reinterpret_cast<const char*>(GetFXBaseEffectClassInfo(1, 39)), "Unloaded Effect");

    // Every row makes a node that carries the row as its descriptor.
    for (int32_t i = 0; i < 40; ++i)
    {
        // Asking for the node field creates a new node on each call, so the result must be adopted
        // or it would leak.
        Core::Ref<Node> node(reinterpret_cast<Node*>(GetFXBaseEffectClassInfo(Factory::kFieldNode, i)),
                             Core::AdoptRef);
        ASSERT_TRUE(node) << i;
        auto* effect = dynamic_cast<Effect*>(node.Get());
        ASSERT_NE(effect, nullptr) << i;
        // Comparing the node's own class id with field 0 of the same row catches a row whose
        // creator makes some other row's node.
        EXPECT_STREQ(effect->GetClassInfo().classId.c_str(),
                     reinterpret_cast<const char*>(GetFXBaseEffectClassInfo(0, i)))
            << i;
    }
}

TEST_F(BuiltInNodesTest, ClassIdsMatchWithoutRegardToCase)
{
    std::string lower = kPlaySound;
    // The cast to unsigned char is needed because tolower has undefined behaviour for negative
    // values other than EOF, and char may be signed.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Core::Ref<Node> created(m_builtIn->CreateEffect(lower), Core::AdoptRef);
    auto* playSound = dynamic_cast<PlaySound*>(created.Get());
    ASSERT_NE(playSound, nullptr);
    EXPECT_EQ(playSound->GetName(), "Play Sound");
    EXPECT_EQ(playSound->GetColour(), 0x808080u);
    // The id that is saved comes from the table and not from the request, so opening a file with
    // lower-case ids does not carry that spelling into the next save.
    EXPECT_EQ(playSound->GetSavedClassId(), kPlaySound);

    // Repeats the check with an id held by the class itself, and with a colour and shape that
    // differ from the plain grey of the first node.
    std::string combinerId = CombinerModifierNode::kClassId;
    for (char& c : combinerId)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Core::Ref<Node> createdCombiner(m_builtIn->CreateEffect(combinerId), Core::AdoptRef);
    auto* combiner = dynamic_cast<CombinerModifierNode*>(createdCombiner.Get());
    ASSERT_NE(combiner, nullptr);
    EXPECT_EQ(combiner->GetName(), "Combiner");
    EXPECT_EQ(combiner->GetColour(), 0x00BBFFu);
    EXPECT_EQ(combiner->GetNodeShape(), BuiltInNode::kModifierNodeShape);
}

TEST_F(BuiltInNodesTest, RowNotYetBuiltLoadsAndSavesByteForByte)
{
    // Every built-in row has its class now; the "Unloaded Effect" row makes
    // the same placeholder the unbuilt rows made.
    auto loop = Create<DummyEffect>(DummyEffect::kClassId);
    ASSERT_TRUE(loop);
    int32_t mode = 0;
    float active = 0.0f;
    std::string label;
    // The properties are added before Initialise, each bound to a local variable that has to
    // outlive the node's use of it. The label holds a bare ampersand to show that saving does not
    // escape or alter it in a way the reload cannot undo.
    loop->AddIntProperty("Attributes", "Mode", "2", &mode);
    loop->AddFloatProperty("Attributes", "Active", "0.75", &active);
    loop->AddStringProperty("Attributes", "Label", "a & b", &label);
    loop->Initialise();
    const std::string written = SaveNode(loop.Get());
    ASSERT_NE(written.find("Unloaded Effect"), std::string::npos);

    Core::Ref<Layer> layer = LoadLayer(written);
    ASSERT_EQ(layer->GetNumNodes(), 1);
    auto* placeholder = dynamic_cast<DummyEffect*>(layer->GetNode(0));
    ASSERT_NE(placeholder, nullptr);
    // No code added properties to the reloaded node, so "Mode" can only have come from the saved
    // text. This is how a placeholder keeps the data of a node type it knows nothing about.
    ASSERT_NE(placeholder->FindProperty("Attributes", "Mode"), nullptr);
    EXPECT_EQ(placeholder->FindProperty("Attributes", "Mode")->GetValueString(), "2");
    // Saving the layer must give the same text that saving the single node gave, so both paths
    // share one format.
    EXPECT_EQ(SaveLayer(*layer), written);
}

TEST_F(BuiltInNodesTest, TableCountIsClampedAndHiddenRowsKeepTheirValues)
{
    auto table = Create<TableModifierNode>(TableModifierNode::kClassId);
    ASSERT_TRUE(table);
    table->Initialise();
    PropertyGroup* rows = table->FindGroupByString("Table");
    ASSERT_NE(rows, nullptr);

    // The count is limited to 0 through 255. The last entry leaves three rows in place for the
    // steps that follow.
    const std::pair<const char*, int32_t> counts[] = {{"300", 255}, {"-4", 0}, {"3", 3}};
    for (const auto& [text, expected] : counts)
    {
        Change(*table, "Attributes", "Num Table Entries", text);
        EXPECT_EQ(table->GetNumTableEntries(), expected) << text;
        // The property's own text is rewritten to the clamped number, so after "300" the editor
        // shows and the file stores 255.
        EXPECT_EQ(table->FindProperty("Attributes", "Num Table Entries")->GetValueString(), std::to_string(expected));
        EXPECT_EQ(rows->GetNumProperties(), expected) << text;
    }
    // "Entry 1" is given values, hidden by a count of 1 and brought back by a count of 3. While
    // hidden it cannot be found by name, yet its values survive, so lowering the count by mistake
    // loses nothing.
    Change(*table, "Table", "Entry 1", "1,2,3,4");
    Change(*table, "Attributes", "Num Table Entries", "1");
    EXPECT_EQ(rows->GetNumProperties(), 1);
    EXPECT_EQ(table->FindProperty("Table", "Entry 1"), nullptr);
    Change(*table, "Attributes", "Num Table Entries", "3");
    ASSERT_NE(table->FindProperty("Table", "Entry 1"), nullptr);
    // The row was entered as "1,2,3,4" but reads back with six decimals, because the property
    // formats its parsed numbers instead of keeping the typed text.
    EXPECT_EQ(table->FindProperty("Table", "Entry 1")->GetValueString(), "1.000000,2.000000,3.000000,4.000000");

    auto& engine = static_cast<Scenegraph::TableModifierNode&>(table->GetModifier());
    ASSERT_EQ(engine.GetNumRows(), 3);
    // The four numbers of a row are in start, in end, out start and out end, in the order of the
    // channel labels checked below; the first and last are enough to show that the order is kept.
    EXPECT_FLOAT_EQ(engine.GetRow(1).inStart, 1.0f);
    EXPECT_FLOAT_EQ(engine.GetRow(1).outEnd, 4.0f);

    PropertyQuery labels;
    labels.m_kind = kQueryChannelLabels;
    labels.m_property = table->FindProperty("Table", "Entry 0");
    ASSERT_TRUE(table->QueryProperty(labels));
    EXPECT_EQ(labels.m_channelLabels, (std::vector<std::string>{"In Start", "In End", "Out Start", "Out End"}));
    PropertyQuery animatable;
    animatable.m_kind = kQueryAnimatable;
    // Set to true beforehand, so the false checked below must have been written by the node and is
    // not just a default.
    animatable.m_animatable = true;
    animatable.m_property = labels.m_property;
    ASSERT_TRUE(table->QueryProperty(animatable));
    EXPECT_FALSE(animatable.m_animatable);
}

TEST_F(BuiltInNodesTest, SavedTableReloadsAndSavesByteForByte)
{
    auto table = Create<TableModifierNode>(TableModifierNode::kClassId);
    ASSERT_TRUE(table);
    table->Initialise();
    Change(*table, "Attributes", "Num Table Entries", "3");
    Change(*table, "Table", "Entry 0", "0,10,0,1");
    Change(*table, "Table", "Entry 1", "10,20,1,0");
    Change(*table, "Table", "Entry 2", "20,30,5,6");
    const std::string written = SaveNode(table.Get());

    Core::Ref<Layer> layer = LoadLayer(written);
    ASSERT_EQ(layer->GetNumNodes(), 1);
    auto* loaded = dynamic_cast<TableModifierNode*>(layer->GetNode(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetNumTableEntries(), 3);
    auto& engine = static_cast<Scenegraph::TableModifierNode&>(loaded->GetModifier());
    ASSERT_EQ(engine.GetNumRows(), 3);
    // 15 falls in row 1, which maps 10 to 20 onto 1 to 0. It is halfway through the input range,
    // so the result is 0.5. The descending output also shows that start and end are not swapped.
    EXPECT_FLOAT_EQ(engine.Map(15.0f), 0.5f);
    EXPECT_EQ(SaveLayer(*layer), written);

    // A file whose count is lower than the rows it holds: the stored row
    // becomes the node's own, hidden until the count covers it, and the
    // engine never reads a row the count does not.
    std::string shorter = written;
    const size_t count = shorter.find("Num Table Entries");
    ASSERT_NE(count, std::string::npos);
    // The search starts at the property's name so that it does not hit an earlier value of 3. The
    // replaced text is nine characters long, and so is its replacement.
    const size_t value = shorter.find("value=\"3\"", count);
    ASSERT_NE(value, std::string::npos);
    shorter.replace(value, 9, "value=\"2\"");
    Core::Ref<Layer> second = LoadLayer(shorter);
    auto* adopted = dynamic_cast<TableModifierNode*>(second->GetNode(0));
    ASSERT_NE(adopted, nullptr);
    // The document node counts the rows it stores, 3, while the engine counts the rows in use, 2.
    // Raising the count must uncover the third row with its values from the file.
    EXPECT_EQ(adopted->GetNumRows(), 3);
    EXPECT_EQ(static_cast<Scenegraph::TableModifierNode&>(adopted->GetModifier()).GetNumRows(), 2);
    Change(*adopted, "Attributes", "Num Table Entries", "3");
    EXPECT_EQ(adopted->FindProperty("Table", "Entry 2")->GetValueString(), "20.000000,30.000000,5.000000,6.000000");
}

TEST_F(BuiltInNodesTest, ClockDatesAndTimesAreReadLeniently)
{
    auto clock = Create<ClockTimeModifierNode>(ClockTimeModifierNode::kClassId);
    ASSERT_TRUE(clock);
    clock->Initialise();
    auto& engine = static_cast<Scenegraph::ClockTimeModifierNode&>(clock->GetModifier());
    struct Case
    {
        const char* date;
        const char* time;
        int32_t month, day, hour, minute, second;
    };
    // Months are stored from zero, so 12 becomes 11, while a month of 0 stays 0 and does not
    // become -1. Missing or unreadable parts read as 0 without spoiling the rest: "x:7" still
    // gives minute 7, and "3" gives just a day.
    const Case cases[] = {
        {"24.12.2020", "7:5", 11, 24, 7, 5, 0},
        {"0.0.0", "12:34:56", 0, 0, 12, 34, 56},
        {"", "x:7", 0, 0, 0, 7, 0},
        {"3", "", 0, 3, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        // The clock is not recreated between cases, so each row also shows that parts left out are
        // reset to 0 and do not linger from the row before.
        Change(*clock, "Attributes", "User Date", c.date);
        Change(*clock, "Attributes", "User Time", c.time);
        const auto& start = engine.GetUserStartTime();
        EXPECT_EQ(start.month, c.month);
        EXPECT_EQ(start.day, c.day);
        EXPECT_EQ(start.hour, c.hour);
        EXPECT_EQ(start.minute, c.minute);
        EXPECT_EQ(start.second, c.second);
        // The end time takes its month from "User Date" too, so one date serves both ends.
        EXPECT_EQ(engine.GetUserEndTime().month, c.month);
    }
    // The end has its own time of day, set through a separate property.
    Change(*clock, "Attributes", "User End Time", "10:01");
    EXPECT_EQ(engine.GetUserEndTime().hour, 10);
    EXPECT_EQ(engine.GetUserEndTime().minute, 1);
    Change(*clock, "Attributes", "Value Mode", "7");
    EXPECT_EQ(engine.m_valueMode, 7);
    EXPECT_TRUE(clock->CanBeParented());
}

// An engine node with two named envelopes, for the extractor to read.
class SourceNode : public Scenegraph::BaseNode
{
public:
    // The order of the two appends fixes the indices the extractor resolves to: Width is 0 and
    // Height is 1.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_width);
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_height);
        return count;
    }
    Scenegraph::Envelope m_width{"Width", 2.0f};
    Scenegraph::Envelope m_height{"Height", 3.0f};
};

TEST_F(BuiltInNodesTest, ExtractorOptionsFollowItsSourceAndTheNameResolvesOnUpdate)
{
    auto extractor = Create<ExtractorModifierNode>(ExtractorModifierNode::kClassId);
    ASSERT_TRUE(extractor);
    extractor->Initialise();
    PropertyQuery options;
    options.m_kind = kQueryOptions;
    options.m_property = extractor->FindProperty("Attributes", "Source Envelope");
    ASSERT_TRUE(extractor->QueryProperty(options));
    // Without a source the list still offers one entry, the choice of no envelope.
    ASSERT_EQ(options.m_options.size(), 1u);
    EXPECT_EQ(options.m_options[0].label, "<None>");

    Change(*extractor, "Attributes", "Source Envelope", "Height");
    auto& engine = static_cast<Scenegraph::ExtractorModifierNode&>(extractor->GetModifier());
    // The name is stored at once, as the info text shows, but with no source it matches no
    // envelope, and -1 marks it as unresolved.
    EXPECT_EQ(engine.m_sourceEnvelopeIndex, -1);
    std::string info;
    EXPECT_EQ(extractor->GetInfoText(info), ": Height");

    SourceNode source;
    engine.m_sourceNode.AddNode(&source);
    // The same query object is used again. A size of 3 and not 4 shows that the node replaces the
    // earlier options instead of appending to them.
    ASSERT_TRUE(extractor->QueryProperty(options));
    ASSERT_EQ(options.m_options.size(), 3u);
    EXPECT_EQ(options.m_options[1].label, "Width");
    EXPECT_EQ(options.m_options[2].key, "Height");
    UpdateContext context;
    // Adding the source does not resolve the name by itself; Update looks it up. "Height" is
    // option 2 but envelope 1, because "<None>" takes the first place in the option list.
    extractor->Update(context);
    EXPECT_EQ(engine.m_sourceEnvelopeIndex, 1);
}

TEST_F(BuiltInNodesTest, CommentRectangleFitsItsText)
{
    auto comment = Create<CommentNode>(CommentNode::kClassId);
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->GetNodeShape(), CommentNode::kCommentNodeShape);
    EXPECT_FALSE(comment->UsesTimeBar());
    // Short and empty texts share a floor of 60 by 22. Beyond that the longest line sets the
    // width, here the one with ten characters, and the number of lines sets the height. Trailing
    // line feeds count, so "a\n\n\n" is four lines high: 84, twice the 42 of two lines.
    const struct
    {
        const char* text;
        int32_t width, height;
    } cases[] = {{"ab", 60, 22}, {"12345678\n1234567890", 90, 42}, {"", 60, 22}, {"a\n\n\n", 60, 84}};
    for (const auto& c : cases)
    {
        Change(*comment, "Attributes", "Comment", c.text);
        const Rect& rect = comment->GetOwnRect();
        // Only the extent is compared, so the test does not depend on where the node is placed.
        EXPECT_EQ(rect.right - rect.left, c.width) << c.text;
        EXPECT_EQ(rect.bottom - rect.top, c.height) << c.text;
        std::string info;
        EXPECT_EQ(comment->GetInfoText(info), c.text);
    }
}

// Pulls one envelope through an engine modifier as a frame does.
float PullThrough(Scenegraph::BaseModifierNode& modifier)
{
    // The target starts at 0, so whatever the modifier contributes shows up directly in the
    // returned value.
    Scenegraph::Envelope target{"Target", 0.0f};
    target.AddInputNode(&modifier);
    Scenegraph::TransformState block;
    // The pull happens at time 0, and the modifier is evaluated as part of it; the result is left
    // in the target's current value.
    target.ApplyInputs(block, nullptr, 0.0f, 0.0f, 0);
    return target.m_currentValue;
}

TEST_F(BuiltInNodesTest, ModifierNodesDriveTheirEngineAndShowItsOutput)
{
    auto combiner = Create<CombinerModifierNode>(CombinerModifierNode::kClassId);
    ASSERT_TRUE(combiner);
    combiner->Initialise();
    // Operation 4 multiplies, so 2 and 3 must give 6. A sum would give 5, so the two cannot be
    // confused.
    Change(*combiner, "Attributes", "Value 1", "2");
    Change(*combiner, "Attributes", "Value 2", "3");
    Change(*combiner, "Attributes", "Combiner Operation", "4");
    auto* segment = new TimeSegment();
    segment->SetStart(0);
    segment->SetEnd(1000);
    // The segment is handed over as a raw pointer and not deleted here. Its end of 1000 is what
    // Update passes on to the engine.
    combiner->GetTime().AddSegment(segment);
    UpdateContext context;
    combiner->Update(context);
    Scenegraph::BaseModifierNode& engine = combiner->GetModifier();
    EXPECT_EQ(engine.m_endTime, 1000);
    EXPECT_FLOAT_EQ(PullThrough(engine), 6.0f);
    // A second Update is needed because the engine has no new output until it has been pulled. The
    // first Update sends the inputs and times down, the pull computes 6, and this one copies it up
    // into "Current Value".
    combiner->Update(context);
    EXPECT_EQ(combiner->FindProperty("Attributes", "Current Value")->GetValueString(), "6.000000");

    PropertyQuery readOut;
    readOut.m_kind = kQueryComputedValue;
    readOut.m_property = combiner->FindProperty("Attributes", "Current Value");
    ASSERT_TRUE(combiner->QueryProperty(readOut));
    EXPECT_TRUE(readOut.m_kind13Flag);
    PropertyQuery operations;
    operations.m_kind = kQueryOptions;
    operations.m_property = combiner->FindProperty("Attributes", "Combiner Operation");
    ASSERT_TRUE(combiner->QueryProperty(operations));
    ASSERT_EQ(operations.m_options.size(), 8u);
    // Checking the last label as well as the count catches a list that has the right length but
    // the wrong order.
    EXPECT_EQ(operations.m_options[7].label, "Divide");
    PropertyQuery widget;
    widget.m_kind = kQueryWidget;
    widget.m_property = combiner->FindProperty("Attributes", "Modifier Operation");
    ASSERT_TRUE(combiner->QueryProperty(widget));
    EXPECT_EQ(widget.m_widget, kWidgetChoice);

    // Each node binds its animatable properties to the engine envelopes.
    struct Case
    {
        const char* classId;
        const char* group;
        const char* property;
        const char* value;
        float expected; // the engine output, replacing 0
    };
    // Inputs that no row sets keep their defaults. Quantising 1.6 gives 2, the nearest whole step,
    // and the limiter cuts 7 to 1. For the gradient, 0.103515625 is 6t^5 - 15t^4 + 10t^3 at t =
    // 0.25, or 0.005859375 - 0.05859375 + 0.15625, so the default curve eases at both ends and is
    // not a straight line.
    const Case cases[] = {
        {RangeRemapModifierNode::kClassId, "Attributes", "Value", "0.25", 0.25f},
        {RangeRemapModifierNode::kClassId, "Out", "Out Upper", "4", 0.0f},
        {QuantiseModifierNode::kClassId, "Attributes", "Value", "1.6", 2.0f},
        {LimiterModifierNode::kClassId, "Attributes", "Value", "7", 1.0f},
        {GradientRemapModifierNode::kClassId, "Attributes", "Value", "0.25", 0.103515625f},
        {ConditionModifierNode::kClassId, "Attributes", "Value", "1", 0.0f},
        {InputSelectorModifierNode::kClassId, "Attributes", "Selected Index", "0", 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        Core::Ref<Node> node(m_factories->CreateEffect(c.classId), Core::AdoptRef);
        auto* modifierNode = dynamic_cast<ValueModifierDocumentNode*>(node.Get());
        ASSERT_NE(modifierNode, nullptr);
        modifierNode->Initialise();
        // Operation 3 makes the modifier's output replace the target's value, so the expected
        // numbers are the bare outputs.
        Change(*modifierNode, "Attributes", "Modifier Operation", "3");
        Change(*modifierNode, c.group, c.property, c.value);
        Scenegraph::BaseModifierNode& modifier = modifierNode->GetModifier();
        // These nodes get no time segment and no Update, so the end time is set by hand; it takes
        // the place of the 1000 that the combiner received from its segment.
        modifier.m_endTime = 1000;
        EXPECT_EQ(modifier.m_operation, 3);
        EXPECT_FLOAT_EQ(PullThrough(modifier), c.expected);
    }
}

TEST_F(BuiltInNodesTest, ContinuousNodeResetsItsAccumulatorOnAResetEvent)
{
    auto continuous = Create<ContinuousModifierNode>(ContinuousModifierNode::kClassId);
    ASSERT_TRUE(continuous);
    continuous->Initialise();
    Change(*continuous, "Attributes", "Time Mode", "1");
    auto& engine = static_cast<Scenegraph::ContinuousModifierNode&>(continuous->GetModifier());
    EXPECT_EQ(engine.m_timeMode, 1);
    // A value that is clearly not zero is written straight into the engine, so the zero checked
    // afterwards can only come from the event.
    engine.m_accumulator = 5.0;
    ResetStateEvent reset;
    continuous->HandleEvent(&reset);
    EXPECT_EQ(engine.m_accumulator, 0.0);
}

// What the editor is told about each property: the answer of the node
// type's own table where it has a row, the base's elsewhere.
TEST_F(BuiltInNodesTest, ModifierAndTextSourceNodesAnswerTheEditorPerProperty)
{
    constexpr int32_t kCurve = 13;
    constexpr int32_t kCheckBox = 7;
    struct Case
    {
        const char* classId;
        const char* group;
        const char* property;
        int32_t kind;
        // Its meaning depends on the kind: a count for options and resource classes, a widget
        // number, or 0 and 1 for whether the property can be animated.
        int32_t expected; // options count, widget, animatable or resource class count
    };
    // Rows expecting 0 options or classes matter as much as the others: they show that a property
    // without a list gets an empty answer and not a neighbour's.
    const Case cases[] = {
        {ClockTimeModifierNode::kClassId, "Attributes", "Time Mode", kQueryOptions, 3},
        {ClockTimeModifierNode::kClassId, "Attributes", "Value Mode", kQueryOptions, 7},
        {ClockTimeModifierNode::kClassId, "Attributes", "Value Mode", kQueryWidget, kWidgetChoice},
        {ClockTimeModifierNode::kClassId, "Attributes", "Operation", kQueryOptions, 4},
        {ClockTimeModifierNode::kClassId, "Attributes", "Operation", kQueryWidget, kWidgetChoice},
        {ClockTimeModifierNode::kClassId, "Attributes", "Scale", kQueryAnimatable, 1},
        {ClockTimeModifierNode::kClassId, "Attributes", "Scale", kQueryOptions, 0},
        {CombinerModifierNode::kClassId, "Attributes", "Combiner Operation", kQueryAnimatable, 0},
        {CombinerModifierNode::kClassId, "Attributes", "Modifier Operation", kQueryAnimatable, 0},
        {CombinerModifierNode::kClassId, "Attributes", "Modifier Operation", kQueryOptions, 4},
        {CombinerModifierNode::kClassId, "Attributes", "Value 1", kQueryWidget, kWidgetNumber},
        {GradientRemapModifierNode::kClassId, "Attributes", "Gradient", kQueryWidget, kCurve},
        {GradientRemapModifierNode::kClassId, "Attributes", "Value", kQueryWidget, kWidgetNumber},
        {TableModifierNode::kClassId, "Attributes", "Num Table Entries", kQueryAnimatable, 0},
        {TableModifierNode::kClassId, "Attributes", "Num Table Entries", kQueryWidget, kWidgetNumber},
        {TableModifierNode::kClassId, "Attributes", "Operation", kQueryOptions, 4},
        {ContinuousModifierNode::kClassId, "Attributes", "Time Mode", kQueryOptions, 2},
        {ConditionModifierNode::kClassId, "Attributes", "Trigger Condition", kQueryOptions, 3},
        {ConditionModifierNode::kClassId, "Attributes", "Trigger Mode", kQueryWidget, kWidgetChoice},
        {AccumulatorModifierNode::kClassId, "Attributes", "Wrap Mode", kQueryOptions, 3},
        {AccumulatorModifierNode::kClassId, "Attributes", "Accumulator Mode", kQueryWidget, kWidgetChoice},
        {CSVModifierNode::kClassId, "Attributes", "CSV File", kQueryResourceClasses, 1},
        {CSVModifierNode::kClassId, "Attributes", "Read Index", kQueryResourceClasses, 0},
        {CSVModifierNode::kClassId, "Attributes", "Selection Mode", kQueryOptions, 2},
        {InputSensorModifierNode::kClassId, "Attributes", "Sensor Channel", kQueryWidget, kWidgetChoice},
        {InputSensorModifierNode::kClassId, "Attributes", "Operation", kQueryOptions, 4},
        {RSSFeedNode::kClassId, "Attributes", "Time Mode", kQueryOptions, 2},
        {RSSFeedNode::kClassId, "Attributes", "URL", kQueryOptions, 0},
        {RSSTextSelectorNode::kClassId, "Attributes", "Choose Entry Mode", kQueryWidget, kWidgetChoice},
        {TimeCounterStringNode::kClassId, "Attributes", "Clamp To Zero", kQueryWidget, kCheckBox},
        {TimeCounterStringNode::kClassId, "Attributes", "Clamp To Zero", kQueryOptions, 0},
        {TimeCounterStringNode::kClassId, "Attributes", "Display Mode", kQueryAnimatable, 0},
        {CSVStringNode::kClassId, "Attributes", "CSV File", kQueryResourceClasses, 1},
        {CSVStringNode::kClassId, "Attributes", "Read Index", kQueryWidget, kWidgetNumber},
        {CSVStringNode::kClassId, "Attributes", "Read Index", kQueryAnimatable, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.property) + " kind " + std::to_string(c.kind));
        Core::Ref<Node> node(m_factories->CreateEffect(c.classId), Core::AdoptRef);
        ASSERT_TRUE(node);
        PropertyQuery query;
        query.m_kind = c.kind;
        // The node has not been initialised here, so this also requires that properties exist as
        // soon as the factory returns the node.
        query.m_property = node->FindProperty(c.group, c.property);
        ASSERT_NE(query.m_property, nullptr);
        // The answer fields are filled with wrong values first. Nine options match no expected
        // count, so a node that leaves the list alone fails, including where 0 is expected.
        query.m_options.resize(9);
        // Starts as the opposite of the expected answer: true where 0 is expected and false where
        // 1 is, so an untouched flag fails in both cases.
        query.m_animatable = c.expected == 0;
        // The query must succeed even when the answer is an empty list, since true means the
        // question was answered and not that something was found.
        ASSERT_TRUE(node->QueryProperty(query));
        switch (c.kind)
        {
        case kQueryOptions: EXPECT_EQ(query.m_options.size(), static_cast<size_t>(c.expected)); break;
        case kQueryWidget: EXPECT_EQ(query.m_widget, c.expected); break;
        case kQueryAnimatable: EXPECT_EQ(query.m_animatable, c.expected != 0); break;
        case kQueryResourceClasses:
            // The count is asserted, not just expected, because the next check reads the first
            // element.
            ASSERT_EQ(query.m_resourceClassIds.size(), static_cast<size_t>(c.expected));
            if (c.expected)
            {
                EXPECT_EQ(query.m_resourceClassIds[0], CSVResource::kClassId);
            }
            break;
        // A row with a kind that has no branch here fails instead of passing unchecked.
        default: FAIL();
        }
    }
}

} // namespace
} // namespace Halvenmark::FXBase
