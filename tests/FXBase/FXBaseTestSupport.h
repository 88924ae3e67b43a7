#pragma once

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyQuery.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase::Testing {

// The text a writer produces through a save context over a memory stream.
inline std::string SaveToString(const std::function<bool(SaveContext*)>& save, bool* ok = nullptr)
{
    Core::MemStream stream;
    SaveContext context(&stream);
    const bool saved = save(&context);
    if (ok)
        *ok = saved;
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// Stands in for a document node: a property manager with an owner node, a
// name and a guid, which answers the animatable and angle queries and
// counts change notifications.
class FakeNode : public PropertyManager
{
public:
    FakeNode(std::string name = "N", std::string guid = "G")
        : m_name(std::move(name)), m_guid(std::move(guid))
    {
        // The pointer is only compared with null by the property layer.
        SetOwnerNode(reinterpret_cast<Node*>(this));
    }

    bool QueryProperty(PropertyQuery& query) override
    {
        if (query.m_kind == kQueryAnimatable)
        {
            query.m_animatable = m_animatable;
            return true;
        }
        if (query.m_kind == kQueryIsAngle)
        {
            query.m_isAngle = m_angles;
            return true;
        }
        return PropertyManager::QueryProperty(query);
    }
    void OnPropertyChanged(Property* property) override { m_changed.push_back(property); }
    std::string GetOwnerNodeName() const override { return m_name; }
    std::string GetOwnerNodeGuid() const override { return m_guid; }

    bool m_animatable = true;
    bool m_angles = false;
    std::vector<Property*> m_changed;

private:
    std::string m_name;
    std::string m_guid;
};

// Switches the whole process to a locale whose decimal separator is a
// comma for the object's lifetime, building one with localedef when none is
// installed. Available() is false when neither works.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        m_previous = previous ? previous : "C";
        m_available = Switch();
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }

    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool Available() const { return m_available; }

private:
    static bool HasComma() { return std::localeconv()->decimal_point[0] == ','; }

    bool Switch()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_ALL, name) && HasComma())
                return true;
        // Built once per process; glibc reads LOCPATH at each setlocale.
        static TestSupport::TempFolder folder;
        static const bool built = [] {
            const std::string command =
                "localedef -i de_DE -f UTF-8 " + folder.Path() + "/de_DE.UTF-8 >/dev/null 2>&1";
            return std::system(command.c_str()) == 0;
        }();
        if (!built)
            return false;
        ::setenv("LOCPATH", folder.Path().c_str(), 1);
        const bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") && HasComma();
        ::unsetenv("LOCPATH");
        return ok;
    }

    std::string m_previous;
    bool m_available = false;
};

} // namespace Halvenmark::FXBase::Testing
