#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Halvenmark::Core {
class BaseRenderDevice;
class XmlNode;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

class Node;
class PropertyModifier;
class ResourceImporter;

// The descriptor of a resource-importer or property-modifier class.
struct ClassInfo
{
    std::string classId;
    std::string name;
    std::string description;
    // Menu category, levels separated by "::".
    std::string groupName;
};

// The descriptor of a node type; every placed node embeds its type's.
struct EffectClassInfo
{
    std::string classId;
    std::string name;
    std::string groupName;
    std::string description;
    // 0 leaves the node's own colour.
    uint32_t colour = 0;
    // 0 to 16; -1 leaves the node's own shape.
    int32_t nodeShape = -1;
};

// How a provider lists and creates its classes: asked for a field of the
// class at an index, it answers one pointer-sized value. Classes run from
// index 0 to the first at which field 0 (the class id text) is null.
// Field 1 is the name, 2 the description, 3 the group name (C texts, never
// freed); field 4 the colour of a node type, or a new importer (one
// reference for the caller) or modifier (owned by the caller); field 5 a new
// node (one reference for the caller, descriptor set).
using ClassQuery = intptr_t (*)(int32_t field, int32_t index);

// The classes of one provider.
class Factory
{
public:
    enum Field : int32_t
    {
        kFieldClassId = 0,
        kFieldName = 1,
        kFieldDescription = 2,
        kFieldGroupName = 3,
        kFieldColourOrObject = 4,
        kFieldNode = 5,
    };

    // The four text fields every class-information query answers the same
    // way: the text's address for fields 0 to 3, 0 for any other field.
    static intptr_t TextField(int32_t field, const char* classId, const char* name, const char* description,
                              const char* groupName)
    {
        const char* text = field == kFieldClassId       ? classId
                           : field == kFieldName        ? name
                           : field == kFieldDescription ? description
                           : field == kFieldGroupName   ? groupName
                                                        : nullptr;
        return reinterpret_cast<intptr_t>(text);
    }

    using RenderDeviceCreator = Core::BaseRenderDevice* (*)();
    using SecondCreator = intptr_t (*)();

    static constexpr int32_t kMaxNodeShape = 16;

    Factory() = default;
    virtual ~Factory();

    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    void Reset();

    bool SetEffectQuery(ClassQuery query);
    bool SetImporterQuery(ClassQuery query);
    bool SetModifierQuery(ClassQuery query);
    void SetRenderDeviceCreator(RenderDeviceCreator creator) { m_renderDeviceCreator = creator; }
    bool HasRenderDeviceCreator() const { return m_renderDeviceCreator != nullptr; }
    Core::BaseRenderDevice* CreateRenderDevice() const;
    intptr_t CallSecondCreator() const { return m_secondCreator ? m_secondCreator() : 0; }

    int32_t GetNumEffects() const { return static_cast<int32_t>(m_effects.size()); }
    // Null, with a report, for an index outside the list.
    const EffectClassInfo* GetEffect(int32_t index) const;
    int32_t GetNumResourceImporters() const { return static_cast<int32_t>(m_importers.size()); }
    const ClassInfo* GetResourceImporter(int32_t index) const;
    int32_t GetNumPropertyModifiers() const { return static_cast<int32_t>(m_modifiers.size()); }
    const ClassInfo* GetPropertyModifier(int32_t index) const;

    // The index of the listed node type with exactly this class id, or -1.
    int32_t FindListedEffect(const std::string& classId) const;
    // The first characters of a class id (all of a shorter one) packed into
    // one number: a reader that tries several unscramblings of an id can
    // throw a try away after these few characters.
    static constexpr size_t kClassIdPrefixLength = 4;
    static uint32_t PackClassIdPrefix(std::string_view classId)
    {
        uint32_t packed = 0;
        const size_t length = classId.size() < kClassIdPrefixLength ? classId.size() : kClassIdPrefixLength;
        for (size_t i = 0; i < length; ++i)
            packed |= static_cast<uint32_t>(static_cast<unsigned char>(classId[i])) << (8 * i);
        return packed;
    }
    // Whether a listed node type's id begins as the packed prefix says.
    bool ListsEffectPrefix(uint32_t packedPrefix) const;
    // CreateEffect for a class id this factory lists exactly; null for any
    // other id. The manager's choice of factory and the creation in one
    // lookup.
    Node* CreateListedEffect(const std::string& classId);
    // Exact class-id matches.
    bool GetEffectClassInfo(const std::string& classId, EffectClassInfo& out) const;
    bool GetResourceImporterClassInfo(const std::string& classId, ClassInfo& out) const;
    bool GetPropertyModifierClassInfo(const std::string& classId, ClassInfo& out) const;

    // The provider is asked for the class ignoring letter case. Null when
    // disabled, without a query, or for a class it does not list.
    Node* CreateEffect(const std::string& classId);
    ResourceImporter* CreateResourceImporter(const std::string& classId);
    PropertyModifier* CreatePropertyModifier(const std::string& classId);

    // Overrides of node-type descriptors from a <Factory> element's children.
    bool ApplySettings(Core::XmlNode* element);

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetFileName() const { return m_fileName; }
    void SetFileName(const std::string& fileName) { m_fileName = fileName; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    const std::vector<EffectClassInfo>& GetEffects() const { return m_effects; }
    const std::vector<ClassInfo>& GetResourceImporters() const { return m_importers; }
    const std::vector<ClassInfo>& GetPropertyModifiers() const { return m_modifiers; }

private:
    // Class ids compared and hashed ignoring letter case.
    struct NoCaseHash
    {
        size_t operator()(const std::string& text) const;
    };
    struct NoCaseEqual
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    // The index of the class whose id matches ignoring case, or -1.
    static int32_t FindClassIndex(ClassQuery query, const std::string& classId);
    static void ListClasses(ClassQuery query, std::vector<ClassInfo>& list);

    uint32_t m_module = 0;
    std::string m_name;
    std::string m_fileName;
    ClassQuery m_effectQuery = nullptr;
    ClassQuery m_importerQuery = nullptr;
    ClassQuery m_modifierQuery = nullptr;
    std::vector<EffectClassInfo> m_effects;
    // The listed node types by class id, first row of an id winning: exact
    // for the manager's choice of factory, ignoring case for the row the
    // factory creates.
    struct EffectRow
    {
        // The query's index of the row.
        int32_t row;
        // The descriptor listed first under the row's exact id.
        int32_t listed;
    };
    std::unordered_map<std::string, EffectRow> m_effectIndex;
    std::unordered_map<std::string, EffectRow, NoCaseHash, NoCaseEqual> m_effectIndexNoCase;
    // The packed prefixes of the listed ids, sorted, each once.
    std::vector<uint32_t> m_effectPrefixes;

    Node* CreateEffectAt(const EffectRow& row, const std::string& classId);
    std::vector<ClassInfo> m_importers;
    std::vector<ClassInfo> m_modifiers;
    RenderDeviceCreator m_renderDeviceCreator = nullptr;
    SecondCreator m_secondCreator = nullptr;
    bool m_enabled = true;
};

} // namespace Halvenmark::FXBase
