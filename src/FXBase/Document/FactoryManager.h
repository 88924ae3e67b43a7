#pragma once

#include <set>
#include <string>
#include <vector>

#include "Base/RefCounter.h"
#include "FXBase/Document/Factory.h"

namespace Halvenmark::Core {
class XmlDocument;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

// The owner of every factory and the place where the document layer asks
// for a new node, importer or modifier by class id. The first manager made
// is the process-wide instance.
class FactoryManager : public Core::RefCounter
{
public:
    FactoryManager();
    ~FactoryManager() override;

    static FactoryManager* GetInstance() { return m_instance; }
    // For tests that need a clean slate.
    static void ResetInstance() { m_instance = nullptr; }

    // False, with a report, once factories were added.
    bool Initialise();
    // The manager owns the factory from then on.
    bool AddFactory(Factory* factory);
    bool RemoveFactory(Factory* factory);
    bool DeleteFactory(Factory* factory);
    void DestroyFactories();
    int32_t GetNumFactories() const { return static_cast<int32_t>(m_factories.size()); }

    bool GetEffectClassInfos(std::vector<EffectClassInfo>& out) const;
    bool GetResourceImporterClassInfos(std::vector<ClassInfo>& out) const;
    bool GetPropertyModifierClassInfos(std::vector<ClassInfo>& out) const;
    bool HasEffectClass(const std::string& classId) const;
    // False only when no factory lists a node type whose id begins with the
    // packed characters (Factory::PackClassIdPrefix): an id that fails this
    // is not one HasEffectClass knows.
    bool MayHaveEffectClassPrefix(uint32_t packedPrefix) const;

    // The first factory that lists the id exactly (case-sensitive) and
    // creates the object wins.
    Node* CreateEffect(const std::string& classId);
    ResourceImporter* CreateResourceImporter(const std::string& classId);
    PropertyModifier* CreatePropertyModifier(const std::string& classId);

    bool ApplySettings(Core::XmlDocument* document);
    // The lower-case file names of the providers of the classes, always with
    // the document layer's own.
    bool CollectUsedFactories(const std::set<std::string>& classIds, std::vector<std::string>& out) const;

private:
    static FactoryManager* m_instance;

    std::vector<Factory*> m_factories;
};

} // namespace Halvenmark::FXBase
