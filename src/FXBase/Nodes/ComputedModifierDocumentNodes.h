#pragma once

#include <string>

#include "FXBase/Nodes/ModifierDocumentNodes.h"
#include "Scenegraph/Modifiers/AccumulatorModifierNode.h"
#include "Scenegraph/Modifiers/CSVModifierNode.h"
#include "Scenegraph/Modifiers/DelayModifierNode.h"
#include "Scenegraph/Modifiers/ExpressionModifierNode.h"

namespace Halvenmark::FXBase {

class Resource;

class DelayModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "7068A18F-9E7B-42A9-A867-C60F5C8274FC";

    DelayModifierNode();
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Delay Value"; }

    Scenegraph::DelayModifierNode& GetDelay() { return m_engine; }

private:
    Scenegraph::DelayModifierNode m_engine;
    float m_value = 0.0f;
    float m_delayTime = 1.0f;
    float m_scale = 1.0f;
};

class AccumulatorModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "1B779B12-8EC3-4006-8A18-E0AC370A46B7";

    AccumulatorModifierNode();
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Accumulator"; }

    Scenegraph::AccumulatorModifierNode& GetAccumulator() { return m_engine; }

private:
    Scenegraph::AccumulatorModifierNode m_engine;
    float m_value = 0.0f;
    int32_t m_accumulatorMode = 0;
    int32_t m_wrapMode = 0;
    float m_attack = 1.0f;
    float m_changeThreshold = 0.0f;
    float m_scale = 1.0f;
    float m_maxValue = 1.0f;
};

class ExpressionModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "1A111834-FB95-4BED-B5E9-A887F5B36C3F";

    ExpressionModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool IsValid() const override { return m_engine.m_valid != 0; }
    const char* GetNodeTypeName() const override { return "Expression"; }

    Scenegraph::ExpressionModifierNode& GetExpression() { return m_engine; }

private:
    Scenegraph::ExpressionModifierNode m_engine;
    std::string m_expression;
    float m_values[4] = {};
};

class CSVModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "C9573DE4-8F57-4F0D-93F2-BEBB24272690";

    CSVModifierNode();
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Read CSV File"; }

    Scenegraph::CSVModifierNode& GetReader() { return m_engine; }

private:
    Scenegraph::CSVModifierNode m_engine;
    Resource* m_csvFile = nullptr;
    float m_readIndex = 0.0f;
    float m_rowIndex = 0.0f;
    int32_t m_selectionMode = 0;
    float m_scale = 1.0f;
};

} // namespace Halvenmark::FXBase
