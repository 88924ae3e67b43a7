#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::HalvenmarkResource {

// The options every object and scene import reads, set by the document
// resource that starts the import from its properties. Copies take all of it.
class ObjectImportProperties
{
public:
    ObjectImportProperties() = default;
    ObjectImportProperties(const ObjectImportProperties&) = default;
    ObjectImportProperties& operator=(const ObjectImportProperties&) = default;
    virtual ~ObjectImportProperties();

    // Keep the per-source-point data on each layer.
    int32_t m_retainVertexData = 1;
    int32_t m_compressTextures = 0;
    int32_t m_fixUpRotationKeys = 0;
    int32_t m_unweldVertices = 0;
    int32_t m_convertEdgesToQuads = 0;
    int32_t m_tangentUvChannel = 0;
    int32_t m_flipUVs = 0;
    // Negates z of imported positions and morph deltas (not for LightWave).
    int32_t m_flipZAxis = 0;
    int32_t m_triangulate = 1;
    // Factor on imported positions and morph deltas (not for LightWave).
    float m_sceneScale = 1.0f;
    // The source file's format, named by the concrete importer before its
    // option dialog ("OBJ", "Lightwave", ...).
    std::string m_sourceFormat;
    // Full paths of files the user has already located for this resource;
    // texture resolution consults them before searching.
    std::vector<std::string> m_resolvedFiles;
};

} // namespace Halvenmark::HalvenmarkResource
