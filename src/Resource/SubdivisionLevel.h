#pragma once

#include "Core/System/Array.h"

namespace Halvenmark::HalvenmarkResource {

class MeshGeometry;

// One level of a mesh's surface: the geometries that draw it, owned.
class SubdivisionLevel
{
public:
    SubdivisionLevel() = default;
    virtual ~SubdivisionLevel();
    SubdivisionLevel(const SubdivisionLevel&) = delete;
    SubdivisionLevel& operator=(const SubdivisionLevel&) = delete;

    int32_t GetNumGeometries() const { return m_geometries.GetCount(); }
    MeshGeometry* GetGeometry(int32_t index) const { return m_geometries[index]; }

    Core::Array<MeshGeometry*> m_geometries;
};

} // namespace Halvenmark::HalvenmarkResource
