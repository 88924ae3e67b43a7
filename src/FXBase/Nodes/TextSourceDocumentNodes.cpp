#include "FXBase/Nodes/TextSourceDocumentNodes.h"

#include <cstdlib>
#include <limits>

#include "Core/System/StringTokenizer.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/CSVResource.h"

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kAttributes = "Attributes";
constexpr int32_t kWidgetCheckBox = 7;
constexpr float kPropertyStep = 0.01f;

template <size_t N>
const OptionEntry* Options(const OptionEntry (&entries)[N], size_t& count)
{
    count = N;
    return entries;
}

constexpr OptionEntry kFeedDisplayModes[] = {
    {0, "Titles"}, {1, "Titles and Times"}, {2, "Descriptions"}, {3, "Times"}, {4, "Titles and Descriptions"},
    {5, "Titles, Times and Descriptions"}};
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
constexpr OptionEntry kCsvSelectionModes[] = {{0, "1D - Index"}, {1, "2D - Column + Row"}};

// atoi's reading, kept within 32 bits.
int64_t PartValue(const std::string& text)
{
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        value = std::numeric_limits<int32_t>::min();
    return value;
}

template <typename Engine>
Engine& Choose(Scenegraph::BaseNode* given, Engine& own)
{
    if (given && given->IsAKindOf(Engine::m_nodeTypeId))
    {
        if (auto* engine = dynamic_cast<Engine*>(given))
            return *engine;
    }
    return own;
}

bool IsNamed(const Property* property, const char* name)
{
    return property && property->GetName() == name;
}

} // namespace

// --- the frame

bool TextSourceDocumentNode::QueryProperty(PropertyQuery& query)
{
    if (query.m_kind == kQueryStep)
    {
        query.m_step = kPropertyStep;
        return true;
    }
    if (!query.m_property)
        return BuiltInNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    size_t count = 0;
    const OptionEntry* options = GetOptions(name, count);
    switch (query.m_kind)
    {
    case kQueryOptions:
        if (options)
        {
            FillOptions(query.m_options, options, count);
            return true;
        }
        break;
    case kQueryWidget:
        if (options)
        {
            query.m_widget = kWidgetChoice;
            return true;
        }
        if (IsCheckBox(name))
        {
            query.m_widget = kWidgetCheckBox;
            return true;
        }
        break;
    case kQueryResourceClasses:
        if (const char* accepted = GetAcceptedResource(name))
        {
            query.m_resourceClassIds.assign(1, accepted);
            return true;
        }
        break;
    case kQueryFlag12:
        query.m_kind12Flag = IsEnabled(name);
        return true;
    default: break;
    }
    return BuiltInNode::QueryProperty(query);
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
    UpdateEnvelopes(0.0f, 0.0f);
    UpdateEngineNode(&m_engine);
    return true;
}

void TwitterSearchNode::OnPropertyChanged(Property* property)
{
    Effect::OnPropertyChanged(property);
    if (IsNamed(property, "Search Term"))
        m_engine.SetSearchTerm(m_searchTerm);
    UpdateEngineNode(&m_engine);
}

void TwitterSearchNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = Choose(engineNode, m_engine);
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
    AddIntProperty(kAttributes, "Time Mode", "1", &m_timeMode);
    SetName("RSS Feed");
}

void RSSFeedNode::OnPropertyChanged(Property* property)
{
    Effect::OnPropertyChanged(property);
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

const OptionEntry* RSSFeedNode::GetOptions(const std::string& name, size_t& count) const
{
    if (name == "Display Mode")
        return Options(kFeedDisplayModes, count);
    if (name == "Choose Entry Mode")
        return Options(kFeedEntryModes, count);
    if (name == "Time Mode")
        return Options(kFeedTimeModes, count);
    return TextSourceDocumentNode::GetOptions(name, count);
}

void RSSFeedNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = Choose(engineNode, m_engine);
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
    SetName("RSS Text Selector");
}

const OptionEntry* RSSTextSelectorNode::GetOptions(const std::string& name, size_t& count) const
{
    if (name == "Display Mode")
        return Options(kSelectorDisplayModes, count);
    if (name == "Choose Entry Mode")
        return Options(kSelectorEntryModes, count);
    return TextSourceDocumentNode::GetOptions(name, count);
}

bool RSSTextSelectorNode::IsEnabled(const std::string& name) const
{
    return name != "Select Item Index" || m_entryMode == Scenegraph::RSSTextSelectorNode::SelectedIndex;
}

void RSSTextSelectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = Choose(engineNode, m_engine);
    BindPropertyEnvelope(kAttributes, "Text Change Rate", 0, &engine.m_changeRate);
    engine.m_displayMode = m_displayMode;
    engine.m_entryMode = m_entryMode;
    BindPropertyEnvelope(kAttributes, "Select Item Index", 0, &engine.m_selectIndex);
}

// --- timecode

TimecodeStringNode::TimecodeStringNode()
{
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
    auto& engine = Choose(engineNode, m_engine);
    BindPropertyEnvelope(kAttributes, "Value", 0, &engine.m_valueEnvelope);
    constexpr int32_t kMaxPlaces = Scenegraph::ValueTextStringNode::kMaxDecimalPlaces;
    engine.m_decimalPlaces = m_decimalPlaces < 0 ? 0 : (m_decimalPlaces > kMaxPlaces ? kMaxPlaces : m_decimalPlaces);
    engine.m_decimalPoint = m_decimalPoint;
    engine.m_digitSeparator = m_digitSeparator;
}

// --- time counter

TimeCounterStringNode::TimeCounterStringNode()
{
    AddIntProperty(kAttributes, "Display Mode", "0", &m_displayMode);
    AddStringProperty(kAttributes, "Initial Time (Hours Minutes Seconds)", "00:00:00", &m_initialTime);
    AddFloatProperty(kAttributes, "Time Offset Seconds", "0", &m_timeOffset);
    AddStringProperty(kAttributes, "Separator", ":", &m_separator);
    AddIntProperty(kAttributes, "Clamp To Zero", "0", &m_clampToZero);
    AddIntProperty(kAttributes, "Sub-Second Frame Rate", "25", &m_subSecondFrameRate);
    SetName("Time Counter As Text");
}

bool TimeCounterStringNode::ParseInitialTime(const std::string& text, int64_t& hundredths)
{
    Core::StringTokenizer tokens(text, ":");
    std::string part;
    int32_t parts = 0;
    int64_t sign = 1;
    int64_t sum = 0;
    constexpr int64_t kWeights[] = {360000, 6000, 100};
    while (parts < 3 && tokens.NextToken(part))
    {
        int64_t value = PartValue(part);
        if (parts == 0 && !part.empty() && part[0] == '-')
            sign = -1;
        if (parts == 2)
            value %= 60;
        sum += (value < 0 ? -value : value) * kWeights[parts];
        ++parts;
    }
    hundredths = sign * sum;
    return parts >= 2;
}

const OptionEntry* TimeCounterStringNode::GetOptions(const std::string& name, size_t& count) const
{
    if (name == "Display Mode")
        return Options(kCounterDisplayModes, count);
    return TextSourceDocumentNode::GetOptions(name, count);
}

void TimeCounterStringNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = Choose(engineNode, m_engine);
    engine.m_displayMode = m_displayMode;
    int64_t hundredths = 0;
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
    SetName("CSV Text String");
}

const OptionEntry* CSVStringNode::GetOptions(const std::string& name, size_t& count) const
{
    if (name == "Selection Mode")
        return Options(kCsvSelectionModes, count);
    return TextSourceDocumentNode::GetOptions(name, count);
}

bool CSVStringNode::IsEnabled(const std::string& name) const
{
    return name != "Row Index" || m_selectionMode != 0;
}

const char* CSVStringNode::GetAcceptedResource(const std::string& name) const
{
    return name == "CSV File" ? CSVResource::kClassId : nullptr;
}

void CSVStringNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = Choose(engineNode, m_engine);
    const auto* table = dynamic_cast<CSVResource*>(m_csvFile);
    engine.m_csvData = table ? table->GetTable() : nullptr;
    BindPropertyEnvelope(kAttributes, "Read Index", 0, &engine.m_readIndex);
    BindPropertyEnvelope(kAttributes, "Row Index", 0, &engine.m_rowIndex);
    engine.m_selectionMode = m_selectionMode;
}

} // namespace Halvenmark::FXBase
