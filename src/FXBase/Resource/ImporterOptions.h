#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyManager.h"
#include "Resource/BaseObjectLoaderHandler.h"

// What the object and scene importers share: their option properties, read
// and written as text, and the problems their loaders report.
namespace Halvenmark::FXBase::ImporterOptions {

constexpr const char* kTangentUvChannel = "Tangent Uv Channel";
constexpr const char* kCompressTextures = "Compress Textures";
constexpr const char* kRetainVertexData = "Retain Vertex Data";
constexpr const char* kFixUpRotationKeys = "Fix Up Rotation Keys";
constexpr const char* kTriangulate = "Triangulate";
constexpr const char* kSceneScale = "Scene Scale";

// The option's whole number; 0 when the importer lacks it.
inline int32_t ReadInt(const PropertyManager& options, const char* name)
{
    const Property* property = options.FindProperty("", name);
    return property ? ProjectText::ParseInt(property->GetValueString()) : 0;
}

// The scale option; 1 when the importer lacks it.
inline float ReadScale(const PropertyManager& options)
{
    const Property* property = options.FindProperty("", kSceneScale);
    return property ? static_cast<float>(ProjectText::ParseFloat(property->GetValueString())) : 1.0f;
}

inline void WriteOption(PropertyManager& options, const char* name, const std::string& text)
{
    if (Property* property = options.FindProperty("", name))
        property->SetValueString(text);
}

// Adds the loader's messages and missing files to the importer's lists.
inline void CollectLoaderReports(const HalvenmarkResource::BaseObjectLoaderHandler& loader,
                                 std::vector<std::string>& errors, std::vector<std::string>& missingFiles)
{
    errors.insert(errors.end(), loader.GetLoadMessages().begin(), loader.GetLoadMessages().end());
    missingFiles.insert(missingFiles.end(), loader.GetMissingFiles().begin(), loader.GetMissingFiles().end());
}

// Appends the list to out; its length.
inline int32_t AppendList(const std::vector<std::string>& list, std::vector<std::string>& out)
{
    out.insert(out.end(), list.begin(), list.end());
    return static_cast<int32_t>(list.size());
}

} // namespace Halvenmark::FXBase::ImporterOptions
