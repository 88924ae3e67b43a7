/*
 * Holds a reference to a resource as a 32-bit id, which is parsed from text, printed as a signed
 * decimal and looked up afresh at each writing update. FindResource uses whatever document is
 * current at the time of the call, so the same id can give another resource once the document
 * changes.
 */
#include "FXBase/Property/PropertyResource.h"

#include <cstdio>

#include "FXBase/Document/Document.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

bool PropertyResource::Create(const std::string& name, const std::string& defaultText, Resource** target)
{
    SetName(name);
    SetDefaultText(defaultText);
    m_resourceId = static_cast<uint32_t>(ProjectText::ParseInt(defaultText));
    m_target = target;
    return true;
}

void PropertyResource::GetValueText(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return;
    // The cast prints ids with the top bit set as negative numbers: 0xFFFFFFFF gives "-1".
    // GetValueString does the same, so both texts agree.
    std::snprintf(buffer, size, "%d", static_cast<int32_t>(m_resourceId));
}

std::string PropertyResource::GetValueString() const
{
    return std::to_string(static_cast<int32_t>(m_resourceId));
}

void PropertyResource::SetValueText(const char* text)
{
    m_resourceId = static_cast<uint32_t>(ProjectText::ParseInt(text));
}

void PropertyResource::SetValueString(const std::string& text)
{
    m_resourceId = static_cast<uint32_t>(ProjectText::ParseInt(text));
}

Resource* PropertyResource::FindResource() const
{
    if (m_resourceId == 0)
        return nullptr;
    const Document* document = Document::GetCurrent();
    ResourceManager* manager = document ? document->GetResourceManager() : nullptr;
    if (!manager)
        return nullptr;
    Resource* resource = manager->FindResource(m_resourceId);
    // The placeholder of a resource that failed to load is no resource.
    if (IsResourceOfClass(resource, kDummyResourceClassId))
        return nullptr;
    return resource;
}

// A failed lookup is stored too: the target becomes null and does not keep its former pointer.
void PropertyResource::Update(float /*time*/, bool write)
{
    if (!write || !m_target)
        return;
    *m_target = FindResource();
}

} // namespace Halvenmark::FXBase
