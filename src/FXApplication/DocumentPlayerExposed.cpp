#include "FXApplication/DocumentPlayer.h"

#include "FXBase/Application/Layer.h"
#include "FXBase/Application/Scene.h"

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

bool DocumentPlayer::SetExposedPropertyValue(int32_t index, const char* text)
{
    return Entry(index) && text && m_document->SetExposedPropertyText(uint32_t(index), text, 0, SourceLayer());
}

bool DocumentPlayer::SetExposedPropertyFloat(int32_t index, float value)
{
    return Entry(index) && m_document->SetExposedPropertyValue(uint32_t(index), value, 0, SourceLayer());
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

} // namespace Halvenmark::FXApplication
