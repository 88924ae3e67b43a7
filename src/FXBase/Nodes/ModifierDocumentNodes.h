/*
 * Pairs document-side nodes with the engine modifiers they drive, and adds a text note for the
 * graph. A modifier node holds its engine half by value and hands out that one object through both
 * GetEngineNode and GetModifier, so the shared base can reach the engine without knowing the
 * concrete type. Settings sit in plain members on the document side, and UpdateEngineNode is the
 * step that carries them over to the engine. The output goes the other way, into the base's
 * current value. The table node also grows its properties at run time, and the note has no engine
 * half at all.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Nodes/BuiltInNode.h"
#include "FXBase/Nodes/ControlNodeQueries.h"
#include "Scenegraph/Modifiers/BeatPulseModifierNode.h"
#include "Scenegraph/Modifiers/ClockTimeModifierNode.h"
#include "Scenegraph/Modifiers/CombinerModifierNode.h"
#include "Scenegraph/Modifiers/ExtractorModifierNode.h"
#include "Scenegraph/Modifiers/GradientRemapModifierNode.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "Scenegraph/Modifiers/LimiterModifierNode.h"
#include "Scenegraph/Modifiers/QuantiseModifierNode.h"
#include "Scenegraph/Modifiers/RangeRemapModifierNode.h"
#include "Scenegraph/Modifiers/TableModifierNode.h"

namespace Halvenmark::FXBase {

// A forward declaration is enough here because the header only names the type inside a Ref; code
// that creates or releases a row needs the full definition.
class PropertyNumber;

// Base of the document nodes whose engine half is a value modifier: the
// operation, the read-out "Current Value" of the engine's last output, and
// the answers to the editor's questions about option properties.
class ValueModifierDocumentNode : public BuiltInNode
{
public:
    void Update(const UpdateContext& context) override;
    bool QueryProperty(PropertyQuery& query) override;
    // The default for modifiers; ClockTimeModifierNode overrides it to return true.
    bool CanBeParented() const override { return false; }

    // Returns a reference, so a derived class must own an engine object for its whole life. It
    // must not be called from this class's constructor or destructor, where the derived part does
    // not exist and the call would hit the pure virtual.
    virtual Scenegraph::BaseModifierNode& GetModifier() = 0;

protected:
    // Protected, as the class is abstract and is only ever built as part of a concrete modifier
    // node.
    ValueModifierDocumentNode();

    void DeclareCurrentValue();
    // "Operation" or "Modifier Operation".
    void DeclareOperation(const char* name);
    // The rows of the node type's own properties; the operation's row is
    // the base's.
    void SetPropertyTraits(ControlTraitsTable traits) { m_traits = traits; }

    int32_t m_operation = 0;
    float m_currentValue = 0.0f;
    // Zero is also a value a modifier can output, so m_currentValue alone cannot tell a real
    // reading from the initial state; this flag keeps the two apart.
    bool m_hasCurrentValue = false;

private:
    // SetPropertyTraits assigns this whole table, so a second call replaces the earlier rows
    // instead of adding to them.
    ControlTraitsTable m_traits;
    // Kept per node and apart from m_traits, because the name of the operation's row differs
    // between node types and is passed to DeclareOperation.
    ControlPropertyTraits m_operationTraits;
};

class ClockTimeModifierNode : public ValueModifierDocumentNode
{
public:
    // The id that tells this node type from the others. Each class here has a different one, so a
    // class made by copying another needs a new id.
    static constexpr const char* kClassId = "05FC0A8A-DE7F-4ADB-AA61-817220D07318";

    ClockTimeModifierNode();
    bool Initialise() override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    // The target comes in as an argument because it need not be this node's own m_engine; an
    // override has to settle which engine object it writes to.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool CanBeParented() const override { return true; }
    const char* GetNodeTypeName() const override { return "Clock Time Modifier"; }

private:
    // The Scenegraph qualifier is required: inside this class the bare name means the document
    // class itself, which cannot contain a member of its own type.
    Scenegraph::ClockTimeModifierNode m_engine;
    // Options are stored as int32_t rather than as enums, the type that integer properties are
    // bound to by address.
    int32_t m_timeMode = 0;
    int32_t m_valueMode = 0;
    float m_scale = 1.0f;
    std::string m_userTime;
    std::string m_userEndTime;
    std::string m_userDate;
};

// Keeps two counts that may differ: the rows that exist and the rows on show. After
// SetNumTableEntries(5) and then SetNumTableEntries(2), GetNumTableEntries gives 2 while
// GetNumRows still gives 5, so hidden rows keep their values and can be shown again.
class TableModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "C0EB7FE5-50A1-448C-BCD0-CADF7AF3115C";
    static constexpr int32_t kMaxRows = 255;

    TableModifierNode();
    // Declared here and defined out of line because destroying m_rows releases
    // Ref<PropertyNumber>, which needs the full PropertyNumber type that this header does not
    // have.
    ~TableModifierNode() override;
    bool Initialise() override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(Property* property) override;
    // Overridden because rows appear at run time, whereas the base is given its table of property
    // traits as a whole.
    bool QueryProperty(PropertyQuery& query) override;
    // Gives the node a say in the lookup by name during loading, when a stored row may be one that
    // the new node has not created yet.
    Property* FindLoadProperty(PropertyGroup* group, const std::string& name) override;
    const char* GetNodeTypeName() const override { return "Table Modifier"; }

    // Rows the node has created (shown or not).
    int32_t GetNumRows() const { return static_cast<int32_t>(m_rows.size()); }
    int32_t GetNumTableEntries() const { return m_numTableEntries; }
    // Shows the first count rows (0 to 255), creating the missing ones.
    void SetNumTableEntries(int32_t count);

private:
    // One table line: a single property together with the four floats behind it.
    struct Row
    {
        Core::Ref<PropertyNumber> property;
        float values[4] = {0.0f, 10.0f, 0.0f, 10.0f};
    };
    // Creation and display are separate steps. Rows must exist before ShowRows can show them, so a
    // growing count needs this call first.
    void CreateRowsUpTo(int32_t count);
    void ShowRows(int32_t count);
    // Static, so it works on the text alone; index is meaningful only when the result is true.
    static bool ParseRowName(const std::string& name, int32_t& index);

    Scenegraph::TableModifierNode m_engine;
    int32_t m_numTableEntries = 0;
    // Rows are held through unique_ptr so that their addresses survive growth of the vector.
    // Storing Row by value would move the floats on reallocation and leave a pointer to them
    // dangling.
    std::vector<std::unique_ptr<Row>> m_rows;
};

class CombinerModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "49610E20-A847-4BD1-A43C-32B0A78135C4";

    CombinerModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Combiner"; }

private:
    Scenegraph::CombinerModifierNode m_engine;
    float m_value1 = 0.0f;
    float m_value2 = 0.0f;
    int32_t m_combinerOperation = 0;
};

// Unlike the other modifiers here, this one overrides Update as well as HandleEvent, so a change
// to the base's Update must be checked against it too.
class ExtractorModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "8CF8DCDC-7EE0-48E9-A26D-E1E8001F3716";
    static constexpr const char* kNone = "<None>";

    ExtractorModifierNode();
    bool Initialise() override;
    void Update(const UpdateContext& context) override;
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(PropertyQuery& query) override;
    std::string& GetInfoText(std::string& out) override;
    const char* GetNodeTypeName() const override { return "Extractor"; }

private:
    Scenegraph::ExtractorModifierNode m_engine;
    // The source is remembered as text, so this member neither keeps the envelope alive nor
    // dangles when it goes away.
    std::string m_sourceEnvelope;
    float m_scale = 1.0f;
    float m_offset = 0.0f;
};

class RangeRemapModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "B4F7635F-1F16-45F7-A7ED-F58BC675EAE9";

    RangeRemapModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Range Remap"; }

private:
    Scenegraph::RangeRemapModifierNode m_engine;
    float m_value = 0.0f;
    // Both ranges start as 0 to 1. With equal bounds a linear remap changes nothing, so 0.25 stays
    // 0.25 until a bound is edited.
    float m_inLower = 0.0f;
    float m_inUpper = 1.0f;
    float m_outLower = 0.0f;
    float m_outUpper = 1.0f;
};

class ContinuousModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "FE71EDD2-C326-428E-8DA7-04DEEF5F4247";

    ContinuousModifierNode();
    // Apart from ExtractorModifierNode, this is the one modifier in the header that takes part in
    // event handling.
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Continuous Modifier"; }

private:
    Scenegraph::ContinuousModifierNode m_engine;
    float m_speed = 1.0f;
    float m_scale = 1.0f;
    int32_t m_timeMode = 0;
};

class QuantiseModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "DFA790A4-DDF7-4C69-8937-D1BAF903ACD0";

    QuantiseModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Quantise"; }

private:
    Scenegraph::QuantiseModifierNode m_engine;
    float m_value = 0.0f;
    float m_quantiseScale = 1.0f;
};

class ConditionModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "CAC36938-DAC4-4E72-896E-01A18DD4FBAF";

    ConditionModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Conditional"; }

private:
    Scenegraph::ConditionModifierNode m_engine;
    float m_value = 0.0f;
    float m_threshold = 0.5f;
    int32_t m_triggerMode = 0;
    int32_t m_triggerCondition = 0;
};

class GradientRemapModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "CD9620D4-BEE8-4AA5-BBA1-BE510FAE6E3B";

    GradientRemapModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Gradient Remap"; }

private:
    // Of the settings, only the input value is mirrored in a member; the gradient has no copy on
    // the document side.
    Scenegraph::GradientRemapModifierNode m_engine;
    float m_value = 0.0f;
};

class LimiterModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "C164767B-3AAF-47D9-9C3C-C173938BEA9B";

    LimiterModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Limiter"; }

private:
    Scenegraph::LimiterModifierNode m_engine;
    float m_value = 0.0f;
    float m_lowerLimit = 0.0f;
    float m_upperLimit = 1.0f;
};

class InputSelectorModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "3A83349B-32B2-414C-85DE-CAE55EBFEE70";

    InputSelectorModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Input Selector Modifier"; }

private:
    Scenegraph::InputSelectorModifierNode m_engine;
    // A float although it selects an index, so it can be bound like the other float properties;
    // the code that uses it has to turn it into a whole number.
    float m_selectedIndex = 0.0f;
};

// A note on the node graph: a text and a rectangle sized to it, no engine
// node and no time bar.
class CommentNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "287A8585-0B02-4F54-A763-4D64108AE53E";
    static constexpr int32_t kCommentNodeShape = 16;

    CommentNode();
    // Callers that walk the nodes must test for null: the modifiers above always return an engine
    // node, this class never does.
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }
    void OnPropertyChanged(Property* property) override;
    std::string& GetInfoText(std::string& out) override;
    bool CanBeParented() const override { return false; }
    bool UsesTimeBar() const override { return false; }
    const char* GetNodeTypeName() const override { return ""; }

    const std::string& GetComment() const { return m_comment; }
    // Width and height of the rectangle a text needs.
    static void MeasureComment(const std::string& text, int32_t& width, int32_t& height);

private:
    // Applies to this node what MeasureComment works out. The measuring is static and takes the
    // text as an argument, so it can also be used without a node.
    void FitRectToText();

    std::string m_comment;
};

} // namespace Halvenmark::FXBase
