#pragma once

#include <cstdint>

namespace Halvenmark::FXBase {
class ResourceImporter;
}

namespace Halvenmark::FwdFX {

constexpr int32_t kNumResourceTypes = 30;

// One published resource importer type.
struct ResourceTypeRow
{
    const char* classId;
    const char* name;
    const char* description;
    const char* category;
    const char* importerClass;
    // False: the row creates the placeholder importer.
    bool built;
};

// The row at an index, or null outside 0 to kNumResourceTypes - 1.
const ResourceTypeRow* GetResourceTypeRow(int32_t index);

// A new importer of the row's type (one reference for the caller) carrying
// the row as its class information; null outside the table.
FXBase::ResourceImporter* CreateResourceType(int32_t index);

// The resource-type query: field 0 identifier, 1 name, 2 description,
// 3 category (static texts), 4 a new importer; 0 for anything else.
intptr_t GetResourceImporterClassInfo(int32_t field, int32_t index);

} // namespace Halvenmark::FwdFX
