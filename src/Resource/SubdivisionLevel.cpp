/*
 * Deletes each geometry the level owns; delete needs MeshGeometry's full definition, hence its
 * header.
 */
#include "Resource/SubdivisionLevel.h"

#include "Resource/MeshGeometry.h"

namespace Halvenmark::HalvenmarkResource {

SubdivisionLevel::~SubdivisionLevel()
{
    for (MeshGeometry* geometry : m_geometries)
        delete geometry;
    m_geometries.Free();
}

} // namespace Halvenmark::HalvenmarkResource
