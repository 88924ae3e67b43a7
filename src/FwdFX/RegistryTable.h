#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "FXBase/Document/Factory.h"

// What the generated registries (node types, resource types) share: a row
// of the table with the function that makes its type, the dense-index
// check and the lookups by index.
namespace Halvenmark::FwdFX::RegistryTables {

// One entry of a registry: the published row and the function that makes an
// object of its type, or null for a type the build leaves out.
template <typename Published, typename Made>
struct Entry
{
    Published row;
    Made* (*create)();
};

// A new object of the class when the build has it, else null.
template <typename Made, typename Concrete, bool kBuilt>
Made* CreateIfBuilt()
{
    if constexpr (kBuilt)
        return new Concrete();
    else
        return nullptr;
}

// The row indices must match the positions and reach the declared count:
// a table is dense.
template <size_t N>
constexpr bool IndicesAreDense(const int32_t (&indices)[N], int32_t count)
{
    if (static_cast<int32_t>(N) != count)
        return false;
    for (size_t i = 0; i < N; ++i)
    {
        if (indices[i] != static_cast<int32_t>(i))
            return false;
    }
    return true;
}

// The row at an index, or null outside the table.
template <typename Published, typename Made, size_t N>
const Published* RowAt(const std::array<Entry<Published, Made>, N>& entries, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < N ? &entries[static_cast<size_t>(index)].row : nullptr;
}

// The static texts of a row (identifier, name, description, category) for
// the factory's text fields; false for any other field.
template <typename Published>
bool AnswerTextField(int32_t field, const Published& row, intptr_t& value)
{
    if (field < FXBase::Factory::kFieldClassId || field > FXBase::Factory::kFieldGroupName)
        return false;
    value = FXBase::Factory::TextField(field, row.classId, row.name, row.description, row.category);
    return true;
}

} // namespace Halvenmark::FwdFX::RegistryTables
