#include "FXBase/Resource/FXBaseClasses.h"

#include <array>
#include <span>

#include "Base/LogMessage.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/LayerInstanceNode.h"
#include "FXBase/Nodes/ModifierDocumentNodes.h"
#include "FXBase/Nodes/TextSourceDocumentNodes.h"
#include "FXBase/Resource/CSVResource.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Sound/SoundResource.h"

namespace Halvenmark::FXBase {

namespace {

struct EffectRow
{
    const char* classId;
    const char* name;
    const char* description;
    const char* groupName;
    uint32_t colour;
    // Null: the node type is not built yet, and the row makes the placeholder.
    Effect* (*create)();
};

template <typename T>
Effect* Make()
{
    return new T();
}

// The built-in node types in their published order. Listing stops at the
// first missing row, so the table has no gaps. A row whose node type is not
// built yet makes the placeholder under the row's identity: its properties
// are kept as read and written back under the row's class id.
const std::array<EffectRow, 40> kEffectRows{{
    {"8B4DFFEE-2744-4b60-B682-2B03CD3CCE4E", "Play Sound", "This effect plays a sound", "Sound", 0x808080, nullptr},
    {"E20618B8-9978-4a0b-8FA7-5CB4194EE463", "Capture Sound", "This effect captures sound from wave in", "Sound",
     0x808080, nullptr},
    {TwitterSearchNode::kClassId, "Twitter Search Node", "Twitter Search Node", "Test", 0x508AFF, &Make<TwitterSearchNode>},
    {RSSFeedNode::kClassId, "RSS Feed Node", "RSS Feed Node", "Interactive", 0x508AFF, &Make<RSSFeedNode>},
    {RSSTextSelectorNode::kClassId, "RSS Text Selector", "RSS Text Selector", "Interactive", 0x508AFF,
     &Make<RSSTextSelectorNode>},
    {TimecodeStringNode::kClassId, "Timecode As Text", "Timecode As Text", "Nodes", 0x508AFF, &Make<TimecodeStringNode>},
    {ValueStringNode::kClassId, "Value As Text", "Value Text", "Nodes", 0x508AFF, &Make<ValueStringNode>},
    {TimeCounterStringNode::kClassId, "Time Counter As Text", "Time Counter As Text", "Nodes", 0x508AFF,
     &Make<TimeCounterStringNode>},
    {CSVStringNode::kClassId, "CSV/Table Entry As Text", "CSV As Text", "WIP", 0x508AFF, &Make<CSVStringNode>},
    {"9DF47293-4F6B-4D78-9A8D-33F0787DEA4F", "Mouse Picker", "Mouse Picker", "Interactive", 0xFFFFAA, nullptr},
    {"CB54AE3F-5C5D-4936-A2E7-B43598B70269", "Accelerometer Node", "Accelerometer Node", "Test", 0xFFFFAA, nullptr},
    {"28285A63-43B5-49FB-A69E-09F015FBBBB4", "Input Sensor Modifier", "Input Sensor Modifier Node", "Test", 0xFFFFAA,
     nullptr},
    {ClockTimeModifierNode::kClassId, "Clock Time Modifier", "Clock Time Modifier Node", "Interactive", 0xFFFFAA,
     &Make<ClockTimeModifierNode>},
    {TableModifierNode::kClassId, "Table Modifier", "Table Modifier Node", "Test", 0x00BBFF,
     &Make<TableModifierNode>},
    {CombinerModifierNode::kClassId, "Combiner", "Combiner Modifier Node", "Modifiers", 0x00BBFF,
     &Make<CombinerModifierNode>},
    {ExtractorModifierNode::kClassId, "Extractor", "Extractor Modifier Node", "Modifiers", 0x00BBFF,
     &Make<ExtractorModifierNode>},
    {RangeRemapModifierNode::kClassId, "Range Remap", "Range Remap Modifier Node", "Modifiers", 0x00BBFF,
     &Make<RangeRemapModifierNode>},
    {ContinuousModifierNode::kClassId, "Continuous Modifier", "Continuous Modifier Node", "Modifiers", 0x00BBFF,
     &Make<ContinuousModifierNode>},
    {QuantiseModifierNode::kClassId, "Quantise Modifier", "Quantise Modifier Node", "Modifiers", 0x00BBFF,
     &Make<QuantiseModifierNode>},
    {ConditionModifierNode::kClassId, "Condition Modifier", "Condition Modifier Node", "Modifiers", 0x00BBFF,
     &Make<ConditionModifierNode>},
    {GradientRemapModifierNode::kClassId, "Gradient Remap Modifier", "Gradient Remap Modifier Node", "Modifiers",
     0x00BBFF, &Make<GradientRemapModifierNode>},
    {LimiterModifierNode::kClassId, "Limiter Modifier", "Limiter Modifier Node", "Modifiers", 0x00BBFF,
     &Make<LimiterModifierNode>},
    {InputSelectorModifierNode::kClassId, "Input Selector Modifier", "Input Selector Modifier Node", "Modifiers",
     0x00BBFF, &Make<InputSelectorModifierNode>},
    {"7068A18F-9E7B-42A9-A867-C60F5C8274FC", "Delay Value", "Delay Modifier Node", "Modifiers", 0x00BBFF, nullptr},
    {"1B779B12-8EC3-4006-8A18-E0AC370A46B7", "Accumulator", "Accumulator", "Modifiers", 0x00BBFF, nullptr},
    {"1A111834-FB95-4BED-B5E9-A887F5B36C3F", "Expression", "Expression", "Modifiers", 0x00BBFF, nullptr},
    {"C9573DE4-8F57-4F0D-93F2-BEBB24272690", "CSV/Table Read Modifier", "Read CSV File", "WIP", 0x00BBFF, nullptr},
    {CommentNode::kClassId, "Comment", "Comment", "Nodes", 0x707070, &Make<CommentNode>},
    {"682BB39F-4400-471D-BE5B-99CEE5FE19E6", "Spline Follower", "Spline Follower Node", "Nodes", 0x808080, nullptr},
    {"FBF6BA5F-AD89-4B7D-B3D4-77E40D9B212A", "Trigger", "Trigger", "Nodes", 0x808080, nullptr},
    {"A231EC6B-B611-49F7-B7B1-50C1BE5B4136", "Loop Time", "Loop Time", "Logic", 0x808080, nullptr},
    {"72AF187A-6029-4AB7-896E-85613D1ED220", "Jump To Time", "Jump To Time", "Logic", 0x808080, nullptr},
    {"D85A4447-70E1-4D94-8CBE-67DC9E610CB0", "Execute Child Nodes", "Execute Child Nodes", "Logic", 0x808080, nullptr},
    {"117DF7BC-8C3A-47FA-87C5-06A0FFBF9433", "Select Child Node", "Select Child Node", "Logic", 0x808080, nullptr},
    {"D903ECF4-FA66-4C47-8A46-02D194872A6A", "State Machine", "State Machine Node", "Logic", 0x808080, nullptr},
    {"EA0E8877-3F6B-425C-B9AF-CC326BDF1442", "State Machine State", "State Machine State Node", "Logic", 0x808080,
     nullptr},
    {"E0EA991B-9098-47A4-8B5D-58637B8AE052", "State Machine Event", "State Machine Event Node", "Logic", 0x808080,
     nullptr},
    {LayerInstanceNode::kClassId, "Layer Instance", "Layer Instance Node", "Test", 0xDCDCDC, &Make<LayerInstanceNode>},
    {GroupNode::kClassId, "Group", "Group of Nodes", "Test", 0xBBBBBB, &Make<GroupNode>},
    {DummyEffect::kClassId, "Unloaded Effect", "Unloaded Effect", "Test", DummyEffect::kColour, &Make<DummyEffect>},
}};

// A new node of the row's type that carries the row as its descriptor.
Node* CreateEffect(const EffectRow& row)
{
    Effect* effect = nullptr;
    if (row.create)
    {
        effect = row.create();
    }
    else
    {
        auto* placeholder = new DummyEffect();
        placeholder->SetOriginalClassId(row.classId);
        placeholder->SetColour(row.colour);
        placeholder->SetName(row.name);
        effect = placeholder;
    }
    EffectClassInfo info;
    info.classId = row.classId;
    info.name = row.name;
    info.groupName = row.groupName;
    info.description = row.description;
    info.colour = row.colour;
    effect->SetClassInfo(info);
    return effect;
}

struct ImporterRow
{
    const char* classId;
    const char* name;
    const char* description;
    const char* groupName;
    ResourceImporter* (*create)();
};

const std::array<ImporterRow, 4> kImporterRows{{
    {LoadSound::kClassId, "Sound", "Loads a sound resource", "Sound",
     [] { return static_cast<ResourceImporter*>(new LoadSound()); }},
    {NodeGeneratedResourceImporter::kClassId, "Node Generated Resource", "Node Generated Resource", "Internal",
     [] { return static_cast<ResourceImporter*>(new NodeGeneratedResourceImporter()); }},
    {DummyResourceImporter::kClassId, "Dummy Resource", "Dummy Resource", "Internal",
     [] { return static_cast<ResourceImporter*>(new DummyResourceImporter()); }},
    {LoadCSV::kClassId, "CSV/Table File", "Loads a CSV file", "Interactive",
     [] { return static_cast<ResourceImporter*>(new LoadCSV()); }},
}};

template <typename Row>
const Row* RowAt(std::span<const Row> rows, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < rows.size() ? &rows[index] : nullptr;
}

} // namespace

intptr_t GetFXBaseEffectClassInfo(int32_t field, int32_t index)
{
    const EffectRow* row = RowAt<EffectRow>(kEffectRows, index);
    if (!row)
        return 0;
    if (field >= Factory::kFieldClassId && field <= Factory::kFieldGroupName)
        return Factory::TextField(field, row->classId, row->name, row->description, row->groupName);
    switch (field)
    {
    case Factory::kFieldColourOrObject:
        return static_cast<intptr_t>(row->colour);
    case Factory::kFieldNode:
        return reinterpret_cast<intptr_t>(CreateEffect(*row));
    default:
        return 0;
    }
}

intptr_t GetFXBaseResourceImporterClassInfo(int32_t field, int32_t index)
{
    const ImporterRow* row = RowAt<ImporterRow>(kImporterRows, index);
    if (!row)
        return 0;
    if (field >= Factory::kFieldClassId && field <= Factory::kFieldGroupName)
        return Factory::TextField(field, row->classId, row->name, row->description, row->groupName);
    switch (field)
    {
    case Factory::kFieldColourOrObject:
    {
        ResourceImporter* importer = row->create();
        ClassInfo info;
        info.classId = row->classId;
        info.name = row->name;
        info.description = row->description;
        info.groupName = row->groupName;
        importer->SetClassInfo(info);
        return reinterpret_cast<intptr_t>(importer);
    }
    default:
        return 0;
    }
}

intptr_t GetFXBasePropertyModifierClassInfo(int32_t /*field*/, int32_t /*index*/)
{
    return 0;
}

const char* GetFXBaseFactoryName()
{
    return "FX-Base Plugin Factory";
}

bool RegisterFXBaseClasses(Factory* factory)
{
    if (!factory)
    {
        HM_REPORT(Core::Assert, "factory != 0") << "invalid factory";
        return false;
    }
    factory->SetEffectQuery(&GetFXBaseEffectClassInfo);
    factory->SetImporterQuery(&GetFXBaseResourceImporterClassInfo);
    factory->SetModifierQuery(&GetFXBasePropertyModifierClassInfo);
    return true;
}

} // namespace Halvenmark::FXBase
