/*
 * Describes the document layer's node types and resource importers in two constant tables and
 * answers a factory's questions about them by field and row index. A query first turns the index
 * into a table row, then returns one of the row's texts, its colour or a newly made object, cast
 * to one integer type. Objects get their class information from the same row that the listing
 * reads, so the two cannot disagree. Registration hands the query functions to the factory and
 * gives the scene two hooks for finding sounds. The tables never change, so queries may come in
 * any order and as often as wanted.
 */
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
#include "FXBase/Nodes/InputDocumentNodes.h"
#include "FXBase/Nodes/SplineFollowerDocumentNode.h"
#include "FXBase/Nodes/StateMachineDocumentNodes.h"
#include "FXBase/Nodes/TimeControlDocumentNodes.h"
#include "FXBase/Nodes/TriggerDocumentNode.h"
#include "FXBase/Nodes/ComputedModifierDocumentNodes.h"
#include "FXBase/Nodes/SoundNodes.h"
#include "Core/System/BaseSoundDevice.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Nodes/TextSourceDocumentNodes.h"
#include "FXBase/Resource/CSVResource.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Sound/SoundResource.h"

namespace Halvenmark::FXBase {

namespace {

// One line of the node table. The names, descriptions and groups are string literals, so their
// pointers stay valid for the whole run and a query can pass them on without anyone having to free
// them.
struct EffectRow
{
    const char* classId;
    const char* name;
    const char* description;
    const char* groupName;
    // Goes to the caller as a plain number, so a row with colour 0 would give the same answer as
    // an index past the end.
    uint32_t colour;
    // Null: the node type is not built yet, and the row makes the placeholder.
    Effect* (*create)();
};

// Gives each node type a plain function with one common signature, so its address fits the create
// column. The return converts to Effect*, so a type that does not derive from Effect fails to
// compile here instead of at run time.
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
    {PlaySound::kClassId, "Play Sound", "This effect plays a sound", "Sound", 0x808080, &Make<PlaySound>},
    {CaptureSound::kClassId, "Capture Sound", "This effect captures sound from wave in", "Sound", 0x808080,
     &Make<CaptureSound>},
    {TwitterSearchNode::kClassId, "Twitter Search Node", "Twitter Search Node", "Test", 0x508AFF, &Make<TwitterSearchNode>},
    {RSSFeedNode::kClassId, "RSS Feed Node", "RSS Feed Node", "Interactive", 0x508AFF, &Make<RSSFeedNode>},
    {RSSTextSelectorNode::kClassId, "RSS Text Selector", "RSS Text Selector", "Interactive", 0x508AFF,
     &Make<RSSTextSelectorNode>},
    {TimecodeStringNode::kClassId, "Timecode As Text", "Timecode As Text", "Nodes", 0x508AFF, &Make<TimecodeStringNode>},
    {ValueStringNode::kClassId, "Value As Text", "Value Text", "Nodes", 0x508AFF, &Make<ValueStringNode>},
    {TimeCounterStringNode::kClassId, "Time Counter As Text", "Time Counter As Text", "Nodes", 0x508AFF,
     &Make<TimeCounterStringNode>},
    {CSVStringNode::kClassId, "CSV/Table Entry As Text", "CSV As Text", "WIP", 0x508AFF, &Make<CSVStringNode>},
    {MousePickerNode::kClassId, "Mouse Picker", "Mouse Picker", "Interactive", 0xFFFFAA, &Make<MousePickerNode>},
    {AccelerometerNode::kClassId, "Accelerometer Node", "Accelerometer Node", "Test", 0xFFFFAA,
     &Make<AccelerometerNode>},
    {InputSensorModifierNode::kClassId, "Input Sensor Modifier", "Input Sensor Modifier Node", "Test", 0xFFFFAA,
     &Make<InputSensorModifierNode>},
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
    {DelayModifierNode::kClassId, "Delay Value", "Delay Modifier Node", "Modifiers", 0x00BBFF,
     &Make<DelayModifierNode>},
    {AccumulatorModifierNode::kClassId, "Accumulator", "Accumulator", "Modifiers", 0x00BBFF,
     &Make<AccumulatorModifierNode>},
    {ExpressionModifierNode::kClassId, "Expression", "Expression", "Modifiers", 0x00BBFF,
     &Make<ExpressionModifierNode>},
    {CSVModifierNode::kClassId, "CSV/Table Read Modifier", "Read CSV File", "WIP", 0x00BBFF,
     &Make<CSVModifierNode>},
    {CommentNode::kClassId, "Comment", "Comment", "Nodes", 0x707070, &Make<CommentNode>},
    {SplineFollowerNode::kClassId, "Spline Follower", "Spline Follower Node", "Nodes", 0x808080,
     &Make<SplineFollowerNode>},
    {TriggerNode::kClassId, "Trigger", "Trigger", "Nodes", 0x808080, &Make<TriggerNode>},
    {LoopTimeNode::kClassId, "Loop Time", "Loop Time", "Logic", 0x808080, &Make<LoopTimeNode>},
    {JumpToTimeNode::kClassId, "Jump To Time", "Jump To Time", "Logic", 0x808080, &Make<JumpToTimeNode>},
    {ExecuteChildrenNode::kClassId, "Execute Child Nodes", "Execute Child Nodes", "Logic", 0x808080,
     &Make<ExecuteChildrenNode>},
    {SelectChildNode::kClassId, "Select Child Node", "Select Child Node", "Logic", 0x808080,
     &Make<SelectChildNode>},
    {StateMachineNode::kClassId, "State Machine", "State Machine Node", "Logic", 0x808080,
     &Make<StateMachineNode>},
    {StateMachineStateNode::kClassId, "State Machine State", "State Machine State Node", "Logic", 0x808080,
     &Make<StateMachineStateNode>},
    {StateMachineEventNode::kClassId, "State Machine Event", "State Machine Event Node", "Logic", 0x808080,
     &Make<StateMachineEventNode>},
    {LayerInstanceNode::kClassId, "Layer Instance", "Layer Instance Node", "Test", 0xDCDCDC, &Make<LayerInstanceNode>},
    {GroupNode::kClassId, "Group", "Group of Nodes", "Test", 0xBBBBBB, &Make<GroupNode>},
    {DummyEffect::kClassId, "Unloaded Effect", "Unloaded Effect", "Test", DummyEffect::kColour, &Make<DummyEffect>},
}};

// A new node of the row's type that carries the row as its descriptor.
Node* CreateEffect(const EffectRow& row)
{
    // Both branches below only choose the object; the descriptor is filled in afterwards for
    // either kind, so a caller need not know which one it got.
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
    // The fields are set by name because the row and the descriptor need not list them in the same
    // order. A field added to the row has to be copied here too, or new nodes will not carry it.
    EffectClassInfo info;
    info.classId = row.classId;
    info.name = row.name;
    info.groupName = row.groupName;
    info.description = row.description;
    info.colour = row.colour;
    effect->SetClassInfo(info);
    // Converts to the Node base here, while the compiler still knows the real type. The query that
    // passes this pointer on as an integer relies on that.
    return effect;
}

// One line of the importer table. Unlike a node row it has no colour, which is why field 4 is free
// to mean the new object in the importer query.
struct ImporterRow
{
    const char* classId;
    const char* name;
    const char* description;
    const char* groupName;
    // Filled with lambdas that capture nothing and so convert to plain function pointers. The cast
    // inside each one makes its return type the base pointer; without it the lambda would return
    // the derived type and not fit this column.
    ResourceImporter* (*create)();
};

// The position in this array is the index a caller asks for: 0 gives the sound importer, 3 the CSV
// importer, and 4 already answers 0. Inserting a row in the middle shifts the index of those after
// it.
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

// Shared bounds check of both queries. Callers name the row type explicitly because it cannot be
// deduced from a std::array argument through the conversion to a span.
template <typename Row>
const Row* RowAt(std::span<const Row> rows, int32_t index)
{
    // The sign is tested before the cast, since -1 would otherwise turn into a huge unsigned
    // value. With 40 node rows, index 39 gives the last row and 40 gives null. The pointer refers
    // to the static table and needs no release.
    return index >= 0 && static_cast<size_t>(index) < rows.size() ? &rows[index] : nullptr;
}

} // namespace

// Finds the row first, so a bad index answers 0 whatever the field. Asking for a text or the
// colour has no side effect, but asking for the node allocates a new one each time.
intptr_t GetFXBaseEffectClassInfo(int32_t field, int32_t index)
{
    const EffectRow* row = RowAt<EffectRow>(kEffectRows, index);
    if (!row)
        return 0;
    // Treats the four text fields as one unbroken range, from class id to group name. A field
    // number placed between them would be sent to TextField as well.
    if (field >= Factory::kFieldClassId && field <= Factory::kFieldGroupName)
        return Factory::TextField(field, row->classId, row->name, row->description, row->groupName);
    switch (field)
    {
    case Factory::kFieldColourOrObject:
        return static_cast<intptr_t>(row->colour);
    case Factory::kFieldNode:
        // The integer holds the address of a Node, not of an Effect or the concrete type, so the
        // receiver has to cast it back to Node* exactly. It also takes over the reference, and
        // dropping the value leaks the node.
        return reinterpret_cast<intptr_t>(CreateEffect(*row));
    default:
        return 0;
    }
}

// Works like the node query up to the texts, but builds its object under field 4, and a field 5
// request ends in the default answer of 0.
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
        // Made only once the field is known to ask for it, so listing names and groups creates no
        // importers.
        ResourceImporter* importer = row->create();
        ClassInfo info;
        info.classId = row->classId;
        info.name = row->name;
        info.description = row->description;
        info.groupName = row->groupName;
        // The class information is attached before the pointer leaves, so no caller sees an
        // importer without its identity. The integer is the address of the ResourceImporter base
        // and must be cast back to that type.
        importer->SetClassInfo(info);
        return reinterpret_cast<intptr_t>(importer);
    }
    default:
        return 0;
    }
}

// Answering 0 at index 0 ends a listing at once, so the factory can be given this query like the
// other two, with no special case for an empty set.
intptr_t GetFXBasePropertyModifierClassInfo(int32_t /*field*/, int32_t /*index*/)
{
    return 0;
}

const char* GetFXBaseFactoryName()
{
    return "FX-Base Plugin Factory";
}

// Checks the factory before touching anything, so a refused call leaves the scene's hooks as they
// were. The hooks are set through a static function, so they belong to the scene class and not to
// this factory.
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
    // The scene lists the frame's sounds through the sound nodes.
    Scene::SetSoundHooks(Scene::SoundHooks{
        [](Node* node) -> Sound* {
            // The cast gives null for a null node and for other node types, so the scene can pass
            // in whatever node it meets. The second hook reads the global sound device at the
            // moment of the call, so the device may be created after registration.
            auto* playSound = dynamic_cast<PlaySound*>(node);
            return playSound ? playSound->GetSound() : nullptr;
        },
        []() -> Sound* { return Core::g_soundDevice ? Core::g_soundDevice->m_captureSource : nullptr; }});
    return true;
}

} // namespace Halvenmark::FXBase
