#include "FwdFX/ResourceTypeRegistry.h"

#include <array>

#include "FXBase/Document/Factory.h"
#include "FXBase/Resource/DummyResource.h"
#include "FwdFX/BuiltResourceTypes.h"

namespace Halvenmark::FwdFX {

#define FWDFX_RESOURCE_TYPE(index, classId, name, description, category, importer) class importer;
#include "FwdFX/ResourceTypes.def"
#undef FWDFX_RESOURCE_TYPE

namespace {

using Creator = FXBase::ResourceImporter* (*)();

template <typename Importer>
FXBase::ResourceImporter* CreateImporter()
{
    if constexpr (kIsBuiltImporter<Importer>)
        return new Importer();
    else
        return nullptr;
}

struct Row
{
    ResourceTypeRow row;
    Creator create;
};

constexpr std::array<Row, kNumResourceTypes> kRows{{
#define FWDFX_RESOURCE_TYPE(index, classId, name, description, category, importer) \
    {{classId, name, description, category, #importer, kIsBuiltImporter<importer>}, &CreateImporter<importer>},
#include "FwdFX/ResourceTypes.def"
#undef FWDFX_RESOURCE_TYPE
}};

constexpr bool IndicesAreDense()
{
    int32_t expected = 0;
#define FWDFX_RESOURCE_TYPE(index, classId, name, description, category, importer) \
    if (index != expected++)                                                      \
        return false;
#include "FwdFX/ResourceTypes.def"
#undef FWDFX_RESOURCE_TYPE
    return expected == kNumResourceTypes;
}
static_assert(IndicesAreDense(), "resource-type rows must run from 0 without gaps");

} // namespace

const ResourceTypeRow* GetResourceTypeRow(int32_t index)
{
    return index >= 0 && index < kNumResourceTypes ? &kRows[index].row : nullptr;
}

FXBase::ResourceImporter* CreateResourceType(int32_t index)
{
    const ResourceTypeRow* row = GetResourceTypeRow(index);
    if (!row)
        return nullptr;
    FXBase::ResourceImporter* importer = kRows[index].create();
    if (!importer)
        importer = new FXBase::DummyResourceImporter();
    FXBase::ClassInfo info;
    info.classId = row->classId;
    info.name = row->name;
    info.description = row->description;
    info.groupName = row->category;
    importer->SetClassInfo(info);
    return importer;
}

intptr_t GetResourceImporterClassInfo(int32_t field, int32_t index)
{
    const ResourceTypeRow* row = GetResourceTypeRow(index);
    if (!row)
        return 0;
    if (field >= FXBase::Factory::kFieldClassId && field <= FXBase::Factory::kFieldGroupName)
        return FXBase::Factory::TextField(field, row->classId, row->name, row->description, row->category);
    switch (field)
    {
    case FXBase::Factory::kFieldColourOrObject:
        return reinterpret_cast<intptr_t>(CreateResourceType(index));
    default:
        return 0;
    }
}

} // namespace Halvenmark::FwdFX
