#include "FXBase/Nodes/ComputedModifierDocumentNodes.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Nodes/CsvCellTraits.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/CSVResource.h"

namespace Halvenmark::FXBase {

namespace {

constexpr OptionEntry kAccumulatorModes[] = {{0, "Value"}, {1, "Value Delta"}};
constexpr OptionEntry kWrapModes[] = {{0, "None"}, {1, "Clamp To Max"}, {2, "Wrap"}};

constexpr ControlPropertyTraits kAccumulatorTraits[] = {
    {"Accumulator Mode", kWidgetChoice, kAccumulatorModes, std::size(kAccumulatorModes)},
    {"Wrap Mode", kWidgetChoice, kWrapModes, std::size(kWrapModes)},
};

} // namespace

// --- delay

DelayModifierNode::DelayModifierNode()
{
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddFloatProperty(kAttributes, "Delay Time", "1", &m_delayTime);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    DeclareOperation("Modifier Operation");
    SetName("Delay Value");
}

void DelayModifierNode::HandleEvent(Event* event)
{
    ValueModifierDocumentNode::HandleEvent(event);
    if (event && event->GetType() == Event::kResetState)
        m_engine.ResetDelayHistory();
}

void DelayModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    BindPropertyEnvelope(kAttributes, "Delay Time", 0, &engine.m_delayTime);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
    engine.m_operation = m_operation;
}

// --- accumulator

AccumulatorModifierNode::AccumulatorModifierNode()
{
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddIntProperty(kAttributes, "Accumulator Mode", "0", &m_accumulatorMode);
    AddIntProperty(kAttributes, "Wrap Mode", "0", &m_wrapMode);
    AddFloatProperty(kAttributes, "Attack", "1", &m_attack);
    AddFloatProperty(kAttributes, "Change Threshold", "0", &m_changeThreshold);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    DeclareOperation("Modifier Operation");
    AddFloatProperty(kAttributes, "Max Value", "1", &m_maxValue);
    SetPropertyTraits(TraitsTable(kAccumulatorTraits));
    SetName("Accumulator");
}

void AccumulatorModifierNode::HandleEvent(Event* event)
{
    ValueModifierDocumentNode::HandleEvent(event);
    if (event && event->GetType() == Event::kResetState)
        m_engine.ResetAccumulator();
}

void AccumulatorModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    BindPropertyEnvelope(kAttributes, "Attack", 0, &engine.m_attack);
    BindPropertyEnvelope(kAttributes, "Change Threshold", 0, &engine.m_changeThreshold);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
    BindPropertyEnvelope(kAttributes, "Max Value", 0, &engine.m_maxValue);
    engine.m_operation = m_operation;
    engine.m_accumulatorMode = m_accumulatorMode;
    engine.m_wrapMode = m_wrapMode;
}

// --- expression

ExpressionModifierNode::ExpressionModifierNode()
{
    DeclareCurrentValue();
    AddStringProperty(kAttributes, "Expression", "", &m_expression);
    AddFloatProperty(kAttributes, "Value0", "0", &m_values[0]);
    AddFloatProperty(kAttributes, "Value1", "0", &m_values[1]);
    AddFloatProperty(kAttributes, "Value2", "0", &m_values[2]);
    AddFloatProperty(kAttributes, "Value3", "0", &m_values[3]);
    DeclareOperation("Modifier Operation");
    SetName("Expression");
}

void ExpressionModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Value0", 0, &engine.m_value0);
    BindPropertyEnvelope(kAttributes, "Value1", 0, &engine.m_value1);
    BindPropertyEnvelope(kAttributes, "Value2", 0, &engine.m_value2);
    BindPropertyEnvelope(kAttributes, "Value3", 0, &engine.m_value3);
    engine.m_operation = m_operation;
    engine.m_expression = m_expression;
}

// --- CSV

CSVModifierNode::CSVModifierNode()
{
    DeclareCurrentValue();
    AddResourceProperty(kAttributes, "CSV File", "0", &m_csvFile);
    AddFloatProperty(kAttributes, "Read Index", "0", &m_readIndex);
    AddFloatProperty(kAttributes, "Row Index", "0", &m_rowIndex);
    AddIntProperty(kAttributes, "Selection Mode", "0", &m_selectionMode);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    DeclareOperation("Modifier Operation");
    SetPropertyTraits(TraitsTable(kCsvTraits));
    SetName("Read CSV File");
}

void CSVModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Read Index", 0, &engine.m_readIndex);
    BindPropertyEnvelope(kAttributes, "Row Index", 0, &engine.m_rowIndex);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
    engine.m_operation = m_operation;
    engine.m_selectionMode = m_selectionMode;
    const auto* csv = dynamic_cast<CSVResource*>(m_csvFile);
    engine.m_table = csv ? csv->GetTable() : nullptr;
}

bool CSVModifierNode::QueryProperty(PropertyQuery& query)
{
    // The row index counts only in the two-dimensional selection.
    if (query.m_property && query.m_kind == kQueryFlag12 && query.m_property->GetName() == "Row Index")
    {
        query.m_kind12Flag = m_selectionMode != 0;
        return true;
    }
    return ValueModifierDocumentNode::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
