#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace Halvenmark::FXBase {

// One action button a resource offers: its name, which RunAction takes
// back, and four flag bytes for the editor (all 0 for a plain button).
struct NodeAction
{
    std::string name;
    std::array<uint8_t, 4> flags{};

    NodeAction() = default;
    explicit NodeAction(std::string actionName) : name(std::move(actionName)) {}

    bool operator==(const NodeAction& other) const = default;
};

} // namespace Halvenmark::FXBase
