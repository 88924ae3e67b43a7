#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "FXBase/Document/NodeAction.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class Node;
class Property;
class ResourceImporter;
class Thumbnail;

// The class of the placeholder that stands for a resource whose loading failed.
inline constexpr char kDummyResourceClassId[] = "9C0D50C5-7F5B-456B-A8FE-A756B98A8585";
// The image resource class.
inline constexpr char kImageResourceClassId[] = "D0A4CD06-9DB6-4a28-BF94-810233742698";

// Resource references: the low 16 bits name a resource of a manager, the high
// 16 bits one of its sub-resources (0 for the resource itself).
inline constexpr int32_t kMaxResourceId = 0xFFFF;
inline constexpr int32_t ResourceIdOf(uint32_t reference)
{
    return static_cast<int32_t>(reference & 0xFFFFu);
}
inline constexpr int32_t SubResourceIdOf(uint32_t reference)
{
    return static_cast<int32_t>(reference >> 16);
}
inline constexpr uint32_t MakeResourceReference(int32_t id, int32_t subId)
{
    return (static_cast<uint32_t>(id) & 0xFFFFu) | (static_cast<uint32_t>(subId) << 16);
}

// What a video resource tells about its frames.
// What a resource's Prefetch reads of the frame being drawn.
struct PrefetchContext
{
    int32_t frameNumber = 0;
};

struct VideoInfo
{
    int32_t width = 0;
    int32_t height = 0;
    double frameRate = 0.0;
    double duration = 0.0;
    int32_t frameCount = 0;
};

// A file-backed asset of a document: a sound, an image, a table. The
// importer that made it holds the options it was made from and is the
// resource's stored form; the resource keeps a reference to it.
class Resource : public Core::RefCounter, public TreeNode
{
public:
    // Categories of the resource browser.
    enum Category : int32_t
    {
        kCategoryOther = 0,
        kCategorySound = 1,
        kCategoryImage = 2,
        kCategoryObject = 3,
        kCategoryLookup = 4,
        kCategoryFont = 5,
        kCategoryProfile = 6,
        kCategoryParticles = 7,
        kCategoryScript = 8,
        kCategoryShader = 9,
    };

    // The resource takes a reference to the importer (which may be null for
    // sub-resources their parent made itself).
    explicit Resource(ResourceImporter* importer);
    ~Resource() override;

    int32_t GetTreeNodeType() const override { return kTreeNodeResource; }
    // Visits the resource only: neither its sub-resources nor its importer.
    void Iterate(TreeNodeIterator* iterator) override;

    // One constant text per class, so that classes compare by pointer.
    virtual const char* GetClassId() const = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetTypeName() const = 0;
    virtual std::string GetInfoText() const { return {}; }
    // The node made when the resource is dropped into a layer; "" for none.
    virtual std::string GetDefaultNodeClassId() const { return {}; }
    virtual void AssignToNode(Node* /*node*/) {}
    virtual bool IsSourceCode() const { return false; }
    virtual bool Apply(Node* /*node*/) { return false; }
    virtual const Thumbnail* GetThumbnail() const { return nullptr; }
    // Appends the resource's action buttons.
    virtual void GetActions(std::vector<NodeAction>& /*actions*/) const {}
    // Runs the action of that name; an unknown name does nothing. The
    // argument is the caller's dialog provider or null.
    virtual void RunAction(const std::string& /*action*/, void* /*argument*/) {}
    // Brings the importer's properties up to date before the resource is saved.
    virtual void Refresh() {}
    // The importer's integer "Resource Offline" of the unnamed group is
    // above 0: the files are read from disk, not from the project archive.
    virtual bool IsOffline() const;
    virtual void SetOffline(bool offline);
    virtual bool HasOfflineProperty() const;
    virtual bool IsLoaded() const { return true; }
    virtual void GenerateMipMaps() {}
    virtual bool GetMediaInfo(VideoInfo& /*info*/) const { return false; }
    virtual int32_t GetCategory() const { return kCategoryOther; }
    // Fetches the frame of the context's number and draws it into the bound
    // target; flag bit 0 packs it as a UV animation first.
    virtual void Prefetch(const PrefetchContext& /*context*/, uint32_t /*flags*/) {}

    ResourceImporter* GetImporter() const { return m_importer.Get(); }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    const std::string& GetExDesc() const { return m_exDesc; }
    void SetExDesc(const std::string& text) { m_exDesc = text; }
    // A free value that clones carry.
    int32_t GetTag() const { return m_tag; }
    void SetTag(int32_t tag) { m_tag = tag; }

    // The list takes a reference; a null resource is ignored.
    void AddSubResource(Resource* resource);
    int32_t GetNumSubResources() const { return static_cast<int32_t>(m_subResources.size()); }
    Resource* GetSubResource(int32_t index) const;
    // The first sub-resource whose id is the given one, or null.
    Resource* FindSubResource(int32_t id) const;
    // Releases the list's references.
    void ClearSubResources() { m_subResources.clear(); }

    // An independent copy made through a new importer of the same class with
    // the options copied by position; not added to any manager. False, with
    // out null, when the copy cannot be made.
    bool Clone(Core::Ref<Resource>& out) const;

private:
    Core::Ref<ResourceImporter> m_importer;
    int32_t m_id = 0;
    std::string m_exDesc;
    int32_t m_tag = 0;
    std::vector<Core::Ref<Resource>> m_subResources;
};

// True when the resource is of the class whose id is given, compared as text
// (a class id may reach us through a copy).
inline bool IsResourceOfClass(const Resource* resource, const char* classId)
{
    return resource && classId && std::strcmp(resource->GetClassId(), classId) == 0;
}

// The resource as its class T (which names its id as T::kClassId), or null
// when it is of another class.
template <typename T>
T* ResourceCast(Resource* resource)
{
    return IsResourceOfClass(resource, T::kClassId) ? static_cast<T*>(resource) : nullptr;
}
template <typename T>
const T* ResourceCast(const Resource* resource)
{
    return IsResourceOfClass(resource, T::kClassId) ? static_cast<const T*>(resource) : nullptr;
}

} // namespace Halvenmark::FXBase
