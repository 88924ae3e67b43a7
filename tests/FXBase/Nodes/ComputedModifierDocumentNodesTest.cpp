/*
 * Exercises the delay, accumulator, expression and CSV modifier nodes on the document side and
 * checks what their engine nodes give. The fixture makes a node by class id, gives it a time range
 * and runs one update. Tests then edit properties by name and read the result by pulling it
 * through an envelope of a throwaway engine node. Other checks send a reset event, ask property
 * queries, or save a layer and read it back; that round trip also takes in two sound nodes. The
 * factories, the document and the edit helper come from the base fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "FXBase/BuiltInNodeSupport.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Nodes/SoundNodes.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Nodes/ComputedModifierDocumentNodes.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/CSVResource.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

// An engine node with one envelope the modifier under test drives.
class Consumer : public Scenegraph::BaseNode
{
public:
    // The far end time keeps this node's own range from ending before time 0, at which Pull
    // evaluates it.
    Consumer() { m_endTime = 1 << 30; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        // AppendBounded works on the running count, so it has to start at zero. The envelope must
        // be reported here for UpdateEnvelopes to evaluate it.
        int32_t count = 0;
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_target);
        return count;
    }
    Scenegraph::Envelope m_target{"Target", 0.0f};
};

class ComputedModifierDocumentNodesTest : public Testing::BuiltInNodeFixture
{
protected:
    template <typename T>
    Core::Ref<T> Create()
    {
        // The created node comes with a reference that this Ref adopts. The typed Ref adds its
        // own, so the node outlives the local. If the cast fails, EXPECT records it without
        // stopping the test and an empty Ref is returned.
        Core::Ref<Node> node(m_factories->CreateEffect(T::kClassId), Core::AdoptRef);
        Core::Ref<T> typed(dynamic_cast<T*>(node.Get()));
        EXPECT_TRUE(typed) << T::kClassId;
        if (typed)
        {
            // The range is in place before the first update, so the default UpdateContext meets a
            // node that already has a segment.
            auto* segment = new TimeSegment();
            segment->SetStart(0);
            segment->SetEnd(100000);
            typed->GetTime().AddSegment(segment);
            typed->Initialise();
            typed->Update(UpdateContext());
        }
        return typed;
    }

    // The value an envelope linked to the engine node receives.
    static float Pull(Scenegraph::BaseModifierNode& engine)
    {
        // A new consumer for each pull means the target starts from 0 and nothing of an earlier
        // pull is mixed in. The link has to exist before UpdateEnvelopes runs, since that call
        // brings the modifier's value into m_currentValue.
        Consumer consumer;
        consumer.m_target.AddInputNode(&engine);
        Scenegraph::TransformState block;
        consumer.UpdateEnvelopes(block, 0.0f, 0);
        return consumer.m_target.m_currentValue;
    }
};

TEST_F(ComputedModifierDocumentNodesTest, TheFourRowsMakeTheirNodesWithNamesAndProperties)
{
    struct Row
    {
        Core::Ref<ValueModifierDocumentNode> node;
        const char* typeName;
        // Listed in the order the group holds them, because they are compared by index.
        std::vector<std::string> properties;
    };
    const Row rows[] = {
        {Create<DelayModifierNode>(), "Delay Value",
         {"Current Value", "Value", "Delay Time", "Scale", "Modifier Operation"}},
        {Create<AccumulatorModifierNode>(), "Accumulator",
         {"Current Value", "Value", "Accumulator Mode", "Wrap Mode", "Attack", "Change Threshold", "Scale",
          "Modifier Operation", "Max Value"}},
        {Create<ExpressionModifierNode>(), "Expression",
         {"Current Value", "Expression", "Value0", "Value1", "Value2", "Value3", "Modifier Operation"}},
        {Create<CSVModifierNode>(), "Read CSV File",
         {"Current Value", "CSV File", "Read Index", "Row Index", "Selection Mode", "Scale", "Modifier Operation"}},
    };
    for (const Row& row : rows)
    {
        ASSERT_TRUE(row.node);
        SCOPED_TRACE(row.typeName);
        EXPECT_STREQ(row.node->GetNodeTypeName(), row.typeName);
        EXPECT_EQ(row.node->GetNodeShape(), BuiltInNode::kModifierNodeShape);
        const PropertyGroup* group = row.node->FindGroup("Attributes");
        ASSERT_NE(group, nullptr);
        // The count check is fatal, so the loop below cannot ask the group for an index it does
        // not have.
        ASSERT_EQ(group->GetNumProperties(), static_cast<int32_t>(row.properties.size()));
        for (size_t i = 0; i < row.properties.size(); ++i)
            EXPECT_EQ(group->GetProperty(static_cast<int32_t>(i))->GetName(), row.properties[i]);
    }
}

TEST_F(ComputedModifierDocumentNodesTest, ExpressionNodeDrivesItsEngineAndAnswersValidity)
{
    auto node = Create<ExpressionModifierNode>();
    Change(*node, "Expression", "Value0*2");
    Change(*node, "Value0", "3");
    Change(*node, "Modifier Operation", "3");
    // Value0 is 3, so Value0*2 gives 6, and with this operation the target, which began at 0,
    // receives just that.
    EXPECT_FLOAT_EQ(Pull(node->GetModifier()), 6.0f);
    EXPECT_TRUE(node->IsValid());
    // The displayed text is read after another update; the result 6 appears with six decimals.
    node->Update(UpdateContext());
    EXPECT_EQ(node->FindProperty("Attributes", "Current Value")->GetValueString(), "6.000000");
    // The operator lacks its right operand, so the expression cannot be evaluated. The pull then
    // gives 0 instead of the earlier 6, and IsValid is asked after that pull.
    Change(*node, "Expression", "Value0 +");
    EXPECT_FLOAT_EQ(Pull(node->GetModifier()), 0.0f);
    EXPECT_FALSE(node->IsValid());
}

TEST_F(ComputedModifierDocumentNodesTest, ResetStateClearsTheDelayHistoryAndTheAccumulator)
{
    auto delay = Create<DelayModifierNode>();
    auto accumulator = Create<AccumulatorModifierNode>();
    Scenegraph::RenderContext ctx;
    ctx.m_timeStep = 0.1f;
    for (int32_t i = 0; i < 5; ++i)
    {
        // Five frames run from 0.0 to 0.4 in steps of 0.1, with the three clocks kept equal.
        ctx.m_time = ctx.m_sceneTime = ctx.m_baseTime = 0.1f * static_cast<float>(i);
        delay->GetDelay().Update(ctx, nullptr);
        // The engine nodes are updated directly, without an envelope pass, so the input value is
        // put in by hand before each update.
        accumulator->GetAccumulator().m_valueEnvelope.m_currentValue = 1.0f;
        accumulator->GetAccumulator().Update(ctx, nullptr);
    }
    // Both states must have grown first. Otherwise the checks after the reset would also pass on
    // nodes that had gathered nothing.
    EXPECT_GT(delay->GetDelay().GetHistoryCount(), 0);
    EXPECT_GT(accumulator->GetAccumulator().m_accumulated, 0.0);
    ResetStateEvent reset;
    delay->HandleEvent(&reset);
    accumulator->HandleEvent(&reset);
    EXPECT_EQ(delay->GetDelay().GetHistoryCount(), 0);
    EXPECT_EQ(accumulator->GetAccumulator().m_accumulated, 0.0);
}

TEST_F(ComputedModifierDocumentNodesTest, CSVNodeTakesTheTableOfItsResourceAndEnablesTheRowByMode)
{
    auto node = Create<CSVModifierNode>();
    auto* resource = new CSVResource(nullptr);
    resource->SetId(4);
    TestSupport::TempFolder folder;
    const std::string path = folder.Write("t.csv", "1,2,3\n4,5\n");
    ASSERT_TRUE(resource->Load(path, ','));
    m_document->GetResourceManager()->AddResource(resource);
    // This gives up the test's own reference. The manager's reference keeps the resource alive, so
    // the raw pointer can still be used for GetTable below.
    resource->Release();
    EXPECT_EQ(node->GetReader().m_table, nullptr);
    // The property holds a resource id as text: 4 finds the resource that was given that id above,
    // and the edit alone hands its table to the reader.
    Change(*node, "CSV File", "4");
    EXPECT_EQ(node->GetReader().m_table, resource->GetTable());
    Change(*node, "Modifier Operation", "3");
    // In this mode the index counts cells across rows: 1, 2, 3, 4, 5. The index 2.6 goes to 3, the
    // first cell of the second row, which holds 4. Cutting it down to 2 would give 3.
    Change(*node, "Read Index", "2.6");
    EXPECT_FLOAT_EQ(Pull(node->GetModifier()), 4.0f);

    PropertyQuery query;
    query.m_property = node->FindProperty("Attributes", "Row Index");
    query.m_kind = kQueryFlag12;
    ASSERT_TRUE(node->QueryProperty(query));
    // Row Index is disabled while one index selects the cell, and becomes enabled once the mode is
    // 1.
    EXPECT_FALSE(query.m_kind12Flag);
    Change(*node, "Selection Mode", "1");
    // Column 0 of row 1 holds 4. If the row were ignored, index 0 would give 1, so this pull shows
    // that the row counts.
    Change(*node, "Read Index", "0");
    Change(*node, "Row Index", "1");
    ASSERT_TRUE(node->QueryProperty(query));
    EXPECT_TRUE(query.m_kind12Flag);
    EXPECT_FLOAT_EQ(Pull(node->GetModifier()), 4.0f);

    query.m_property = node->FindProperty("Attributes", "CSV File");
    query.m_kind = kQueryResourceClasses;
    ASSERT_TRUE(node->QueryProperty(query));
    EXPECT_EQ(query.m_resourceClassIds, std::vector<std::string>{CSVResource::kClassId});
    query.m_property = node->FindProperty("Attributes", "Selection Mode");
    query.m_kind = kQueryOptions;
    ASSERT_TRUE(node->QueryProperty(query));
    ASSERT_EQ(query.m_options.size(), 2u);
    EXPECT_EQ(query.m_options[1].label, "2D - Column + Row");
}

TEST_F(ComputedModifierDocumentNodesTest, TheSixNodesLoadAsTheirClassesAndSaveBackTheSameText)
{
    struct Row
    {
        const char* classId;
        const char* property;
        const char* value;
    };
    // Numbers are spelled as GetValueString returns them, such as 2.500000, because the loaded
    // value is compared as text.
    const Row rows[] = {
        {DelayModifierNode::kClassId, "Delay Time", "2.500000"},
        {AccumulatorModifierNode::kClassId, "Wrap Mode", "2"},
        {ExpressionModifierNode::kClassId, "Expression", "Value0*Value1"},
        {CSVModifierNode::kClassId, "Selection Mode", "1"},
        {PlaySound::kClassId, "Time Offset", "1.500000"},
        {CaptureSound::kClassId, "Volume", "100"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.classId);
        Core::Ref<Node> node(m_factories->CreateEffect(row.classId), Core::AdoptRef);
        ASSERT_TRUE(node);
        // A DummyEffect is a node too, so the null check above would not notice one in place of
        // the real class.
        EXPECT_EQ(dynamic_cast<DummyEffect*>(node.Get()), nullptr);
        node->Initialise();
        Change(*node, row.property, row.value);
        auto layer = Core::MakeRefAdopted(new Layer());
        layer->SetName("L");
        // Layer and node get their guids before the first save, so the text is complete when it is
        // read back.
        layer->GenerateGuid();
        node->GenerateNewGuid();
        layer->AddNode(node.Get());
        const std::string written =
            Testing::SaveToString([&layer](SaveContext* context) { return layer->Save(context); });

        Core::Ref<Layer> loaded(Testing::ReadLayer(Document::GetCurrent(), written));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->GetNumNodes(), 1);
        Node* again = loaded->GetNode(0);
        // typeid on a dereferenced polymorphic object gives its runtime class, so this compares
        // the concrete classes behind the two Node references.
        EXPECT_EQ(typeid(*again), typeid(*node));
        EXPECT_EQ(again->FindProperty("Attributes", row.property)->GetValueString(), row.value);
        // Comparing the whole text also covers the saved settings that the row does not name.
        EXPECT_EQ(Testing::SaveToString([&loaded](SaveContext* context) { return loaded->Save(context); }),
                  written);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
