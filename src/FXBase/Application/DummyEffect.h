#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Application/Effect.h"

namespace Halvenmark::FXBase {

// Stands in for a node whose class this build cannot create: it keeps the
// class id of the node it replaces, and the node is saved under that id, so
// that reading and writing a project does not turn the node into a
// placeholder for good.
class DummyEffect : public Effect
{
public:
    static constexpr const char* kClassId = "93860A73-485E-4ab2-ADA0-F4B8673AEBF2";
    static constexpr uint32_t kColour = 9868950;

    DummyEffect();
    ~DummyEffect() override = default;

    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }
    uint32_t GetColour() const override { return m_colour; }

    const std::string& GetOriginalClassId() const { return m_originalClassId; }
    void SetOriginalClassId(const std::string& classId) { m_originalClassId = classId; }

private:
    std::string m_originalClassId;
    uint32_t m_colour = kColour;
};

} // namespace Halvenmark::FXBase
