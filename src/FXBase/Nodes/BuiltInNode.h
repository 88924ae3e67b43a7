#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Document/Effect.h"

namespace Halvenmark::FXBase {

struct PropertyOption;

// The frame every built-in node type follows: the node holds its engine node
// by value; values that are not animated reach the engine node only through
// UpdateEngineNode, at initialisation and after every property change; each
// frame the node's time range and activity are written into the engine node
// before the document update.
class BuiltInNode : public Effect
{
public:
    // Display kind of the value modifiers' document nodes.
    static constexpr int32_t kModifierNodeShape = 5;

    bool Initialise() override;
    void Update(const UpdateContext& context) override;
    void OnPropertyChanged(Property* property) override;

    virtual const char* GetNodeTypeName() const = 0;

protected:
    // Start and end (hundredths of a second) of the node's time segments and
    // its active flag, into the engine node.
    void WriteTimeRangeToEngine();
};

// The option lists the built-in nodes answer: value and label, the label
// being the key as well.
struct OptionEntry
{
    int32_t value;
    const char* label;
};
void FillOptions(std::vector<PropertyOption>& out, const OptionEntry* entries, size_t count);

} // namespace Halvenmark::FXBase
