#include "FXBase/Document/Factory.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "Base/LogMessage.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Property/PropertyModifier.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FXBase {

namespace {

const char* Text(intptr_t value)
{
    return reinterpret_cast<const char*>(value);
}

std::string TextOrEmpty(intptr_t value)
{
    return value ? std::string(Text(value)) : std::string();
}

template <typename T>
const T* Indexed(const std::vector<T>& list, int32_t index, const char* condition)
{
    if (index < 0 || index >= static_cast<int32_t>(list.size()))
    {
        HM_REPORT(Core::Assert, condition) << "index out of bounds";
        return nullptr;
    }
    return &list[index];
}

template <typename T>
bool FindInfo(const std::vector<T>& list, const std::string& classId, T& out)
{
    for (const T& info : list)
    {
        if (info.classId == classId)
        {
            out = info;
            return true;
        }
    }
    return false;
}

const std::string* AttributeValue(const Core::XmlNode* element, const char* name)
{
    const Core::XmlAttribute* attribute = element->FindAttribute(name);
    return attribute ? &attribute->GetValue() : nullptr;
}

} // namespace

Factory::~Factory()
{
    Reset();
}

void Factory::Reset()
{
    m_effectQuery = nullptr;
    m_importerQuery = nullptr;
    m_modifierQuery = nullptr;
    m_renderDeviceCreator = nullptr;
    m_secondCreator = nullptr;
    m_module = 0;
    m_effects.clear();
    m_effectIndex.clear();
    m_effectIndexNoCase.clear();
    m_effectPrefixes.clear();
    m_importers.clear();
    m_modifiers.clear();
}

bool Factory::SetEffectQuery(ClassQuery query)
{
    // The index speaks for the query that is set.
    m_effectQuery = query;
    m_effectIndex.clear();
    m_effectIndexNoCase.clear();
    m_effectPrefixes.clear();
    for (int32_t i = 0; query; ++i)
    {
        const intptr_t classId = query(kFieldClassId, i);
        if (!classId)
            break;
        EffectClassInfo info;
        info.classId = Text(classId);
        info.name = TextOrEmpty(query(kFieldName, i));
        info.groupName = TextOrEmpty(query(kFieldGroupName, i));
        info.description = TextOrEmpty(query(kFieldDescription, i));
        info.colour = static_cast<uint32_t>(query(kFieldColourOrObject, i));
        // First rows win: the first listed under an exact id, the first row
        // of the query under an id ignoring case.
        const auto exact = m_effectIndex.find(info.classId);
        const int32_t listed =
            exact != m_effectIndex.end() ? exact->second.listed : static_cast<int32_t>(m_effects.size());
        const EffectRow& queried = m_effectIndexNoCase.emplace(info.classId, EffectRow{i, listed}).first->second;
        m_effectIndex.emplace(info.classId, queried);
        m_effectPrefixes.push_back(PackClassIdPrefix(info.classId));
        m_effects.push_back(std::move(info));
    }
    std::sort(m_effectPrefixes.begin(), m_effectPrefixes.end());
    m_effectPrefixes.erase(std::unique(m_effectPrefixes.begin(), m_effectPrefixes.end()), m_effectPrefixes.end());
    return true;
}

void Factory::ListClasses(ClassQuery query, std::vector<ClassInfo>& list)
{
    // Field 4 of these queries creates an object, so listing never asks it.
    for (int32_t i = 0; query; ++i)
    {
        const intptr_t classId = query(kFieldClassId, i);
        if (!classId)
            break;
        ClassInfo info;
        info.classId = Text(classId);
        info.name = TextOrEmpty(query(kFieldName, i));
        info.groupName = TextOrEmpty(query(kFieldGroupName, i));
        info.description = TextOrEmpty(query(kFieldDescription, i));
        list.push_back(std::move(info));
    }
}

bool Factory::SetImporterQuery(ClassQuery query)
{
    m_importerQuery = query;
    ListClasses(query, m_importers);
    return true;
}

bool Factory::SetModifierQuery(ClassQuery query)
{
    m_modifierQuery = query;
    ListClasses(query, m_modifiers);
    return true;
}

size_t Factory::NoCaseHash::operator()(const std::string& text) const
{
    size_t hash = 1469598103934665603ull;
    for (const char c : text)
    {
        hash ^= static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool Factory::NoCaseEqual::operator()(const std::string& a, const std::string& b) const
{
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

int32_t Factory::FindListedEffect(const std::string& classId) const
{
    const auto found = m_effectIndex.find(classId);
    return found == m_effectIndex.end() ? -1 : found->second.listed;
}

bool Factory::ListsEffectPrefix(uint32_t packedPrefix) const
{
    return std::binary_search(m_effectPrefixes.begin(), m_effectPrefixes.end(), packedPrefix);
}

Node* Factory::CreateListedEffect(const std::string& classId)
{
    if (!m_effectQuery || !m_enabled)
        return nullptr;
    const auto found = m_effectIndex.find(classId);
    return found == m_effectIndex.end() ? nullptr : CreateEffectAt(found->second, classId);
}

Core::BaseRenderDevice* Factory::CreateRenderDevice() const
{
    return m_renderDeviceCreator ? m_renderDeviceCreator() : nullptr;
}

const EffectClassInfo* Factory::GetEffect(int32_t index) const
{
    return Indexed(m_effects, index, "index < GetNumEffects()");
}

const ClassInfo* Factory::GetResourceImporter(int32_t index) const
{
    return Indexed(m_importers, index, "index < GetNumResourceImporters()");
}

const ClassInfo* Factory::GetPropertyModifier(int32_t index) const
{
    return Indexed(m_modifiers, index, "index < GetNumPropertyModifiers()");
}

bool Factory::GetEffectClassInfo(const std::string& classId, EffectClassInfo& out) const
{
    return FindInfo(m_effects, classId, out);
}

bool Factory::GetResourceImporterClassInfo(const std::string& classId, ClassInfo& out) const
{
    return FindInfo(m_importers, classId, out);
}

bool Factory::GetPropertyModifierClassInfo(const std::string& classId, ClassInfo& out) const
{
    return FindInfo(m_modifiers, classId, out);
}

int32_t Factory::FindClassIndex(ClassQuery query, const std::string& classId)
{
    for (int32_t i = 0;; ++i)
    {
        const intptr_t id = query(kFieldClassId, i);
        if (!id)
            return -1;
        if (::strcasecmp(Text(id), classId.c_str()) == 0)
            return i;
    }
}

Node* Factory::CreateEffect(const std::string& classId)
{
    if (!m_effectQuery || !m_enabled)
        return nullptr;
    // The rows were indexed when the query was listed; the query answers the
    // same ids for as long as it is set.
    const auto row = m_effectIndexNoCase.find(classId);
    return row == m_effectIndexNoCase.end() ? nullptr : CreateEffectAt(row->second, classId);
}

Node* Factory::CreateEffectAt(const EffectRow& row, const std::string& classId)
{
    auto* node = reinterpret_cast<Node*>(m_effectQuery(kFieldNode, row.row));
    if (!node)
    {
        HM_ERROR() << "Factory.CreateEffect: unable to create effect: " << classId;
        return nullptr;
    }
    const EffectClassInfo& info = m_effects[row.listed];
    if (info.colour != 0)
        node->SetColour(info.colour);
    if (info.nodeShape != -1)
        node->SetNodeShape(info.nodeShape);
    node->SetName(info.name);
    return node;
}

ResourceImporter* Factory::CreateResourceImporter(const std::string& classId)
{
    if (!m_importerQuery || !m_enabled)
        return nullptr;
    const int32_t index = FindClassIndex(m_importerQuery, classId);
    if (index < 0)
        return nullptr;
    auto* importer = reinterpret_cast<ResourceImporter*>(m_importerQuery(kFieldColourOrObject, index));
    if (!importer)
        HM_ERROR() << "Factory.CreateResourceImporter: unable to create resourceImporter: " << classId;
    return importer;
}

PropertyModifier* Factory::CreatePropertyModifier(const std::string& classId)
{
    if (!m_modifierQuery || !m_enabled)
        return nullptr;
    const int32_t index = FindClassIndex(m_modifierQuery, classId);
    if (index < 0)
        return nullptr;
    auto* modifier = reinterpret_cast<PropertyModifier*>(m_modifierQuery(kFieldColourOrObject, index));
    if (!modifier)
        HM_ERROR() << "Factory.CreatePropertyModifier: unable to create propertyModifier: " << classId;
    return modifier;
}

bool Factory::ApplySettings(Core::XmlNode* element)
{
    if (!element)
        return false;
    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = element->GetChild(i);
        if (!child)
        {
            HM_ERROR() << "invalid childNode";
            return false;
        }
        const std::string* classId = AttributeValue(child, "classId");
        if (!classId || classId->empty())
            continue;
        const std::string* name = AttributeValue(child, "name");
        const std::string* groupName = AttributeValue(child, "groupName");
        const std::string* colour = AttributeValue(child, "colour");
        const std::string* nodeShape = AttributeValue(child, "nodeShape");
        for (EffectClassInfo& info : m_effects)
        {
            if (info.classId != *classId)
                continue;
            if (name)
                info.name = *name;
            if (groupName)
                info.groupName = *groupName;
            if (colour)
                info.colour = static_cast<uint32_t>(std::strtoul(colour->c_str(), nullptr, 16));
            if (nodeShape)
            {
                const int32_t shape = std::atoi(nodeShape->c_str());
                info.nodeShape = shape >= 0 && shape <= kMaxNodeShape ? shape : kMaxNodeShape;
            }
        }
    }
    return true;
}

} // namespace Halvenmark::FXBase
