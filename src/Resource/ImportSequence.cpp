#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/ImportNormals.h"
#include "Resource/ImportVertexStreams.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderFertilizer.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

bool RetainsVertexData(const LayerImport& import)
{
    const ObjectImportProperties* properties = import.handler.GetImportProperties();
    return properties && properties->m_retainVertexData;
}

} // namespace

void PostProcessPolygonList(LayerImport& import, ImportPolygonList& polyList, int32_t materialCount,
                            int32_t patchFlag)
{
    const ObjectImportProperties* properties = import.handler.GetImportProperties();
    const int32_t edgeQuads = properties ? properties->m_convertEdgesToQuads : 0;
    SortPolygonsByMaterial(polyList);
    // Tangent frames first: BuildMeshes copies them into the retained data.
    // Their walk over the instance chains also does the first walk of the
    // vertex streams made below (no step between adds or moves an
    // instance); the grouped road makes its streams later, after its last
    // list, so its streams walk the chains themselves.
    const bool streamsHere = import.road != ImportRoad::Grouped;
    bool separateSecondUvSet = false;
    if (import.road == ImportRoad::LightWave)
    {
        AccumulateTangentFrames(import.points, import.pointCount);
        float maxDistance = 0.0f;
        BuildFertilizerValues(maxDistance, import.points, import.pointCount);
    }
    else if (streamsHere)
    {
        separateSecondUvSet = ComputeTangentFramesAndOwners(import.points, import.pointCount);
    }
    else
    {
        ComputeTangentFrames(import.points, import.pointCount);
    }
    BuildMeshes(import.points, polyList, materialCount, import.layer, import.handler, 0, patchFlag, edgeQuads,
                import.triangleCounter);
    switch (import.road)
    {
    case ImportRoad::LightWave:
        RegisterBoneNames(import.pointCount, import.points, import.boneTable);
        ComputeVertexNormals(import.pointCount, import.points, polyList);
        break;
    case ImportRoad::Cinema4D:
        ComputeVertexNormals(import.pointCount, import.points, polyList);
        RegisterBoneNames(import.pointCount, import.points, import.boneTable);
        break;
    default:
        ComputeVertexNormals(import.pointCount, import.points, polyList);
        break;
    }
    polyList.Free();
    // The vertex normals are streamed, so the streams come after them.
    if (import.road == ImportRoad::LightWave)
        GenerateVertexData(import.pointCount, import.layer, import.points, import.handler, import.boneTable);
    else if (streamsHere)
        GenerateVertexDataOfOwnedInstances(import.pointCount, import.layer, import.points, import.handler,
                                           import.boneTable, separateSecondUvSet);
    if (import.road == ImportRoad::LightWave && RetainsVertexData(import))
        BuildRetainedVertexData(import.layer, import.pointCount, import.points, import.handler);
}

void FinishLayerImport(LayerImport& import)
{
    if (import.road == ImportRoad::Grouped)
        GenerateVertexData(import.pointCount, import.layer, import.points, import.handler, import.boneTable);
    if (RetainsVertexData(import))
        BuildRetainedVertexData(import.layer, import.pointCount, import.points, import.handler);
}

} // namespace Halvenmark::HalvenmarkResource
