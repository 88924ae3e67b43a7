/*
 * Gathers new sub-resources in a list of its own, numbers each on the way in, and then swaps the
 * whole list into the parent. AddObject and AddTextures make the resources and pass them to Adopt,
 * which gets the id from TakeId while the parent's old children are still there to be matched.
 * Commit therefore comes last: it clears those children, and a name looked up later finds no
 * placeholder.
 */
#include "FwdFX/Resources/SubResourceBuilder.h"

#include <algorithm>
#include <utility>

#include "D3D11/Texture.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FwdFX/Resources/FwdObjectResource.h"

namespace Halvenmark::FwdFX {

namespace {

void SetImporterFilename(FXBase::ResourceImporter& importer, const std::string& name)
{
    if (FXBase::Property* filename = importer.FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName))
        filename->SetValueString(name);
}

// An image resource holding the loader's texture of that name.
Core::Ref<FXBase::Resource> MakeImageResource(const std::string& name,
                                              HalvenmarkResource::BaseObjectLoaderHandler& loader)
{
    // The reference GetTexture hands over is adopted, so each early return below gives it back.
    Core::Ref<D3D11::Texture> texture(loader.GetTexture(name), Core::AdoptRef);
    if (!texture)
        return {};
    Core::Ref<FXBase::ResourceImporter> importer = FXBase::ResourceImporter::Create(FXBase::Image::kImporterClassId);
    auto* images = dynamic_cast<FXBase::LoadImage*>(importer.Get());
    if (!images)
        return {};
    SetImporterFilename(*images, name);
    Core::Ref<FXBase::Image> image = images->CreateResource();
    if (!image || !image->SetTexture(texture.Get()))
        return {};
    return image;
}

} // namespace

SubResourceBuilder::SubResourceBuilder(FXBase::Resource& parent, HalvenmarkResource::BaseObjectLoaderHandler& loader)
    : m_parent(parent), m_loader(loader)
{
    int32_t largest = 0;
    for (int32_t i = 0; i < parent.GetNumSubResources(); ++i)
        if (const FXBase::Resource* child = parent.GetSubResource(i))
            largest = std::max(largest, child->GetId());
    // With children 2 and 7 the next free id is 8; with no children it is 1.
    m_nextFree = largest + 1;
}

int32_t SubResourceBuilder::TakeId(const std::string& name)
{
    // The last matching placeholder wins; names compare exactly.
    int32_t id = 0;
    for (int32_t i = 0; i < m_parent.GetNumSubResources(); ++i)
    {
        const auto* placeholder = FXBase::ResourceCast<FXBase::DummyResource>(m_parent.GetSubResource(i));
        if (placeholder && placeholder->GetFilename() == name)
            id = placeholder->GetId();
    }
    // An id of 0 stands for no match, and only then does the counter move on.
    return id != 0 ? id : m_nextFree++;
}

void SubResourceBuilder::Adopt(const std::string& name, Core::Ref<FXBase::Resource> resource)
{
    // An empty resource is dropped before TakeId runs, so a texture that could not be had uses up
    // no id.
    if (!resource)
        return;
    resource->SetId(TakeId(name));
    m_made.push_back(std::move(resource));
}

void SubResourceBuilder::AddObject(const std::string& name,
                                   HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle entry)
{
    if (!entry)
        return;
    Core::Ref<LoadFwdObject> importer(new LoadFwdObject(), Core::AdoptRef);
    SetImporterFilename(*importer, name);
    Core::Ref<FwdObjectResource> resource(new FwdObjectResource(importer.Get()), Core::AdoptRef);
    m_loader.AddRef();
    resource->SetObject(name, entry, &m_loader);
    Adopt(name, std::move(resource));
}

void SubResourceBuilder::AddTextures(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        Adopt(name, MakeImageResource(name, m_loader));
}

void SubResourceBuilder::Commit()
{
    m_parent.ClearSubResources();
    for (const Core::Ref<FXBase::Resource>& resource : m_made)
        m_parent.AddSubResource(resource.Get());
    // The list is emptied only now because its references keep the resources alive until the
    // parent has been given them all.
    m_made.clear();
}

} // namespace Halvenmark::FwdFX
