/*
 * Connects the text source nodes of the document to their scene-graph engines. Constructors
 * register properties that write to members, and UpdateEngineNode carries those members over,
 * either as plain copies or by binding an envelope of the engine to the property. Settings that go
 * through an engine setter, such as the search term, URL and backup data, are instead passed on in
 * OnPropertyChanged when that property changes. The common base answers property queries from each
 * node's traits table and its IsEnabled.
 */
#include "FXBase/Nodes/TextSourceDocumentNodes.h"

#include <cstdlib>
#include <iterator>
#include <limits>

#include "Core/System/StringTokenizer.h"
#include "FXBase/Nodes/CsvCellTraits.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/CSVResource.h"

namespace Halvenmark::FXBase {

namespace {

constexpr OptionEntry kFeedDisplayModes[] = {
    {0, "Titles"}, {1, "Titles and Times"}, {2, "Descriptions"}, {3, "Times"}, {4, "Titles and Descriptions"},
    {5, "Titles, Times and Descriptions"}};
// Numbers 0 to 5 carry the same labels as in the feed's list; the selector only adds to them.
constexpr OptionEntry kSelectorDisplayModes[] = {
    {0, "Titles"},
    {1, "Titles and Times"},
    {2, "Descriptions"},
    {3, "Times"},
    {4, "Titles and Descriptions"},
    {5, "Titles, Times and Descriptions"},
    {6, "Mandarin Titles and Times"},
    {7, "Mandarin Titles, Times and Descriptions"},
    {8, "Mandarin Titles"},
    {9, "Mandarin Descriptions"},
    {10, "Caption"}};
constexpr OptionEntry kFeedEntryModes[] = {
    {0, "Sequential"}, {1, "Random"}, {2, "Coming Next In Time"}, {3, "Random - Bias to Most Recent"}};
// Numbers 0 to 3 agree with the feed's list here as well.
constexpr OptionEntry kSelectorEntryModes[] = {
    {0, "Sequential"},
    {1, "Random"},
    {2, "Coming Next In Time"},
    {3, "Random - Bias to Most Recent"},
    {4, "Sequential (Alternating)"},
    {5, "Coming Next In Time (Alternating)"},
    {6, "Most Recent"},
    {7, "Selected Index"}};
constexpr OptionEntry kFeedTimeModes[] = {{0, "Locked To Timecode"}, {1, "Use Deltas (Free/Looping)"}};
constexpr OptionEntry kCounterDisplayModes[] = {
    {0, "Hours : Minutes : Seconds"},
    {1, "Minutes : Seconds"},
    {2, "Minutes : Seconds : Subseconds"},
    {3, "Hours : Minutes : Seconds : Subseconds"},
    {4, "Seconds : Subseconds"},
    {5, "Hours : Minutes : Seconds : Frames"},
    {6, " Minutes : Seconds : Frames"},
    {7, "Seconds : Frames"}};

// The names in these tables repeat the ones the constructors register, so a renamed property has
// to be renamed in both places.
constexpr ControlPropertyTraits kFeedTraits[] = {
    {"Display Mode", kWidgetChoice, kFeedDisplayModes, std::size(kFeedDisplayModes)},
    {"Choose Entry Mode", kWidgetChoice, kFeedEntryModes, std::size(kFeedEntryModes)},
    {"Time Mode", kWidgetChoice, kFeedTimeModes, std::size(kFeedTimeModes)},
};
constexpr ControlPropertyTraits kSelectorTraits[] = {
    {"Display Mode", kWidgetChoice, kSelectorDisplayModes, std::size(kSelectorDisplayModes)},
    {"Choose Entry Mode", kWidgetChoice, kSelectorEntryModes, std::size(kSelectorEntryModes)},
};
constexpr ControlPropertyTraits kCounterTraits[] = {
    {"Display Mode", kWidgetChoice, kCounterDisplayModes, std::size(kCounterDisplayModes)},
    {"Clamp To Zero", kWidgetCheckBox},
};

// atoi's reading, kept within 32 bits.
int64_t PartValue(const std::string& text)
{
    // strtoll gives 0 for text that does not start with a number and stops at the first character
    // that does not fit. Out of range input ends at the limits of long long, which the checks
    // below then narrow: "99999999999" becomes 2147483647.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        value = std::numeric_limits<int32_t>::min();
    return value;
}

bool IsNamed(const Property* property, const char* name)
{
    // A null property matches no name. The group is not compared.
    return property && property->GetName() == name;
}

} // namespace

// --- the frame

bool TextSourceDocumentNode::QueryProperty(PropertyQuery& query)
{
    // The step is answered even when no property is named.
    if (!query.m_property && query.m_kind == kQueryStep)
    {
        query.m_step = kLogicEditStep;
        return true;
    }
    if (query.m_property && query.m_kind == kQueryFlag12)
    {
        // IsEnabled is virtual, so a derived node decides here for its own properties; the base
        // version enables all of them.
        query.m_kind12Flag = IsEnabled(query.m_property->GetName());
        return true;
    }
    // The base class is asked only if the traits table gave no answer.
    return AnswerControlQuery(query, m_traits, kLogicEditStep) || BuiltInNode::QueryProperty(query);
}

// --- search

TwitterSearchNode::TwitterSearchNode()
{
    AddStringProperty(kAttributes, "Search Term", "", &m_searchTerm);
    AddFloatProperty(kAttributes, "Text Change Rate", "1", &m_changeRate);
    SetName("Twitter Search Node");
}

bool TwitterSearchNode::Initialise()
{
    // The envelopes are updated first, so the engine is filled after that step.
    UpdateEnvelopes(0.0f, 0.0f);
    UpdateEngineNode(&m_engine);
    return true;
}

void TwitterSearchNode::OnPropertyChanged(Property* property)
{
    Effect::OnPropertyChanged(property);
    // UpdateEngineNode does not carry the term, so a change has to be forwarded here, after the
    // base handler has run.
    if (IsNamed(property, "Search Term"))
        m_engine.SetSearchTerm(m_searchTerm);
    UpdateEngineNode(&m_engine);
}

void TwitterSearchNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine);
    // Binds the engine's envelope to the property instead of copying m_changeRate. The target
    // belongs to the engine ChooseEngine returned, which need not be m_engine.
    BindPropertyEnvelope(kAttributes, "Text Change Rate", 0, &engine.m_changeRate);
}

// --- feed

RSSFeedNode::RSSFeedNode()
{
    AddStringProperty(kAttributes, "URL", "", &m_url);
    AddStringProperty(kAttributes, "Cache Directory", "", &m_cacheDirectory);
    AddStringProperty(kAttributes, "Backup Data", "", &m_backupData);
    AddFloatProperty(kAttributes, "Text Change Rate", "1", &m_changeRate);
    AddFloatProperty(kAttributes, "Update Feed Rate (Minutes)", "2", &m_updateRate);
    AddIntProperty(kAttributes, "Display Mode", "0", &m_displayMode);
    AddIntProperty(kAttributes, "Choose Entry Mode", "0", &m_entryMode);
    // The default is 1, "Use Deltas (Free/Looping)", and repeats the initialiser of m_timeMode;
    // the other two modes start at 0.
    AddIntProperty(kAttributes, "Time Mode", "1", &m_timeMode);
    SetPropertyTraits(TraitsTable(kFeedTraits));
    SetName("RSS Feed");
}

void RSSFeedNode::OnPropertyChanged(Property* property)
{
    Effect::OnPropertyChanged(property);
    // Setters act on the node's own engine and run only for the property that changed, so editing
    // a rate, for example, does not set the URL again.
    if (IsNamed(property, "URL"))
        m_engine.SetURL(m_url);
    else if (IsNamed(property, "Backup Data"))
    {
        // The backup's images are cached in the folder set by then.
        m_engine.m_cacheDirectory = m_cacheDirectory;
        m_engine.SetBackupData(m_backupData);
    }
    UpdateEngineNode(&m_engine);
}

void RSSFeedNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine);
    // URL and backup data are left out here because OnPropertyChanged hands them over.
    engine.m_cacheDirectory = m_cacheDirectory;
    BindPropertyEnvelope(kAttributes, "Text Change Rate", 0, &engine.m_changeRate);
    BindPropertyEnvelope(kAttributes, "Update Feed Rate (Minutes)", 0, &engine.m_updateRate);
    engine.m_displayMode = m_displayMode;
    engine.m_entryMode = m_entryMode;
    engine.m_timeMode = m_timeMode;
}

// --- selector

RSSTextSelectorNode::RSSTextSelectorNode()
{
    AddFloatProperty(kAttributes, "Text Change Rate", "1", &m_changeRate);
    AddIntProperty(kAttributes, "Display Mode", "0", &m_displayMode);
    AddIntProperty(kAttributes, "Choose Entry Mode", "0", &m_entryMode);
    AddFloatProperty(kAttributes, "Select Item Index", "0", &m_selectIndex);
    SetPropertyTraits(TraitsTable(kSelectorTraits));
    SetName("RSS Text Selector");
}

bool RSSTextSelectorNode::IsEnabled(const std::string& name) const
{
    // Every property but the index is enabled in all modes. The answer serves queries only:
    // UpdateEngineNode binds the index whatever the mode.
    return name != "Select Item Index" || m_entryMode == Scenegraph::RSSTextSelectorNode::SelectedIndex;
}

void RSSTextSelectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine);
    BindPropertyEnvelope(kAttributes, "Text Change Rate", 0, &engine.m_changeRate);
    engine.m_displayMode = m_displayMode;
    engine.m_entryMode = m_entryMode;
    BindPropertyEnvelope(kAttributes, "Select Item Index", 0, &engine.m_selectIndex);
}

// --- timecode

TimecodeStringNode::TimecodeStringNode()
{
    // Has no properties of its own, hence no traits table and no UpdateEngineNode.
    SetName("Timecode As Text");
}

// --- value

ValueStringNode::ValueStringNode()
{
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddIntProperty(kAttributes, "Num Decimal Places", "4", &m_decimalPlaces);
    AddStringProperty(kAttributes, "Decimal Point", ".", &m_decimalPoint);
    AddStringProperty(kAttributes, "Digit Separator", "", &m_digitSeparator);
    SetName("Value Text");
}

void ValueStringNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine);
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    constexpr int32_t kMaxPlaces = Scenegraph::ValueTextStringNode::kMaxDecimalPlaces;
    // The limit applies to the engine's copy alone; a typed -2 gives the engine 0 while
    // m_decimalPlaces keeps -2.
    engine.m_decimalPlaces = m_decimalPlaces < 0 ? 0 : (m_decimalPlaces > kMaxPlaces ? kMaxPlaces : m_decimalPlaces);
    engine.m_decimalPoint = m_decimalPoint;
    engine.m_digitSeparator = m_digitSeparator;
}

// --- time counter

TimeCounterStringNode::TimeCounterStringNode()
{
    AddIntProperty(kAttributes, "Display Mode", "0", &m_displayMode);
    // Kept as text and parsed whenever the engine is updated.
    AddStringProperty(kAttributes, "Initial Time (Hours Minutes Seconds)", "00:00:00", &m_initialTime);
    AddFloatProperty(kAttributes, "Time Offset Seconds", "0", &m_timeOffset);
    AddStringProperty(kAttributes, "Separator", ":", &m_separator);
    AddIntProperty(kAttributes, "Clamp To Zero", "0", &m_clampToZero);
    AddIntProperty(kAttributes, "Sub-Second Frame Rate", "25", &m_subSecondFrameRate);
    SetPropertyTraits(TraitsTable(kCounterTraits));
    SetName("Time Counter As Text");
}

// Reads parts from the left, so two parts are hours and minutes, not minutes and seconds.
// "01:02:03" gives 360000 + 12000 + 300 = 372300, and "1:30" gives 360000 + 180000 = 540000.
bool TimeCounterStringNode::ParseInitialTime(const std::string& text, int64_t& hundredths)
{
    Core::StringTokenizer tokens(text, ":");
    std::string part;
    int32_t parts = 0;
    int64_t sign = 1;
    int64_t sum = 0;
    // Hundredths in an hour, a minute and a second.
    constexpr int64_t kWeights[] = {360000, 6000, 100};
    // The count is tested first, which keeps the index into kWeights in range and leaves a fourth
    // part unread.
    while (parts < 3 && tokens.NextToken(part))
    {
        int64_t value = PartValue(part);
        // The sign is taken from the text because "-0" has the value 0 and would lose it:
        // "-0:30:00" must give -180000. It applies to the whole sum.
        if (parts == 0 && !part.empty() && part[0] == '-')
            sign = -1;
        // Only seconds wrap: 75 counts as 15, whereas 90 minutes stay 90.
        if (parts == 2)
            value %= 60;
        // Magnitudes are added, so a minus on a later part has no effect. Parts are held to 32
        // bits, so even the largest hour value times 360000 fits into 64 bits.
        sum += (value < 0 ? -value : value) * kWeights[parts];
        ++parts;
    }
    // Written even if the result is false, so callers have to check the result before using it.
    hundredths = sign * sum;
    return parts >= 2;
}

void TimeCounterStringNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine);
    engine.m_displayMode = m_displayMode;
    int64_t hundredths = 0;
    // The engine takes seconds: 372300 becomes 3723. Text with fewer than two parts, such as "5",
    // starts the counter at 0.
    engine.m_initialTime = ParseInitialTime(m_initialTime, hundredths) ? static_cast<double>(hundredths) * 0.01 : 0.0;
    BindPropertyEnvelope(kAttributes, "Time Offset Seconds", 0, &engine.m_timeOffset);
    engine.m_separator = m_separator;
    engine.m_clampToZero = m_clampToZero;
    engine.m_subSecondFrameRate = m_subSecondFrameRate;
}

// --- CSV cell

CSVStringNode::CSVStringNode()
{
    AddResourceProperty(kAttributes, "CSV File", "0", &m_csvFile);
    AddFloatProperty(kAttributes, "Read Index", "0", &m_readIndex);
    AddFloatProperty(kAttributes, "Row Index", "0", &m_rowIndex);
    AddIntProperty(kAttributes, "Selection Mode", "0", &m_selectionMode);
    SetPropertyTraits(TraitsTable(kCsvTraits));
    SetName("CSV Text String");
}

bool CSVStringNode::IsEnabled(const std::string& name) const
{
    // The row index counts only in selection modes other than 0, though it is bound to the engine
    // in every mode.
    return name != "Row Index" || m_selectionMode != 0;
}

void CSVStringNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine(engineNode, m_engine);
    // The cast yields null both for no resource and for one of another type; the engine then gets
    // a null table, which also replaces any table set earlier.
    const auto* table = dynamic_cast<CSVResource*>(m_csvFile);
    engine.m_csvData = table ? table->GetTable() : nullptr;
    BindPropertyEnvelope(kAttributes, "Read Index", 0, &engine.m_readIndex);
    BindPropertyEnvelope(kAttributes, "Row Index", 0, &engine.m_rowIndex);
    engine.m_selectionMode = m_selectionMode;
}

} // namespace Halvenmark::FXBase
