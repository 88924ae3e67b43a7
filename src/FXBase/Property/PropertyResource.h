#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FXBase/Property/Property.h"

namespace Halvenmark::FXBase {

class Resource;

// A reference to a document resource: the low 16 bits of the id name the
// resource in the current document's resource manager, the high 16 bits,
// when not 0, a sub-resource inside it. Each update with write set looks the
// resource up again, so a replaced resource reaches the node at once.
class PropertyResource : public Property
{
public:
    PropertyResource() = default;
    ~PropertyResource() override = default;

    int32_t GetPropertyType() const override { return kTypeResource; }
    uint32_t GetNumChannels() const override { return 1; }
    void Update(float time, bool write) override;
    void GetValueText(char* buffer, size_t size) const override;
    std::string GetValueString() const override;
    void SetValueText(const char* text) override;
    void SetValueString(const std::string& text) override;
    void* GetTarget() const override { return m_target; }

    bool Create(const std::string& name, const std::string& defaultText, Resource** target);
    uint32_t GetResourceId() const { return m_resourceId; }
    void SetResourceId(uint32_t id) { m_resourceId = id; }
    // The resource the id names in the current document, or null (also for
    // the placeholder of a resource that failed to load).
    Resource* FindResource() const;

private:
    uint32_t m_resourceId = 0;
    Resource** m_target = nullptr;
};

} // namespace Halvenmark::FXBase
