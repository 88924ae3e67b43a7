#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Core/File/Stream.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "D3D11/Texture.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase::Testing {

// An object whose packaged form is "HOB " and its name.
class FakeObject : public HalvenmarkResource::Object
{
public:
    bool SaveToStream(Core::Stream& stream) const override { return stream.WriteString("HOB " + GetName()) > 0; }
};

// An object named after its file with a first layer of two vertices, (1, 2)
// and (3, 4), one triangle 0, 1, 0, and the texture "b.tga".
inline Core::Ref<HalvenmarkResource::Object> MakeFakeObject(const std::string& name)
{
    Core::Ref<HalvenmarkResource::Object> object(new FakeObject(), Core::AdoptRef);
    object->SetName(name);
    for (int32_t i = 0; i < 2; ++i)
    {
        Core::Ref<HalvenmarkResource::Material> material(new HalvenmarkResource::Material(), Core::AdoptRef);
        if (i == 0)
        {
            Core::Ref<HalvenmarkResource::SubMaterial> surface(new HalvenmarkResource::SubMaterial(), Core::AdoptRef);
            // The sub-material gives the texture back when it goes.
            auto* texture = new D3D11::Texture();
            texture->SetName("b.tga");
            surface->m_importedSurface.m_textures[HalvenmarkResource::SurfaceProperties::kColourSlot].m_texture =
                texture;
            material->AddSubMaterial(surface.Get());
        }
        object->AddMaterial(material.Get());
    }
    auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>();
    layer->m_retainedVertices.resize(2);
    layer->m_retainedVertices[0].position[0] = 1.0f;
    layer->m_retainedVertices[0].position[1] = 2.0f;
    layer->m_retainedVertices[1].position[0] = 3.0f;
    layer->m_retainedVertices[1].position[1] = 4.0f;
    layer->m_retainedVertexIndices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
    layer->m_retainedVertexIndices->Assign({3}, {0, 1, 0});
    object->AddLayer(std::move(layer));
    return object;
}

// A loader that "reads" every file except those named "missing...": it
// makes a fake object, and records the options each load was lent.
class FakeObjectLoader : public Fwd::ObjectLoaderHandler
{
public:
    ObjectHandle LoadObject(const std::string& filename, int32_t importFlag) override
    {
        if (GetImportProperties())
            s_lastOptions = *GetImportProperties();
        if (FindLoadedObject(filename))
            return Fwd::ObjectLoaderHandler::LoadObject(filename, importFlag);
        if (filename.rfind("missing", 0) == 0)
        {
            AddLoadMessage("cannot read " + filename);
            AddMissingFile(filename);
            return nullptr;
        }
        Core::Ref<HalvenmarkResource::Object> object = MakeFakeObject(filename);
        return AddLoadedObject(object.Get(), filename);
    }

    static inline HalvenmarkResource::ObjectImportProperties s_lastOptions;
};

// A current document whose project folder is a fresh temporary folder.
class ProjectFixture : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        m_project = m_temp.Path() + "/project";
        std::filesystem::create_directories(m_project);
        m_document->SetProjectFolder(m_project);
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    }
    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Every file below the temporary folder, relative to it.
    std::set<std::string> AllFiles() const
    {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_temp.Path()))
            if (entry.is_regular_file())
                files.insert(std::filesystem::relative(entry.path(), m_temp.Path()).string());
        return files;
    }

    TestSupport::TempFolder m_temp;
    std::string m_project;
};

} // namespace Halvenmark::FXBase::Testing
