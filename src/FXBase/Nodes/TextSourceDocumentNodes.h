/*
 * Declares the document side of the text sources, each pairing an engine node held by value with
 * the members its properties write to. A derived constructor registers those members and may set a
 * traits table, from which TextSourceDocumentNode answers queries. Where a node has settings to
 * pass on, its UpdateEngineNode moves them to the engine. Member initialisers repeat the default
 * texts given in the constructors, so the two need to be changed together.
 */
#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Nodes/BuiltInNode.h"
#include "FXBase/Nodes/ControlNodeQueries.h"
#include "Scenegraph/Text/CSVTextStringNode.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "Scenegraph/Text/RSSTextSelectorNode.h"
#include "Scenegraph/Text/TimeCounterStringNode.h"
#include "Scenegraph/Text/TimecodeStringNode.h"
#include "Scenegraph/Text/TwitterSearchNode.h"
#include "Scenegraph/Text/ValueTextStringNode.h"

namespace Halvenmark::FXBase {

// A forward declaration is enough for the pointer held by CSVStringNode; the source file includes
// the concrete resource type for its cast.
class Resource;

// Base of the text sources' document nodes: the answers to the editor's
// questions about their option lists, check boxes, resources and enabled
// properties.
class TextSourceDocumentNode : public BuiltInNode
{
public:
    bool QueryProperty(PropertyQuery& query) override;

protected:
    // Meant for constructors of derived classes. The tables they pass are constants at namespace
    // scope and so outlive the nodes. A node that never calls this keeps a default-constructed
    // table.
    void SetPropertyTraits(ControlTraitsTable traits) { m_traits = traits; }
    // Whether the editor offers the property now.
    virtual bool IsEnabled(const std::string& /*name*/) const { return true; }

private:
    ControlTraitsTable m_traits;
};

// The rate reaches the engine through a bound envelope, the search term through a setter called
// when that property changes. That is why this class overrides both OnPropertyChanged and
// UpdateEngineNode.
class TwitterSearchNode : public TextSourceDocumentNode
{
public:
    static constexpr const char* kClassId = "72365ABA-9AD9-4E26-8052-1F0C2579DF9B";

    TwitterSearchNode();
    bool Initialise() override;
    void OnPropertyChanged(Property* property) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Twitter Search Node"; }
    Scenegraph::TwitterSearchNode& GetEngine() { return m_engine; }

private:
    Scenegraph::TwitterSearchNode m_engine;
    std::string m_searchTerm;
    float m_changeRate = 1.0f;
};

// Splits its settings in two: URL and backup data go to the engine when they change, the rest on
// each UpdateEngineNode. The cache directory takes both ways, as it has to be in place before the
// backup data is set.
class RSSFeedNode : public TextSourceDocumentNode
{
public:
    static constexpr const char* kClassId = "4FDBA6EA-0920-4038-BE1A-5F6F4444C0A4";

    RSSFeedNode();
    void OnPropertyChanged(Property* property) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "RSS Feed"; }
    Scenegraph::RSSFeedNode& GetEngine() { return m_engine; }

private:
    Scenegraph::RSSFeedNode m_engine;
    std::string m_url;
    std::string m_cacheDirectory;
    std::string m_backupData;
    float m_changeRate = 1.0f;
    // In minutes, as the property's name says, unlike the change rate above, whose name gives no
    // unit.
    float m_updateRate = 2.0f;
    int32_t m_displayMode = 0;
    int32_t m_entryMode = 0;
    // The only mode here that does not start at 0; it must agree with the "1" in the constructor.
    int32_t m_timeMode = 1;
};

// Has wider mode lists than the feed. It overrides IsEnabled because its item index matters in one
// entry mode only.
class RSSTextSelectorNode : public TextSourceDocumentNode
{
public:
    static constexpr const char* kClassId = "93396413-1F86-4A35-9C69-C76091BE431B";

    RSSTextSelectorNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "RSS Text Selector"; }
    Scenegraph::RSSTextSelectorNode& GetEngine() { return m_engine; }

protected:
    bool IsEnabled(const std::string& name) const override;

private:
    Scenegraph::RSSTextSelectorNode m_engine;
    float m_changeRate = 1.0f;
    int32_t m_displayMode = 0;
    int32_t m_entryMode = 0;
    // A float although it is an index, because it is registered as a float property and bound to
    // an engine envelope.
    float m_selectIndex = 0.0f;
};

// The plainest of the sources: it adds a name and an engine, and inherits the update and query
// behaviour unchanged.
class TimecodeStringNode : public TextSourceDocumentNode
{
public:
    static constexpr const char* kClassId = "45552FDD-4891-457B-8E9E-9243A097828E";

    TimecodeStringNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    const char* GetNodeTypeName() const override { return "Timecode As Text"; }

private:
    Scenegraph::TimecodeStringNode m_engine;
};

// Sends the value through an envelope and the formatting settings as copies, with the number of
// places limited on the way.
class ValueStringNode : public TextSourceDocumentNode
{
public:
    static constexpr const char* kClassId = "FA2FC04F-3E82-4F90-8582-A6ED1D7CABD0";

    ValueStringNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Value Text"; }
    Scenegraph::ValueTextStringNode& GetEngine() { return m_engine; }

private:
    Scenegraph::ValueTextStringNode m_engine;
    float m_value = 0.0f;
    // Holds the number as entered, which may lie outside the range the engine accepts;
    // UpdateEngineNode limits the copy.
    int32_t m_decimalPlaces = 4;
    std::string m_decimalPoint = ".";
    std::string m_digitSeparator;
};

// Keeps the start time as text and converts it to seconds for the engine. The parser is static and
// uses no node state, so it can be called without a node.
class TimeCounterStringNode : public TextSourceDocumentNode
{
public:
    static constexpr const char* kClassId = "D18888BE-5D5C-4CE7-8FD8-F1812F48A77D";

    TimeCounterStringNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Time Counter As Text"; }
    Scenegraph::TimeCounterStringNode& GetEngine() { return m_engine; }

    // Hundredths of a second of "H:M:S" (empty parts skipped, seconds above
    // 59 wrap, fractions not read); false for fewer than two parts.
    static bool ParseInitialTime(const std::string& text, int64_t& hundredths);

private:
    Scenegraph::TimeCounterStringNode m_engine;
    // This mode and the clamp switch below are integers because they are registered as integer
    // properties.
    int32_t m_displayMode = 0;
    std::string m_initialTime = "00:00:00";
    float m_timeOffset = 0.0f;
    std::string m_separator = ":";
    int32_t m_clampToZero = 0;
    int32_t m_subSecondFrameRate = 25;
};

// Passes the engine the table of the chosen resource, or null when the resource is missing or is
// not a CSV one. The row index is enabled only if the selection mode is not 0.
class CSVStringNode : public TextSourceDocumentNode
{
public:
    static constexpr const char* kClassId = "3696EC03-899A-4D48-8564-BCF98735ABB6";

    CSVStringNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "CSV Text String"; }
    Scenegraph::CSVTextStringNode& GetEngine() { return m_engine; }

protected:
    bool IsEnabled(const std::string& name) const override;

private:
    Scenegraph::CSVTextStringNode m_engine;
    // Null until a resource is set. The node declares no destructor and frees nothing through this
    // pointer.
    Resource* m_csvFile = nullptr;
    float m_readIndex = 0.0f;
    float m_rowIndex = 0.0f;
    int32_t m_selectionMode = 0;
};

} // namespace Halvenmark::FXBase
