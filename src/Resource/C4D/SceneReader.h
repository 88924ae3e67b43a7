#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Resource/C4D/C4DKit.h"
#include "Resource/C4D/C4DNodes.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkC4D {

class PolygonObject;
class SceneReader;
struct AlienCounters;

// Names and file names are taken up to this many characters.
constexpr size_t kMaxKitText = 1023;

constexpr int32_t kMaterialChannelCount = 14;
constexpr int32_t kColourChannel = 0;
constexpr int32_t kNormalChannel = 13;

struct MaterialChannel
{
    std::string texture;
    std::array<float, 3> value{1.0f, 1.0f, 1.0f};
};

// One material of the document, made by the execution pass.
struct MaterialRecord
{
    // Valid only while the document is loaded.
    const C4DKit::Material* kitMaterial = nullptr;
    int32_t type = 0;
    std::string name;
    std::string uniqueId;
    int32_t applicationId = 0;
    std::array<MaterialChannel, kMaterialChannelCount> channels;

    // The fields every material has.
    void ReadCommon(const C4DKit::Material& material);
    // A standard material: the common fields, colour and the colour and
    // normal textures.
    bool ReadStandard(const C4DKit::Material& material);
    // A plug-in material: the common fields only.
    bool ReadPlugin(const C4DKit::Material& material);
};

// One texture tag: the material it applies and its projection.
struct TextureTagRecord
{
    const MaterialRecord* material = nullptr;
    int32_t projection = 0;
    std::string restriction;
    std::array<float, 3> position{0.0f, 0.0f, 0.0f};
    std::array<float, 3> rotation{0.0f, 0.0f, 0.0f};
    std::array<float, 3> size{0.0f, 0.0f, 0.0f};

    void Read(const C4DKit::Tag& tag, const SceneReader& reader);
};

// The file name of the first bitmap shader among the shader and its
// following siblings; shaders inside other shaders are not searched.
std::string FindBitmapFileName(const C4DKit::Shader* shader);

// The object's unique-id string: the bytes of the first entry that can be
// read and found again, as lower-case hexadecimal pairs. False and an empty
// string when there is none.
bool GetUniqueIdString(const C4DKit::Element& element, std::string& out, int32_t& applicationId);

// A new, empty node of the class for the kit's type id.
std::unique_ptr<BaseNode> CreateNodeForType(int32_t typeId);

// Turns an opened Cinema 4D document into a tree of reader nodes, the
// polygon-object records that become the layers of the imported object and
// the material records that become its sub-materials.
class SceneReader
{
public:
    // The counters number layers and plug-in materials across every load
    // of the process; the caller keeps them.
    SceneReader(C4DKit::FileKit& kit, AlienCounters& counters);
    ~SceneReader();

    SceneReader(const SceneReader&) = delete;
    SceneReader& operator=(const SceneReader&) = delete;

    // Reads the whole stream and fills the reader. A stream that cannot be
    // read whole, or a document the kit cannot open, leaves the reader
    // empty. Always true.
    bool Load(Core::Stream& stream);

    BaseNode* FindNodeByUniqueId(const std::string& id) const;
    void AddPolygonObject(std::unique_ptr<PolygonObject> record);
    void AddMaterial(std::unique_ptr<MaterialRecord> record);
    // The record of this reader made for the kit material, or none.
    const MaterialRecord* FindMaterial(const C4DKit::Element* kitMaterial) const;

    // True between the start and the end of Load.
    bool IsLoading() const { return m_loading; }

    const std::vector<std::unique_ptr<PolygonObject>>& GetPolygonObjects() const { return m_polygonObjects; }
    const std::vector<std::unique_ptr<MaterialRecord>>& GetMaterials() const { return m_materials; }
    const std::vector<std::unique_ptr<BaseNode>>& GetNodes() const { return m_nodes; }
    NullNode& GetRoot() { return m_root; }
    const NullNode& GetRoot() const { return m_root; }
    C4DKit::FileKit& GetKit() const { return m_kit; }
    AlienCounters& GetCounters() const { return m_counters; }

private:
    void BuildTree(const C4DKit::Object* first, BaseNode& parent);
    void LogTree(const BaseNode& node, int32_t depth) const;
    void NotifyLoaded(BaseNode& node);

    C4DKit::FileKit& m_kit;
    AlienCounters& m_counters;
    bool m_loading = false;
    std::vector<std::unique_ptr<PolygonObject>> m_polygonObjects;
    std::vector<std::unique_ptr<MaterialRecord>> m_materials;
    std::vector<std::unique_ptr<BaseNode>> m_nodes;
    NullNode m_root;
};

} // namespace Halvenmark::HalvenmarkC4D
