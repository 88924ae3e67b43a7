#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/Ref.h"
#include "Core/System/RefCounter.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class SaveContext;

// The class of the placeholder that stands for a resource whose loading failed.
inline constexpr const char* kDummyResourceClassId = "9C0D50C5-7F5B-456B-A8FE-A756B98A8585";
// The image resource class.
inline constexpr const char* kImageResourceClassId = "D0A4CD06-9DB6-4a28-BF94-810233742698";

// A document resource: an image, an object, a sound. Ids start at 1; a
// reference to a sub-resource is id | index x 65536.
class Resource : public TreeNode, public Core::RefCounter
{
public:
    Resource() = default;
    Resource(uint32_t id, const std::string& name) : m_id(id), m_name(name) {}
    ~Resource() override = default;

    int32_t GetTreeNodeType() const override { return kTreeNodeResource; }
    void Iterate(TreeNodeIterator* iterator) override;

    virtual std::string GetClassId() const { return {}; }
    virtual void GetName(std::string& out) const { out = m_name; }
    virtual std::string GetInfoText() const { return {}; }
    // The sub-resource whose id is the given value (the high 16 bits of a
    // reference), or null.
    virtual Resource* FindSubResource(uint32_t id) const;
    // Writes the resource's element; the resource types write their own.
    virtual bool Save(SaveContext* saveContext);

    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t id) { m_id = id; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    // The list takes a reference.
    void AddSubResource(Resource* resource);

private:
    uint32_t m_id = 0;
    std::string m_name;
    std::vector<Core::Ref<Resource>> m_subResources;
};

// The placeholder for a resource whose loading failed: properties that name
// it give their members null.
class DummyResource : public Resource
{
public:
    using Resource::Resource;
    std::string GetClassId() const override { return kDummyResourceClassId; }
};

} // namespace Halvenmark::FXBase
