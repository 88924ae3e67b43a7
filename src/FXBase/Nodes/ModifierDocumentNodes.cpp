/*
 * Defines the value modifiers of the document and the comment node. A constructor declares
 * properties by group and name, in most cases with a member to hold the value; UpdateEngineNode
 * then hands them to the engine node, numbers that may vary as bound envelopes and choices as
 * plain copies. The names tie declaration, binding and option rows together, so a renamed property
 * must change in all three. ValueModifierDocumentNode supplies what the modifiers share: the
 * operation property, the optional "Current Value" read-out and the order in which editor queries
 * are answered.
 */
#include "FXBase/Nodes/ModifierDocumentNodes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

// The editor's curve widget.
constexpr int32_t kWidgetCurve = 13;

// The numbers are handed unchanged to the engine's m_operation, so they must keep their meaning
// when rows are added or moved.
constexpr OptionEntry kOperations[] = {{0, "Add"}, {1, "Subtract"}, {2, "Multiply"}, {3, "Replace"}};

// The operation's row: a "Modifier Operation" is fixed, the clock's, the
// table's and the sensor's "Operation" may be animated.
ControlPropertyTraits OperationTraits(const char* name)
{
    // The string_view makes this a comparison of characters, not of pointers. "Operation" gives
    // animatable true, "Modifier Operation" gives false. The row keeps the name pointer itself, so
    // the name must outlive it; the callers pass literals.
    return {name, kWidgetChoice, kOperations, std::size(kOperations), std::string_view(name) != "Modifier Operation"};
}

// Up to three numbers separated by the separator, each read with the C
// atoi rules; missing parts give 0.
void SplitNumbers(const std::string& text, char separator, int32_t (&out)[3])
{
    // With ':' the text "23:59" gives 23, 59 and 0. The first pass ends at index 2 and sets start
    // to 3, the second finds no separator and sets start to 6, one past the size, and the third is
    // skipped.
    size_t start = 0;
    for (int32_t& part : out)
    {
        part = 0;
        // Keeps substr from throwing on a start beyond the end. A start equal to the size is still
        // let through: after a trailing separator the piece is empty and atoi reads it as 0.
        if (start > text.size())
            continue;
        const size_t end = text.find(separator, start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        part = std::atoi(piece.c_str());
        start = end == std::string::npos ? text.size() + 1 : end + 1;
    }
}

} // namespace

// --- the value modifiers' frame

ValueModifierDocumentNode::ValueModifierDocumentNode()
    : m_operationTraits(OperationTraits("Modifier Operation"))
{
    SetNodeShape(kModifierNodeShape);
}

void ValueModifierDocumentNode::DeclareCurrentValue()
{
    // The name must stay the one that Update and QueryProperty look for. Both also test the flag
    // set below, so a node that never calls this, such as the clock, has no read-out.
    AddFloatProperty(kAttributes, "Current Value", "0", &m_currentValue);
    m_hasCurrentValue = true;
}

void ValueModifierDocumentNode::DeclareOperation(const char* name)
{
    // Replaces the row made in the constructor, so that the name looked up by QueryProperty is the
    // name of the property declared here.
    m_operationTraits = OperationTraits(name);
    AddIntProperty(kAttributes, name, "0", &m_operation);
}

void ValueModifierDocumentNode::Update(const UpdateContext& context)
{
    // The base update runs first, so the read-out below shows the engine's value as it stands
    // after it.
    BuiltInNode::Update(context);
    if (!m_hasCurrentValue)
        return;
    if (Property* readOut = FindProperty(kAttributes, "Current Value"))
    {
        char text[64];
        // Writes six decimals, so 0.5 becomes "0.500000". The longest finite float takes 47
        // characters with its sign, which fits the buffer.
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(GetModifier().m_value));
        readOut->SetValueString(text);
        // The member takes the float itself, not the text rounded to six decimals.
        m_currentValue = GetModifier().m_value;
    }
}

bool ValueModifierDocumentNode::QueryProperty(PropertyQuery& query)
{
    // Only the computed value query is answered here; other queries about "Current Value" go on to
    // the tables and the base.
    if (query.m_property && query.m_kind == kQueryComputedValue && m_hasCurrentValue &&
        query.m_property->GetName() == "Current Value")
    {
        query.m_kind13Flag = true;
        return true;
    }
    // The first true answer wins: the node's own rows, then the operation's row, then the base. A
    // node's row for its operation property would therefore hide the shared one for the kinds it
    // answers.
    return AnswerControlQuery(query, m_traits, 0.0f) || AnswerControlQuery(query, &m_operationTraits, 1, 0.0f) ||
           BuiltInNode::QueryProperty(query);
}

// --- clock time

namespace {

constexpr OptionEntry kClockTimeModes[] = {
    {0, "System Clock Time"}, {1, "User Set Time"}, {2, "Looping User Set Time"}};
// The numbers jump from 2 to 5, so a value is not its position in the list: "Seconds As Value" is
// the fourth entry but is stored as 5.
constexpr OptionEntry kClockValueModes[] = {
    {0, "Seconds As Rotation"}, {1, "Minutes As Rotation"},    {2, "Hours As Rotation"},
    {5, "Seconds As Value"},    {6, "Minutes As Value"},       {7, "Hours As 12-Hour Value"},
    {8, "Hours As 24-Hour Value"}};

constexpr ControlPropertyTraits kClockTraits[] = {
    {"Time Mode", kWidgetChoice, kClockTimeModes, std::size(kClockTimeModes)},
    {"Value Mode", kWidgetChoice, kClockValueModes, std::size(kClockValueModes)},
};

} // namespace

ClockTimeModifierNode::ClockTimeModifierNode()
{
    // The clock keeps the default display kind.
    SetNodeShape(0);
    AddIntProperty(kAttributes, "Time Mode", "0", &m_timeMode);
    AddIntProperty(kAttributes, "Value Mode", "0", &m_valueMode);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    DeclareOperation("Operation");
    // The times and the date are kept as text and taken apart in UpdateEngineNode. A time may
    // carry a third part for the seconds; without one it counts as 0.
    AddStringProperty(kAttributes, "User Time", "00:00", &m_userTime);
    AddStringProperty(kAttributes, "User End Time", "23:59", &m_userEndTime);
    AddStringProperty(kAttributes, "User Date", "1.1.2014", &m_userDate);
    SetPropertyTraits(TraitsTable(kClockTraits));
    SetName("Clock Time Modifier");
}

bool ClockTimeModifierNode::Initialise()
{
    UpdateEnvelopes(0.0f, 0.0f);
    UpdateEngineNode(&m_engine);
    return true;
}

void ClockTimeModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // Asks for the clock's own type id, so a modifier of another type is not mistaken for it and
    // m_engine is used instead.
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::ClockTimeModifierNode::m_nodeTypeId);
    engine.m_timeMode = m_timeMode;
    engine.m_valueMode = m_valueMode;
    engine.m_operation = m_operation;
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
    int32_t date[3];
    SplitNumbers(m_userDate, '.', date);
    // The second part is passed counted from 0: "3.12.2014" gives 11 and 3. A missing or
    // unreadable second part is 0 already and stays 0 instead of becoming -1.
    engine.SetUserDate(date[1] != 0 ? date[1] - 1 : 0, date[0]);
    int32_t time[3];
    SplitNumbers(m_userTime, ':', time);
    engine.SetUserTime(time[0], time[1], time[2], 0);
    // The array can be used again because SplitNumbers sets all three parts, so nothing of the
    // start time remains when the end time is shorter.
    SplitNumbers(m_userEndTime, ':', time);
    engine.SetUserEndTime(time[0], time[1], time[2], 0);
}

// --- combiner

namespace {

constexpr OptionEntry kCombinerOperations[] = {{0, "Add"},      {1, "Add Saturated"}, {2, "Subtract"},
                                               {3, "Subtract Saturated"}, {4, "Multiply"}, {5, "Min"},
                                               {6, "Max"},      {7, "Divide"}};

// The closing false refuses animation, as the shared row does for "Modifier Operation".
constexpr ControlPropertyTraits kCombinerTraits[] = {
    {"Combiner Operation", kWidgetChoice, kCombinerOperations, std::size(kCombinerOperations), false},
};

} // namespace

CombinerModifierNode::CombinerModifierNode()
{
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Value 1", "0", &m_value1);
    AddFloatProperty(kAttributes, "Value 2", "0", &m_value2);
    AddIntProperty(kAttributes, "Combiner Operation", "0", &m_combinerOperation);
    DeclareOperation("Modifier Operation");
    SetPropertyTraits(TraitsTable(kCombinerTraits));
    SetName("Combiner");
}

void CombinerModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The id tested is the modifiers' common one, so a modifier of another type is turned down
    // only by the dynamic_cast in ChooseEngine.
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Value 1", 0, &engine.m_value1);
    BindPropertyEnvelope(kAttributes, "Value 2", 0, &engine.m_value2);
    // These are two separate choices with different numbering: 2 means Multiply in kOperations but
    // Subtract in kCombinerOperations. Swapping the two would compile without complaint.
    engine.m_operation = m_operation;
    engine.m_combinerOperation = m_combinerOperation;
}

// --- extractor

ExtractorModifierNode::ExtractorModifierNode()
{
    DeclareCurrentValue();
    AddStringProperty(kAttributes, "Source Envelope", kNone, &m_sourceEnvelope);
    DeclareOperation("Modifier Operation");
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Offset", "0", &m_offset);
    SetName("Extractor");
}

// The source may not be linked yet at this point. The index then stays -1 and Update tries again.
bool ExtractorModifierNode::Initialise()
{
    UpdateEnvelopes(0.0f, 0.0f);
    UpdateEngineNode(&m_engine);
    return Effect::Initialise();
}

// The lookup is repeated on each update while the index is -1. Once it is found, Update leaves it
// alone, and a fresh lookup needs a layer change event or another call of UpdateEngineNode.
void ExtractorModifierNode::Update(const UpdateContext& context)
{
    ValueModifierDocumentNode::Update(context);
    // The name is resolved as soon as the source is linked.
    if (m_engine.m_sourceEnvelopeIndex == -1)
        UpdateEngineNode(&m_engine);
}

void ExtractorModifierNode::HandleEvent(Event* event)
{
    ValueModifierDocumentNode::HandleEvent(event);
    // An index found earlier may no longer fit the source's envelopes after a layer change, and
    // Update would not look again by itself.
    if (event && event->GetType() == Event::kLayerChange)
        UpdateEngineNode(&m_engine);
}

void ExtractorModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    engine.m_operation = m_operation;
    // Cleared before the search, so a missing source or an unknown name leaves no old index
    // behind. Update reads -1 as still to be found.
    engine.m_sourceEnvelopeIndex = -1;
    if (Scenegraph::BaseNode* source = engine.GetSourceNode())
    {
        Core::Envelope* envelopes[Scenegraph::ExtractorModifierNode::kMaxSourceEnvelopes];
        const int32_t count = source->GetEnvelopes(envelopes, Scenegraph::ExtractorModifierNode::kMaxSourceEnvelopes);
        for (int32_t i = 0; i < count; ++i)
        {
            // Empty slots are passed over but still counted, since the index refers to the full
            // list from GetEnvelopes. When two envelopes share a name, the first one wins.
            if (envelopes[i] && m_sourceEnvelope == envelopes[i]->m_name)
            {
                engine.m_sourceEnvelopeIndex = i;
                break;
            }
        }
    }
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
    BindPropertyEnvelope(kAttributes, "Offset", 0, &engine.m_offset);
}

bool ExtractorModifierNode::QueryProperty(PropertyQuery& query)
{
    // The null test must come first, as the name is read from the property. Queries that are not
    // about the source's name take the usual path.
    if (!query.m_property || query.m_property->GetName() != "Source Envelope")
        return ValueModifierDocumentNode::QueryProperty(query);
    if (query.m_kind == kQueryWidget)
    {
        query.m_widget = kWidgetChoice;
        return true;
    }
    if (query.m_kind != kQueryOptions)
        return ValueModifierDocumentNode::QueryProperty(query);
    // Builds the choices afresh from the source linked at the moment. Number 0 is the entry for no
    // source and envelope i gets i + 1, so the envelope at index 2 is offered as 3. An empty slot
    // leaves a gap in the numbers. With no source linked, only the first entry remains.
    query.m_options.clear();
    query.m_options.push_back({0, kNone, kNone});
    if (Scenegraph::BaseNode* source = m_engine.GetSourceNode())
    {
        Core::Envelope* envelopes[Scenegraph::ExtractorModifierNode::kMaxSourceEnvelopes];
        const int32_t count = source->GetEnvelopes(envelopes, Scenegraph::ExtractorModifierNode::kMaxSourceEnvelopes);
        for (int32_t i = 0; i < count; ++i)
        {
            if (envelopes[i])
                query.m_options.push_back({i + 1, envelopes[i]->m_name, envelopes[i]->m_name});
        }
    }
    return true;
}

std::string& ExtractorModifierNode::GetInfoText(std::string& out)
{
    // A source named "Opacity" gives ": Opacity", and an empty name gives an empty text without
    // the colon.
    out = m_sourceEnvelope.empty() ? std::string() : ": " + m_sourceEnvelope;
    return out;
}

// --- range remap

RangeRemapModifierNode::RangeRemapModifierNode()
{
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    DeclareOperation("Modifier Operation");
    AddFloatProperty("In", "In Lower", "0", &m_inLower);
    AddFloatProperty("In", "In Upper", "1", &m_inUpper);
    AddFloatProperty("Out", "Out Lower", "0", &m_outLower);
    AddFloatProperty("Out", "Out Upper", "1", &m_outUpper);
    SetName("Range Remap");
}

void RangeRemapModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    // The input goes to m_valueEnvelope. The engine's m_value is the result, which the base's
    // Update shows as "Current Value".
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    // The group is part of the address, so "In" and "Out" must match the groups used in the
    // constructor; these four are not under kAttributes.
    BindPropertyEnvelope("In", "In Lower", 0, &engine.m_inLower);
    BindPropertyEnvelope("In", "In Upper", 0, &engine.m_inUpper);
    BindPropertyEnvelope("Out", "Out Lower", 0, &engine.m_outLower);
    BindPropertyEnvelope("Out", "Out Upper", 0, &engine.m_outUpper);
    engine.m_operation = m_operation;
}

// --- continuous

namespace {

constexpr OptionEntry kContinuousTimeModes[] = {{0, "Use Deltas (Continuous/Looping)"}, {1, "Locked To Timecode"}};

constexpr ControlPropertyTraits kContinuousTraits[] = {
    {"Time Mode", kWidgetChoice, kContinuousTimeModes, std::size(kContinuousTimeModes)},
};

} // namespace

ContinuousModifierNode::ContinuousModifierNode()
{
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Speed", "1", &m_speed);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    DeclareOperation("Modifier Operation");
    AddIntProperty(kAttributes, "Time Mode", "0", &m_timeMode);
    SetPropertyTraits(TraitsTable(kContinuousTraits));
    SetName("Continuous Modifier");
}

void ContinuousModifierNode::HandleEvent(Event* event)
{
    ValueModifierDocumentNode::HandleEvent(event);
    // The accumulator is running state that no property restores, so it has to be cleared by the
    // event. Only the node's own engine is reset.
    if (event && event->GetType() == Event::kResetState)
        m_engine.ResetAccumulator();
}

void ContinuousModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Speed", 0, &engine.m_speed);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
    engine.m_operation = m_operation;
    engine.m_timeMode = m_timeMode;
}

// --- quantise

QuantiseModifierNode::QuantiseModifierNode()
{
    // No table is set for this node: its queries go to the operation's row and then to the base.
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddFloatProperty(kAttributes, "Quantise Scale", "1", &m_quantiseScale);
    DeclareOperation("Modifier Operation");
    SetName("Quantise");
}

void QuantiseModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    BindPropertyEnvelope(kAttributes, "Quantise Scale", 0, &engine.m_quantiseScale);
    engine.m_operation = m_operation;
}

// --- condition

namespace {

constexpr OptionEntry kTriggerModes[] = {
    {0, "Constant"}, {1, "On Change"}, {2, "On Change To True"}, {3, "On Change To False"}};
constexpr OptionEntry kTriggerConditions[] = {
    {0, "Greater Than Threshold"}, {1, "Less Than Threshold"}, {2, "Equal To Threshold"}};

// These rows supply a widget and a list only. They leave animatable true, so whether the two may
// be animated is decided by the base.
constexpr ControlPropertyTraits kConditionTraits[] = {
    {"Trigger Mode", kWidgetChoice, kTriggerModes, std::size(kTriggerModes)},
    {"Trigger Condition", kWidgetChoice, kTriggerConditions, std::size(kTriggerConditions)},
};

} // namespace

ConditionModifierNode::ConditionModifierNode()
{
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddFloatProperty(kAttributes, "Threshold", "0.5", &m_threshold);
    AddIntProperty(kAttributes, "Trigger Mode", "0", &m_triggerMode);
    AddIntProperty(kAttributes, "Trigger Condition", "0", &m_triggerCondition);
    DeclareOperation("Modifier Operation");
    SetPropertyTraits(TraitsTable(kConditionTraits));
    SetName("Conditional");
}

void ConditionModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    // Value and threshold are bound as envelopes, while the trigger choices below are copied as
    // they stand at this call.
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    BindPropertyEnvelope(kAttributes, "Threshold", 0, &engine.m_threshold);
    engine.m_operation = m_operation;
    engine.m_triggerMode = m_triggerMode;
    engine.m_triggerCondition = m_triggerCondition;
}

// --- gradient remap

namespace {

constexpr ControlPropertyTraits kGradientTraits[] = {{"Gradient", kWidgetCurve}};

} // namespace

GradientRemapModifierNode::GradientRemapModifierNode()
{
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    // The curve has no storage of its own: its channels are copied into the
    // engine's gradient.
    AddFloatProperty(kAttributes, "Gradient", "0,0, 1,1", nullptr);
    DeclareOperation("Modifier Operation");
    SetPropertyTraits(TraitsTable(kGradientTraits));
    SetName("Gradient Remap");
}

void GradientRemapModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    // Being a copy, the engine's gradient follows an edit of the curve only when this method runs
    // again.
    CopyPropertyToCurve(kAttributes, "Gradient", &engine.m_gradient);
    engine.m_operation = m_operation;
}

// --- limiter

LimiterModifierNode::LimiterModifierNode()
{
    DeclareCurrentValue();
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    DeclareOperation("Modifier Operation");
    AddFloatProperty(kAttributes, "Lower Limit", "0", &m_lowerLimit);
    AddFloatProperty(kAttributes, "Upper Limit", "1", &m_upperLimit);
    SetName("Limiter");
}

void LimiterModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::BaseModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    BindPropertyEnvelope(kAttributes, "Lower Limit", 0, &engine.m_lowerLimit);
    BindPropertyEnvelope(kAttributes, "Upper Limit", 0, &engine.m_upperLimit);
    engine.m_operation = m_operation;
}

// --- input selector

InputSelectorModifierNode::InputSelectorModifierNode()
{
    DeclareCurrentValue();
    // Held as a float and bound like the other inputs, so it may carry a fraction; no rounding is
    // done on this side.
    AddFloatProperty(kAttributes, "Selected Index", "0", &m_selectedIndex);
    DeclareOperation("Modifier Operation");
    SetName("Input Selector Modifier");
}

void InputSelectorModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // Unlike most modifiers here, this asks for its own type id, so another modifier fails the
    // first test in ChooseEngine.
    auto& engine = ChooseEngine(engineNode, m_engine, Scenegraph::InputSelectorModifierNode::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Selected Index", 0, &engine.m_selectedIndex);
    engine.m_operation = m_operation;
}

// --- comment

CommentNode::CommentNode()
{
    SetNodeShape(kCommentNodeShape);
    AddStringProperty(kAttributes, "Comment", "", &m_comment);
    SetName("Comment");
}

// Estimates the size from the text alone, at 8 per character plus 10 across and 21 per line down.
// "Hello\nHi" has a widest line of 6 with its break, which gives 58, raised to 60, and two lines
// give 42. An empty text gives 60 by 22. It counts char units, so a character stored in several
// bytes counts several times.
void CommentNode::MeasureComment(const std::string& text, int32_t& width, int32_t& height)
{
    int32_t lines = 1;
    int32_t widest = 0;
    int32_t current = 0;
    for (char c : text)
    {
        ++current;
        if (c == '\n')
        {
            // A line counts its line break.
            widest = std::max(widest, current);
            current = 0;
            ++lines;
        }
    }
    // The last line has no break to close it, so it is compared here; without this a comment of
    // one line would count as empty.
    widest = std::max(widest, current);
    width = std::max(8 * widest + 10, 60);
    height = std::max(21 * lines, 22);
}

void CommentNode::FitRectToText()
{
    int32_t width = 0;
    int32_t height = 0;
    MeasureComment(m_comment, width, height);
    // The left and top edges stay where they are and only the right and bottom ones move, so the
    // node keeps its place as its text changes.
    Rect rect = GetOwnRect();
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    SetRect(rect);
}

void CommentNode::OnPropertyChanged(Property* property)
{
    // The base handles the change first. The fit then runs for any property, not only the
    // comment's text, and gives the same size when the text is unchanged.
    Effect::OnPropertyChanged(property);
    FitRectToText();
}

std::string& CommentNode::GetInfoText(std::string& out)
{
    out = m_comment;
    return out;
}

} // namespace Halvenmark::FXBase
