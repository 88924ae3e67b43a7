#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::HalvenmarkResource {

// The options every object and scene import reads. Copies take all of it.
class ObjectImportProperties
{
public:
    ObjectImportProperties() = default;
    ObjectImportProperties(const ObjectImportProperties&) = default;
    ObjectImportProperties& operator=(const ObjectImportProperties&) = default;
    virtual ~ObjectImportProperties();

    int32_t retainVertexData = 1;
    int32_t compressTextures = 0;
    int32_t fixUpRotationKeys = 0;
    int32_t unweldVertices = 0;
    int32_t convertEdgesToQuads = 0;
    int32_t tangentUvChannel = 0;
    int32_t flipUVs = 0;
    int32_t flipZAxis = 0;
    int32_t triangulate = 1;
    float sceneScale = 1.0f;
    // The source file's format, named by the concrete importer before its
    // option dialog ("OBJ", "Lightwave", ...).
    std::string sourceFormat;
    // Carried for the loaders (files the user has already located).
    std::vector<std::string> names;
};

} // namespace Halvenmark::HalvenmarkResource
