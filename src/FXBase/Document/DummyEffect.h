#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Document/Effect.h"

namespace Halvenmark::FXBase {

class Property;

// Stands in for a node whose class this build cannot create: it keeps the
// class id of the node it replaces, the properties read for it (each with
// its value text and its group's attributes as read) and everything else an
// effect has, and it is saved under that id, so that reading and writing a
// project does not turn the node into a placeholder for good.
class DummyEffect : public Effect
{
public:
    static constexpr const char* kClassId = "93860A73-485E-4ab2-ADA0-F4B8673AEBF2";
    static constexpr uint32_t kColour = 9868950;

    DummyEffect();
    ~DummyEffect() override;

    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }

    const std::string& GetOriginalClassId() const { return m_originalClassId; }
    // A plain class id: written through the save context's translation.
    void SetOriginalClassId(const std::string& classId)
    {
        m_originalClassId = classId;
        m_classIdAsStored = false;
    }
    // An id as a file stored it that no key turned into a known class: it is
    // written back exactly so, and still takes its place in the running
    // index of the file's ids so that every later id translates as before.
    void SetStoredClassId(const std::string& storedClassId)
    {
        m_originalClassId = storedClassId;
        m_classIdAsStored = true;
    }
    bool IsClassIdAsStored() const { return m_classIdAsStored; }

    // A property a placeholder (node or resource importer) makes for a file
    // entry it does not declare: type 0 text, 1 number, 2 resource, bound to
    // nothing. A number keeps the text read for as long as its values are
    // the ones that text gave, so a save writes it back unchanged. Null for
    // another type.
    static Property* CreatePropertyAsRead(const std::string& name, int32_t type, const std::string& text,
                                          int32_t numChannels);
    // Takes the values a placeholder number holds once its element is read
    // in full (keys are evaluated at time 0) as the ones its text stands for.
    static void RememberReadValue(Property* property);

private:
    std::string m_originalClassId;
    bool m_classIdAsStored = false;
};

} // namespace Halvenmark::FXBase
