#include "FXBase/Resource/FXBaseClasses.h"

#include <array>
#include <span>

#include "Base/LogMessage.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/LayerInstanceNode.h"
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
    Effect* (*create)();
};

// The built-in node types that exist, in their published order. Listing
// stops at the first missing row, so the table has no gaps: the logic and
// control nodes join ahead of these rows when they are built.
const std::array<EffectRow, 3> kEffectRows{{
    {LayerInstanceNode::kClassId, "Layer Instance", "Layer Instance Node", "Test", 0xDCDCDC,
     [] { return static_cast<Effect*>(new LayerInstanceNode()); }},
    {GroupNode::kClassId, "Group", "Group of Nodes", "Test", 0xBBBBBB,
     [] { return static_cast<Effect*>(new GroupNode()); }},
    {DummyEffect::kClassId, "Unloaded Effect", "Unloaded Effect", "Test", DummyEffect::kColour,
     [] { return static_cast<Effect*>(new DummyEffect()); }},
}};

// A new node of the row's type that carries the row as its descriptor.
Node* CreateEffect(const EffectRow& row)
{
    Effect* effect = row.create();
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
