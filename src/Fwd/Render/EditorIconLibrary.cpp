/*
 * Produces the icon object in one of two ways: by loading the embedded object file, or by building
 * it from the embedded text table. The table road parses the text into a Model, makes one material
 * per surface, and then for each layer stores the retained points and polygons and gathers each
 * surface's polygons into streams that AddMesh turns into a mesh. A surface's index ties the parts
 * together, as it selects both the polygons and the material. Either way a non-null result carries
 * a reference that the caller must release.
 */
#include "Fwd/Render/EditorIconLibrary.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/VertexBuffer.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::EmbeddedEffectText {
// Must end in a null character: Parse takes a string_view, which finds the length of a plain array
// such as this by its terminator.
extern const char kEditorIconTableSource[];
}

namespace Halvenmark::Fwd {

extern const uint8_t g_editorIconLibrary[];
extern const size_t g_editorIconLibrarySize;

namespace {

using HalvenmarkResource::BaseObjectLoaderHandler;
using Point = std::array<float, 3>;

// The vertex streams of one surface's polygons: every corner its own vertex
// with its polygon's normal, so the icons shade flat.
struct SurfaceStreams
{
    // Each vertex has three position floats, one normal, two uv floats and one source, so
    // sources.size() is the vertex count.
    std::vector<float> positions;
    std::vector<uint32_t> normals; // encoded d * 0.5 + 0.5, stored blue, green, red, alpha
    std::vector<float> uvs;
    std::vector<uint32_t> sources;
    std::vector<uint32_t> indices;
};

// Maps -1 to 0, 0 to 128 and 1 to 255 after rounding. A normal along +z, (0, 0, 1), becomes
// 0xFF8080FF.
uint32_t EncodeNormal(const Point& n)
{
    auto byte = [](float c) { return uint32_t(std::lround((c * 0.5f + 0.5f) * 255.0f)) & 0xFFu; };
    // Blue in the lowest byte: the stream's format lists blue first.
    return byte(n[2]) | (byte(n[1]) << 8) | (byte(n[0]) << 16) | (0xFFu << 24);
}

Point FaceNormal(const EditorIconTable::Layer& layer, const EditorIconTable::Polygon& polygon)
{
    // Newell's sum: robust for any planar polygon.
    Point n{};
    const size_t count = polygon.corners.size();
    for (size_t i = 0; i < count; ++i)
    {
        const Point& a = layer.points[polygon.corners[i]];
        const Point& b = layer.points[polygon.corners[(i + 1) % count]];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // Front faces are wound so that the sum points outwards.
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A polygon without area keeps the zero vector, which avoids a division by zero.
    if (length > 0.0f)
        for (float& c : n)
            c /= length;
    return n;
}

void AppendPolygon(SurfaceStreams& s, const EditorIconTable::Layer& layer, const EditorIconTable::Polygon& polygon)
{
    const uint32_t normal = EncodeNormal(FaceNormal(layer, polygon));
    // Taken before the corners are added, so the indices count from this polygon's first vertex.
    const auto first = static_cast<uint32_t>(s.sources.size());
    for (uint32_t corner : polygon.corners)
    {
        const Point& p = layer.points[corner];
        s.positions.insert(s.positions.end(), p.begin(), p.end());
        s.normals.push_back(normal);
        s.uvs.insert(s.uvs.end(), {0.0f, 0.0f});
        // Keeps the layer's point index, as the same point becomes a separate vertex in each
        // polygon that touches it.
        s.sources.push_back(corner);
    }
    // A fan around the first corner, which suits convex polygons: a quad starting at vertex 8
    // gives 8, 9, 10 and 8, 10, 11. Two corners or fewer give no triangle.
    for (uint32_t k = 2; k < polygon.corners.size(); ++k)
        s.indices.insert(s.indices.end(), {first, first + k - 1, first + k});
}

// elementSize is the bytes of one vertex, not of T, and count * elementSize has to equal the bytes
// copied: positions pass 12 for three floats.
template <typename T>
Core::BaseVertexBuffer* MakeStream(BaseObjectLoaderHandler& handler, const std::vector<T>& values,
                                   uint32_t elementSize, uint32_t count)
{
    const size_t bytes = values.size() * sizeof(T);
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes]);
    std::memcpy(data.get(), values.data(), bytes);
    return handler.CreateVertexBuffer(std::move(data), count, elementSize);
}

// Takes over the caller's reference: the buffer is released once the geometry has it, so the
// caller must not use it afterwards. A null buffer leaves the stream unset.
void SetStream(HalvenmarkResource::MeshGeometry& geometry, Core::BaseVertexBuffer* buffer, uint32_t kind)
{
    if (!buffer)
        return;
    geometry.SetStream(buffer, kind);
    buffer->Release();
}

void AddMesh(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::Material* material,
             const SurfaceStreams& s, BaseObjectLoaderHandler& handler)
{
    HalvenmarkResource::Mesh* mesh = handler.CreateMesh(&layer);
    HalvenmarkResource::SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
    mesh->m_levels.Add(level);
    HalvenmarkResource::MeshGeometry* geometry = handler.CreateMeshGeometry(mesh, level);
    level->m_geometries.Add(geometry);
    const auto vertices = static_cast<uint32_t>(s.sources.size());
    SetStream(*geometry, MakeStream(handler, s.positions, 12, vertices), HalvenmarkResource::StreamPosition);
    SetStream(*geometry, MakeStream(handler, s.normals, 4, vertices), HalvenmarkResource::StreamNormal);
    SetStream(*geometry, MakeStream(handler, s.uvs, 8, vertices), HalvenmarkResource::StreamUV0);
    SetStream(*geometry, MakeStream(handler, s.sources, 4, vertices), HalvenmarkResource::StreamSourcePoint);
    // Indices are 32-bit, four bytes each, and ownership of the copy passes to the handler.
    std::unique_ptr<uint8_t[]> indices(new uint8_t[s.indices.size() * 4]);
    std::memcpy(indices.get(), s.indices.data(), s.indices.size() * 4);
    geometry->SetIndexBuffer(handler.CreateIndexBuffer(std::move(indices), static_cast<uint32_t>(s.indices.size())));
    geometry->m_triangleCount = static_cast<uint32_t>(s.indices.size() / 3);
    geometry->m_vertexCount = vertices;
    mesh->CreateGPUResources();
    mesh->m_material = material;
    layer.AddMesh(mesh);
}

// Flattens the polygons into one count per polygon and one run of corners: a box adds six counts
// of 4 and 24 corners.
void FillRetainedData(HalvenmarkResource::ObjectLayer& layer, const EditorIconTable::Layer& source)
{
    for (const Point& p : source.points)
    {
        HalvenmarkResource::RetainedVertex v;
        std::memcpy(v.position, p.data(), sizeof(v.position));
        layer.m_retainedVertices.push_back(v);
    }
    auto indices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
    std::vector<int32_t> counts;
    std::vector<int32_t> corners;
    for (const EditorIconTable::Polygon& polygon : source.polygons)
    {
        counts.push_back(static_cast<int32_t>(polygon.corners.size()));
        for (uint32_t corner : polygon.corners)
            corners.push_back(static_cast<int32_t>(corner));
    }
    // If either step fails, the layer keeps its points but is given no polygon data.
    if (indices->Assign(counts, corners) && indices->LinkPolygons())
        layer.m_retainedVertexIndices = std::move(indices);
    // Counts the table's points, not the mesh vertices: 8 for a box, whose mesh has 24.
    layer.m_vertexCount = static_cast<int32_t>(source.points.size());
}

} // namespace

HalvenmarkResource::Object* LoadEditorIconLibrary(BaseObjectLoaderHandler& handler)
{
    HalvenmarkResource::ObjectImportProperties properties;
    HalvenmarkResource::ObjectImportProperties* previous = handler.GetImportProperties();
    handler.SetImportProperties(&properties);
    HalvenmarkResource::Object* object = handler.CreateObject();
    const bool loaded = object && object->LoadLightwaveFromMemory(g_editorIconLibrary, g_editorIconLibrarySize, handler);
    // properties lives on this stack frame, so the handler must get its former pointer back before
    // the return, on success and failure alike.
    handler.SetImportProperties(previous);
    if (!loaded && object)
    {
        object->Release();
        return nullptr;
    }
    return object;
}

HalvenmarkResource::Object* BuildEditorIconObject(const EditorIconTable::Model& model,
                                                  BaseObjectLoaderHandler& handler)
{
    HalvenmarkResource::Object* object = handler.CreateObject();
    if (!object)
        return nullptr;
    object->SetName(HalvenmarkResource::Object::kLoadedFromMemoryName);
    std::vector<HalvenmarkResource::Material*> materials;
    for (const EditorIconTable::Surface& surface : model.surfaces)
    {
        HalvenmarkResource::Material* material = handler.CreateMaterial();
        HalvenmarkResource::SubMaterial* subMaterial = handler.CreateSubMaterial();
        subMaterial->m_name = surface.name;
        subMaterial->m_importedSurface.m_colour =
            Core::Vector4(surface.colour[0], surface.colour[1], surface.colour[2], 1.0f);
        subMaterial->m_surface = subMaterial->m_importedSurface;
        material->AddSubMaterial(subMaterial);
        subMaterial->Release();
        object->AddMaterial(material);
        material->Release();
        // Pushed in surface order, so materials[s] belongs to surface s. After the Release above,
        // the plain pointer relies on the object's hold on the material.
        materials.push_back(material);
    }
    for (const EditorIconTable::Layer& source : model.layers)
    {
        HalvenmarkResource::ObjectLayer* layer = handler.CreateObjectLayer(object);
        if (!layer)
            continue;
        layer->m_layerNumber = source.number;
        layer->m_name = source.name;
        FillRetainedData(*layer, source);
        // A surface the layer does not use leaves its streams empty and gets no mesh. Polygons
        // with fewer than three corners are left out of the meshes, though the retained data is
        // given them.
        for (size_t s = 0; s < model.surfaces.size(); ++s)
        {
            SurfaceStreams streams;
            for (const EditorIconTable::Polygon& polygon : source.polygons)
                if (polygon.surface == s && polygon.corners.size() >= 3)
                    AppendPolygon(streams, source, polygon);
            if (!streams.indices.empty())
                AddMesh(*layer, materials[s], streams, handler);
        }
        layer->UpdateBounds();
        object->AddLayer(layer);
    }
    return object;
}

HalvenmarkResource::Object* BuildEditorIconObject(BaseObjectLoaderHandler& handler)
{
    EditorIconTable::Model model;
    std::string error;
    if (!EditorIconTable::Parse(EmbeddedEffectText::kEditorIconTableSource, model, error))
    {
        HM_REPORT(Core::Assert, "EditorIconTable::Parse") << "Error: the editor icon table: " << error;
        return nullptr;
    }
    return BuildEditorIconObject(model, handler);
}

} // namespace Halvenmark::Fwd
