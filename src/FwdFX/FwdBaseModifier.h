#pragma once

#include <cstdint>
#include <initializer_list>

#include "FXBase/Document/Effect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {
struct PropertyQuery;
}

namespace Halvenmark::FwdFX {

// The document side of a node whose engine node has no transform of its
// own: post effects, image and video processing, layer effects, meshing
// operators and value modifiers. Besides keeping the engine node in step it
// tells post-processing and video engine nodes when their settings or time
// range changed, so that they process again.
class FwdBaseModifier : public FXBase::Effect
{
public:
    static constexpr float kPropertyStep = 0.01f;

    FwdBaseModifier();
    ~FwdBaseModifier() override;

    bool Initialise() override;
    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    float GetViewportScale() const override;

    // A modifier wrapper keeps its own node colour whatever colour the
    // registry gave its type.
    uint32_t GetColour() const override;

    virtual const char* GetNodeTypeName() const { return "Node"; }

    bool IsInitialised() const { return m_initialised; }

    // ---- Value modifier wrappers ------------------------------------------------
    // Every wrapper of an engine value modifier looks the same in the editor:
    // this colour, and display kind 5 (values) or 6 (utilities, resources).
    static constexpr uint32_t kModifierNodeColour = 0xFFFFAA;
    static constexpr int32_t kValueModifierDisplay = 5;
    static constexpr int32_t kUtilityModifierDisplay = 6;

    // The engine node an UpdateEngineNode call writes: the given one when it
    // is of the engine class (type prime and C++ type both), else the
    // wrapper's own.
    template <typename Engine>
    static Engine& ChooseEngineNode(Scenegraph::BaseNode* given, Engine& own);
    // The same where the given node need only be a kind of `prime`: a
    // family's prime that the engine class shares with its relatives.
    template <typename Engine>
    static Engine& ChooseEngineNode(Scenegraph::BaseNode* given, uint32_t prime, Engine& own);

protected:
    // Display kind and node colour of a modifier wrapper, and its default
    // name.
    void SetModifierDisplay(int32_t displayKind, const char* typeName);
    // Declares the read-only "Current Value" of the wrapper's engine result.
    void DeclareCurrentValue(const char* group, float* storage);
    // Copies the engine result into the "Current Value" storage and shows it
    // as "%f" text; nothing when the wrapper has no such property.
    void WriteCurrentValue(const char* group, float* storage, float value);
    // Answers the queries every modifier wrapper shares: the "Operation"
    // list (held keys), the read-only "Current Value", held keys and list
    // widgets for the named choices, toggles for the named switches. False
    // when the query is none of those.
    bool AnswerModifierQuery(FXBase::PropertyQuery& query, std::initializer_list<const char*> choices,
                             std::initializer_list<const char*> switches);

private:
    bool m_initialised = false;
    bool m_modifierColour = false;
    // The read-out and the value it shows, so an unchanged result is not
    // formatted again.
    FXBase::Property* m_currentValueProperty = nullptr;
    float m_shownValue = 0.0f;
    bool m_valueShown = false;
};

template <typename Engine>
Engine& FwdBaseModifier::ChooseEngineNode(Scenegraph::BaseNode* given, Engine& own)
{
    return ChooseEngineNode(given, Engine::m_nodeTypeId, own);
}

template <typename Engine>
Engine& FwdBaseModifier::ChooseEngineNode(Scenegraph::BaseNode* given, uint32_t prime, Engine& own)
{
    if (given && given->IsAKindOf(prime))
    {
        if (auto* engine = dynamic_cast<Engine*>(given))
            return *engine;
    }
    return own;
}

} // namespace Halvenmark::FwdFX
