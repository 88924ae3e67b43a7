/*
 * Keeps the list of factories and answers questions about classes by walking it in the order they
 * were added. Lookups and creation stop at the first factory that answers, so that order decides
 * between two providers of one class id. The class info getters append what the factories list,
 * ApplySettings hands project XML to factories by name, and CollectUsedFactories turns class ids
 * into provider file names. The list holds raw pointers that the manager deletes, and a static
 * pointer gives access to the first manager until it is destroyed or reset.
 */
#include "FXBase/Document/FactoryManager.h"

#include <algorithm>
#include <map>

#include "Base/LogMessage.h"
#include "Core/Xml/XmlDocument.h"
#include "Core/Xml/XmlNode.h"

namespace Halvenmark::FXBase {

namespace {

// The document layer's own provider, which every project needs.
constexpr const char* kOwnFileName = "fxbase.dll";

// Changes only the bytes 'A' to 'Z', so the result does not depend on the locale and other bytes
// pass unchanged.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

FactoryManager* FactoryManager::m_instance = nullptr;

FactoryManager::FactoryManager()
{
    if (m_instance)
    {
        // A second manager is reported but keeps working as an object; GetInstance goes on
        // returning the first.
        HM_REPORT(Core::Assert, "m_instance == 0");
        return;
    }
    m_instance = this;
}

FactoryManager::~FactoryManager()
{
    // Runs before the instance check, so a manager that never became the instance still deletes
    // its own factories.
    DestroyFactories();
    // Another manager's end must not make the live one unreachable.
    if (m_instance != this)
    {
        HM_REPORT(Core::Assert, "m_instance == this");
        return;
    }
    m_instance = nullptr;
}

bool FactoryManager::Initialise()
{
    if (!m_factories.empty())
    {
        HM_ERROR() << "factoryManager allready initialised";
        return false;
    }
    return true;
}

bool FactoryManager::AddFactory(Factory* factory)
{
    if (!factory)
    {
        HM_REPORT(Core::Assert, "factory != 0") << "invalid factory";
        return false;
    }
    // Duplicates are not looked for: a factory must be added only once, because DestroyFactories
    // deletes every entry.
    m_factories.push_back(factory);
    return true;
}

// Takes the pointer out of the list without deleting it, so ownership goes back to the caller. A
// pointer that is not listed, null included, gives false.
bool FactoryManager::RemoveFactory(Factory* factory)
{
    const auto found = std::find(m_factories.begin(), m_factories.end(), factory);
    if (found == m_factories.end())
        return false;
    m_factories.erase(found);
    return true;
}

bool FactoryManager::DeleteFactory(Factory* factory)
{
    if (!RemoveFactory(factory))
        return false;
    delete factory;
    return true;
}

void FactoryManager::DestroyFactories()
{
    for (Factory* factory : m_factories)
        delete factory;
    m_factories.clear();
}

// Appends to the vector without clearing it, in factory order, so a class listed by two factories
// appears twice.
bool FactoryManager::GetEffectClassInfos(std::vector<EffectClassInfo>& out) const
{
    for (const Factory* factory : m_factories)
        out.insert(out.end(), factory->GetEffects().begin(), factory->GetEffects().end());
    return true;
}

bool FactoryManager::GetResourceImporterClassInfos(std::vector<ClassInfo>& out) const
{
    for (const Factory* factory : m_factories)
        out.insert(out.end(), factory->GetResourceImporters().begin(), factory->GetResourceImporters().end());
    return true;
}

bool FactoryManager::GetPropertyModifierClassInfos(std::vector<ClassInfo>& out) const
{
    for (const Factory* factory : m_factories)
        out.insert(out.end(), factory->GetPropertyModifiers().begin(), factory->GetPropertyModifiers().end());
    return true;
}

bool FactoryManager::HasEffectClass(const std::string& classId) const
{
    // The factory's index holds exactly the ids of its list.
    for (const Factory* factory : m_factories)
        if (factory->FindListedEffect(classId) >= 0)
            return true;
    return false;
}

bool FactoryManager::MayHaveEffectClassPrefix(uint32_t packedPrefix) const
{
    for (const Factory* factory : m_factories)
        if (factory->ListsEffectPrefix(packedPrefix))
            return true;
    return false;
}

Node* FactoryManager::CreateEffect(const std::string& classId)
{
    for (Factory* factory : m_factories)
        if (Node* node = factory->CreateListedEffect(classId))
            return node;
    return nullptr;
}

// The list is checked before the factory is asked to create. A factory that lists the id but
// returns null does not end the search; the next match gets its turn.
ResourceImporter* FactoryManager::CreateResourceImporter(const std::string& classId)
{
    for (Factory* factory : m_factories)
        for (const ClassInfo& info : factory->GetResourceImporters())
            if (info.classId == classId)
                if (ResourceImporter* importer = factory->CreateResourceImporter(classId))
                    return importer;
    return nullptr;
}

PropertyModifier* FactoryManager::CreatePropertyModifier(const std::string& classId)
{
    for (Factory* factory : m_factories)
        for (const ClassInfo& info : factory->GetPropertyModifiers())
            if (info.classId == classId)
                if (PropertyModifier* modifier = factory->CreatePropertyModifier(classId))
                    return modifier;
    return nullptr;
}

bool FactoryManager::ApplySettings(Core::XmlDocument* document)
{
    Core::XmlNode* root = document ? document->GetRoot() : nullptr;
    if (!root)
    {
        HM_ERROR() << "unable to get root node";
        return false;
    }
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = root->GetChild(i);
        if (!child)
        {
            HM_ERROR() << "invalid childNode";
            // Settings from earlier children have already been applied at this point and stay
            // applied.
            return false;
        }
        if (child->GetName() != "Factory")
            continue;
        const Core::XmlAttribute* name = child->FindAttribute("name");
        if (!name)
            continue;
        for (Factory* factory : m_factories)
            if (factory->GetName() == name->GetValue())
                factory->ApplySettings(child);
    }
    return true;
}

bool FactoryManager::CollectUsedFactories(const std::set<std::string>& classIds, std::vector<std::string>& out) const
{
    // The map's keys merge and sort the names: "FXBase.dll" and "fxbase.dll" end up as one entry.
    // Only the keys go to the caller, appended after whatever the vector already holds.
    std::map<std::string, int32_t> used;
    for (const std::string& classId : classIds)
        for (const Factory* factory : m_factories)
        {
            const std::string fileName = LowerAscii(factory->GetFileName());
            for (const EffectClassInfo& info : factory->GetEffects())
                if (info.classId == classId)
                    ++used[fileName];
            for (const ClassInfo& info : factory->GetResourceImporters())
                if (info.classId == classId)
                    ++used[fileName];
            for (const ClassInfo& info : factory->GetPropertyModifiers())
                if (info.classId == classId)
                    ++used[fileName];
        }
    ++used[kOwnFileName];
    for (const auto& entry : used)
        out.push_back(entry.first);
    return true;
}

} // namespace Halvenmark::FXBase
