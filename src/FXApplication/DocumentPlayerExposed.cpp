#include "FXApplication/DocumentPlayer.h"

#include "Base/LogMessage.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceIdIterators.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::FXApplication {

const FXBase::Document::BaseExposedProperty* DocumentPlayer::Entry(int32_t index) const
{
    return m_document && index >= 0 ? m_document->GetExposedProperty(uint32_t(index)) : nullptr;
}

FXBase::Layer* DocumentPlayer::SourceLayer() const
{
    if (!m_document || !m_currentScene || !m_document->GetSettings().m_selectLayersSeparately)
        return nullptr;
    if (m_currentLayer < 0 || m_currentLayer >= m_currentScene->GetNumLayers())
        return nullptr;
    return m_currentScene->GetLayer(m_currentLayer);
}

int32_t DocumentPlayer::GetExposedPropertyCount() const
{
    return m_document ? int32_t(m_document->GetNumExposedProperties()) : 0;
}

int32_t DocumentPlayer::FindExposedProperty(const char* uniqueId) const
{
    return m_document && uniqueId ? m_document->GetExposedPropertyIndex(uniqueId) : -1;
}

const char* DocumentPlayer::GetExposedPropertyUniqueId(int32_t index) const
{
    const auto* entry = Entry(index);
    return entry ? entry->m_uniqueId.c_str() : "";
}

const char* DocumentPlayer::GetExposedPropertyName(int32_t index) const
{
    const auto* entry = Entry(index);
    return entry ? entry->m_name.c_str() : "";
}

const char* DocumentPlayer::GetExposedPropertyGroupName(int32_t index) const
{
    const auto* entry = Entry(index);
    return entry ? entry->m_groupName.c_str() : "";
}

int32_t DocumentPlayer::GetExposedPropertyChannelCount(int32_t index) const
{
    return Entry(index) ? int32_t(m_document->GetExposedPropertyChannelCount(uint32_t(index))) : 1;
}

bool DocumentPlayer::GetExposedPropertyType(int32_t index, char* typeName, size_t size) const
{
    return Entry(index) && typeName && m_document->GetExposedPropertyTypeName(uint32_t(index), typeName, size);
}

bool DocumentPlayer::GetExposedPropertyRange(int32_t index, float* min, float* max) const
{
    return Entry(index) && m_document->GetExposedPropertyRange(uint32_t(index), min, max);
}

bool DocumentPlayer::GetExposedPropertyValueText(int32_t index, char* buffer, size_t size) const
{
    return Entry(index) && buffer && m_document->GetExposedPropertyText(uint32_t(index), buffer, size);
}

bool DocumentPlayer::GetExposedPropertyValue(int32_t index, float* value) const
{
    return Entry(index) && value && m_document->GetExposedPropertyValue(uint32_t(index), value);
}

bool DocumentPlayer::GetExposedPropertyFloat(int32_t index, float* value) const
{
    if (value)
        *value = 0.0f;
    return Entry(index) && value && m_document->GetExposedPropertyEnabledValue(uint32_t(index), value);
}

// A host numbers none of its changes: each carries the entry's current
// serial, so it is applied after the changes that came before it from any
// controller, never dropped behind them.
bool DocumentPlayer::SetExposedPropertyValue(int32_t index, const char* text)
{
    return Entry(index) && text &&
           m_document->SetExposedPropertyText(uint32_t(index), text,
                                              m_document->GetExposedPropertySerial(uint32_t(index)), SourceLayer());
}

bool DocumentPlayer::SetExposedPropertyFloat(int32_t index, float value)
{
    return Entry(index) &&
           m_document->SetExposedPropertyValue(uint32_t(index), value,
                                               m_document->GetExposedPropertySerial(uint32_t(index)), SourceLayer());
}

bool DocumentPlayer::SetExposedPropertyString(int32_t index, const char* text)
{
    return Entry(index) && text &&
           m_document->SetExposedPropertyString(uint32_t(index), text,
                                                m_document->GetExposedPropertySerial(uint32_t(index)), SourceLayer());
}

bool DocumentPlayer::ExposedPropertyHasNode(int32_t index, const char* nodeName) const
{
    return Entry(index) && nodeName && m_document->ExposedPropertyHasNode(uint32_t(index), nodeName);
}

bool DocumentPlayer::GetExposedPropertyDmxOffset(int32_t index, int32_t* offset) const
{
    return Entry(index) && offset && m_document->GetExposedPropertyDmxOffset(uint32_t(index), offset);
}

bool DocumentPlayer::IsExposedPropertyDmx16(int32_t index) const
{
    return Entry(index) && m_document->IsExposedPropertyDmx16(uint32_t(index));
}

bool DocumentPlayer::IsExposedPropertyReadable(int32_t index) const
{
    return Entry(index) && m_document->IsExposedPropertyReadable(uint32_t(index));
}

// ---- Host textures -------------------------------------------------------------------

namespace {

// The image takes its own references: the host's stay as they were
// whatever the player does with its copies.
bool AdoptHostTexture(FXBase::Image& image, Platform::Gpu::Texture2D* texture, Platform::Gpu::ShaderResourceView* view)
{
    image.AdoptTexture(texture, view);
    // An image without a device part takes nothing over.
    const D3D11::Texture* adopted = image.GetTexture();
    return adopted && adopted->m_texture.Get() == texture;
}

} // namespace

FXBase::Image* DocumentPlayer::GetExposedTexture(Platform::Gpu::Texture2D* texture,
                                                 Platform::Gpu::ShaderResourceView* view)
{
    if (!m_document || !texture)
        return nullptr;
    FXBase::Document::SetCurrent(m_document.get());
    for (const ExposedTexture& used : m_usedTextures)
        if (used.texture == texture)
            return used.image.Get();

    ExposedTexture record;
    if (!TakeExposedTextureRecord(record))
        return nullptr;
    FXBase::Image* image = record.image.Get();
    const int32_t id = NextExposedTextureId();
    FXBase::ResourceManager* resources = m_document->GetResourceManager();
    if (id == 0 || !resources || !AdoptHostTexture(*image, texture, view))
    {
        HM_ERROR() << "unable to expose the host texture as an image";
        m_freeTextures.push_back(std::move(record));
        return nullptr;
    }
    image->SetId(id);
    resources->AddResource(image);
    record.texture = texture;
    m_usedTextures.push_back(std::move(record));
    return image;
}

bool DocumentPlayer::TakeExposedTextureRecord(ExposedTexture& record)
{
    if (!m_freeTextures.empty())
    {
        record = std::move(m_freeTextures.back());
        m_freeTextures.pop_back();
        if (!record.image)
        {
            HM_REPORT(Core::Assert, "exposedTexture->m_imageResource") << "";
            return false;
        }
        return true;
    }
    Core::Ref<FXBase::ResourceImporter> importer = FXBase::ResourceImporter::Create(FXBase::Image::kImporterClassId);
    auto* loader = dynamic_cast<FXBase::LoadImage*>(importer.Get());
    if (!loader)
    {
        HM_ERROR() << "unable to create image importer";
        return false;
    }
    record.image = loader->CreateResource();
    return bool(record.image);
}

int32_t DocumentPlayer::NextExposedTextureId() const
{
    const FXBase::ResourceManager* resources = m_document->GetResourceManager();
    if (!resources)
        return 0;
    // Above every id in use, so that an id a property held before never
    // comes back as a host texture; once the top id is taken, ids wrap to
    // the smallest free one rather than past what a reference can hold.
    const int32_t above = resources->GetMaxId() + 1;
    return above <= FXBase::kMaxResourceId ? above : resources->GetFreeId();
}

void DocumentPlayer::ReleaseExposedTextures()
{
    if (!m_document)
        return;
    FXBase::ResourceManager* resources = m_document->GetResourceManager();
    for (ExposedTexture& record : m_usedTextures)
    {
        if (!record.image)
            continue;
        ClearResourceFromExposedEntries(record.image.Get());
        if (resources)
            (void)resources->RemoveResource(record.image.Get());
        record.image->ReleaseTexture();
        record.texture = nullptr;
        m_freeTextures.push_back(std::move(record));
    }
    m_usedTextures.clear();
}

void DocumentPlayer::ClearResourceFromExposedEntries(const FXBase::Resource* resource)
{
    // The nodes are told, so that none keeps sampling a texture the host
    // is about to take back.
    FXBase::RemapResourceId clear(resource, nullptr, true);
    for (uint32_t i = 0; i < m_document->GetNumExposedProperties(); ++i)
    {
        const auto* entry = dynamic_cast<const FXBase::Document::ExposedProperty*>(m_document->GetExposedProperty(i));
        if (!entry)
            continue;
        for (const auto& binding : entry->m_bindings)
            if (binding.property)
                clear.Visit(binding.property.Get());
    }
}

} // namespace Halvenmark::FXApplication
