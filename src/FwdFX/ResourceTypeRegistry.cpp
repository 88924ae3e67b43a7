/*
 * Builds the table of resource importer types from one list, ResourceTypes.def, and answers
 * queries against it by index. The list is included three times with a different macro each time:
 * to declare the importer classes, to fill the rows and to collect the indices for a compile-time
 * check. Lookups go through GetResourceTypeRow, which does the range check for the other two
 * functions.
 */
#include "FwdFX/ResourceTypeRegistry.h"

#include <array>

#include "FXBase/Document/Factory.h"
#include "FXBase/Resource/DummyResource.h"
#include "FwdFX/BuiltResourceTypes.h"
#include "FwdFX/RegistryTable.h"

namespace Halvenmark::FwdFX {

#define FWDFX_RESOURCE_TYPE(index, classId, name, description, category, importer) class importer;
#include "FwdFX/ResourceTypes.def"
#undef FWDFX_RESOURCE_TYPE

namespace {

using ResourceTypeEntry = RegistryTables::Entry<ResourceTypeRow, FXBase::ResourceImporter>;

// For a type that is not built, the creating function returns null and never instantiates the new
// expression, so the forward declaration of its class is enough.
constexpr std::array<ResourceTypeEntry, kNumResourceTypes> kResourceTypeEntries{{
#define FWDFX_RESOURCE_TYPE(index, classId, name, description, category, importer)  \
    {{classId, name, description, category, #importer, kIsBuiltImporter<importer>}, \
     &RegistryTables::CreateIfBuilt<FXBase::ResourceImporter, importer, kIsBuiltImporter<importer>>},
#include "FwdFX/ResourceTypes.def"
#undef FWDFX_RESOURCE_TYPE
}};

// This array takes its length from the list, whereas the std::array above would fill missing rows
// with nulls. The check below therefore catches a list that is too short as well as an index out
// of place.
constexpr int32_t kResourceTypeIndices[] = {
#define FWDFX_RESOURCE_TYPE(index, classId, name, description, category, importer) index,
#include "FwdFX/ResourceTypes.def"
#undef FWDFX_RESOURCE_TYPE
};
static_assert(RegistryTables::IndicesAreDense(kResourceTypeIndices, kNumResourceTypes),
              "resource-type rows must run from 0 without gaps");

} // namespace

const ResourceTypeRow* GetResourceTypeRow(int32_t index)
{
    return RegistryTables::RowAt(kResourceTypeEntries, index);
}

FXBase::ResourceImporter* CreateResourceType(int32_t index)
{
    const ResourceTypeRow* row = GetResourceTypeRow(index);
    if (!row)
        return nullptr;
    // The index is in range here, because a row was found for it.
    FXBase::ResourceImporter* importer = kResourceTypeEntries[index].create();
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
    intptr_t value = 0;
    if (!row || RegistryTables::AnswerTextField(field, *row, value))
        return value;
    // Each such query makes a new importer, and the caller receives its pointer as an integer and
    // owns that reference.
    if (field == FXBase::Factory::kFieldColourOrObject)
        return reinterpret_cast<intptr_t>(CreateResourceType(index));
    return 0;
}

} // namespace Halvenmark::FwdFX
