#pragma once

#include "FXBase/Resource/Resource.h"

namespace Halvenmark::Fwd {
class CubeLUTFile;
}

namespace Halvenmark::FwdFX {

// What a cube lookup-table resource offers the nodes that take one: its
// loaded table. The resource class of kClassId implements it; the nodes
// know the resource only through this.
class CubeLUTSource
{
public:
    static constexpr const char* kClassId = "14EA451C-E2F3-4D53-A794-8E96C4B54E98";

    virtual ~CubeLUTSource() = default;
    // The loaded table, owned by the resource; null while none is loaded or
    // when the file failed to load.
    virtual Fwd::CubeLUTFile* GetCubeLUTFile() const = 0;
};

// The table of a resource held by a property: null for an empty property,
// for a resource of another class and for one without a loaded table.
inline Fwd::CubeLUTFile* CubeLUTOf(FXBase::Resource* resource)
{
    if (!FXBase::IsResourceOfClass(resource, CubeLUTSource::kClassId))
        return nullptr;
    const auto* source = dynamic_cast<const CubeLUTSource*>(resource);
    return source ? source->GetCubeLUTFile() : nullptr;
}

} // namespace Halvenmark::FwdFX
