#include "Fwd/Objects/ObjectLoaderHandler.h"

#include "Core/File/FileUtils.h"
#include "Core/System/StringUtils.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/PointLevelAnimation.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::Fwd {

namespace {

// Names of cached objects compare without case and with either slash.
bool SameObjectName(std::string a, std::string b)
{
    Core::FileUtils::ToBackslashes(a);
    Core::FileUtils::ToBackslashes(b);
    return a.size() == b.size() && Core::CompareNoCase(a, b) == 0;
}

} // namespace

ObjectLoaderHandler::~ObjectLoaderHandler()
{
    for (Entry& entry : m_entries)
        if (entry.object)
            entry.object->Release();
}

HalvenmarkResource::Object* ObjectLoaderHandler::CreateObject()
{
    return new HalvenmarkResource::Object();
}

HalvenmarkResource::ObjectLayer* ObjectLoaderHandler::CreateObjectLayer(HalvenmarkResource::Object* object)
{
    return new ObjectLayer(object);
}

HalvenmarkResource::Mesh* ObjectLoaderHandler::CreateMesh(HalvenmarkResource::ObjectLayer* layer)
{
    return new Mesh(layer);
}

HalvenmarkResource::SubdivisionLevel* ObjectLoaderHandler::CreateSubdivisionLevel(HalvenmarkResource::Mesh*)
{
    return new SubdivisionLevel();
}

HalvenmarkResource::MeshGeometry* ObjectLoaderHandler::CreateMeshGeometry(HalvenmarkResource::Mesh*,
                                                                          HalvenmarkResource::SubdivisionLevel*)
{
    return new MeshGeometry();
}

HalvenmarkResource::PointLevelAnimation* ObjectLoaderHandler::CreatePointLevelAnimation()
{
    return new HalvenmarkResource::PointLevelAnimation();
}

HalvenmarkResource::Material* ObjectLoaderHandler::CreateMaterial()
{
    return new HalvenmarkResource::Material();
}

HalvenmarkResource::SubMaterial* ObjectLoaderHandler::CreateSubMaterial()
{
    return new HalvenmarkResource::SubMaterial();
}

Core::BaseIndexBuffer* ObjectLoaderHandler::CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t indexCount)
{
    auto* buffer = new D3D11::IndexBuffer();
    if (!buffer->Create(indexCount * 4u, false, data.get()))
    {
        buffer->Release();
        return nullptr;
    }
    buffer->SetSystemMemoryData(data.release());
    return buffer;
}

Core::BaseVertexBuffer* ObjectLoaderHandler::CreateVertexBuffer(std::unique_ptr<uint8_t[]> data,
                                                                uint32_t vertexCount, uint32_t elementSize)
{
    auto* buffer = new D3D11::VertexBuffer();
    if (!buffer->Create(vertexCount * elementSize, false, data.get()))
    {
        buffer->Release();
        return nullptr;
    }
    buffer->SetSystemMemoryData(data.release(), true);
    return buffer;
}

ObjectLoaderHandler::ObjectHandle ObjectLoaderHandler::FindLoadedObject(const std::string& filename)
{
    for (Entry& entry : m_entries)
        if (SameObjectName(entry.name, filename))
            return &entry.object;
    return nullptr;
}

ObjectLoaderHandler::ObjectHandle ObjectLoaderHandler::LoadObject(const std::string& filename, int32_t)
{
    for (Entry& entry : m_entries)
    {
        if (SameObjectName(entry.name, filename))
        {
            ++entry.references;
            return &entry.object;
        }
    }
    AddLoadMessage("Error: unable to load object " + filename + ": no object reader is available\n");
    return nullptr;
}

ObjectLoaderHandler::ObjectHandle ObjectLoaderHandler::AddLoadedObject(HalvenmarkResource::Object* object,
                                                                      const std::string& name)
{
    if (!object)
        return nullptr;
    object->AddRef();
    Entry& entry = m_entries.emplace_back();
    entry.object = object;
    entry.name = name;
    entry.references = 1;
    return &entry.object;
}

void ObjectLoaderHandler::ReleaseObject(ObjectHandle handle)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        if (&it->object != handle)
            continue;
        if (--it->references <= 0)
        {
            if (it->object)
                it->object->Release();
            m_entries.erase(it);
        }
        return;
    }
}

} // namespace Halvenmark::Fwd
