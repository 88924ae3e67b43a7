/*
 * Gives link tests a node class with one int property, a factory query that makes more of it, and
 * a fixture around both. SetUp registers the query with a fresh factory manager before it makes
 * the document current, and tests get named, initialised nodes from Make. The query answers with
 * the same class id that the node's constructor sets, so the two have to change together.
 */
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/DocumentNodeSupport.h"

namespace Halvenmark::FXBase::Testing {

inline constexpr const char* kTestClassId = "5E1F0000-0000-4000-8000-000000000001";

// A test node with one int property "Main"/"Level" and its class set, so
// that the factory below can make more of it.
class LinkEffect : public TestEffect
{
public:
    LinkEffect()
    {
        AddIntProperty("Main", "Level", "1", &m_level);
        EffectClassInfo info;
        info.classId = kTestClassId;
        SetClassInfo(info);
    }
    int32_t m_level = 0;
};

inline intptr_t LinkQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kTestClassId);
    if (field == Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Link");
    // The pointer becomes a Node* before it becomes an integer, so that casting the answer back to
    // Node* gives the right address whatever the class layout. The new node belongs to whoever
    // asked.
    if (field == Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<Node*>(new LinkEffect()));
    return 0;
}

// A current document and a process-wide factory manager that makes
// LinkEffects.
class LinkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FactoryManager());
        auto* factory = new Factory();
        factory->SetEffectQuery(&LinkQuery);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<Document>();
        Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // The document goes first, while the factory manager it was used with is still held.
        m_document.reset();
        m_factories = nullptr;
        FactoryManager::ResetInstance();
    }

    static Core::Ref<LinkEffect> Make(const std::string& name)
    {
        auto node = Core::MakeRefAdopted(new LinkEffect());
        node->SetName(name);
        node->GenerateNewGuid();
        node->Initialise();
        return node;
    }

    Core::Ref<FactoryManager> m_factories;
    std::unique_ptr<Document> m_document;
};

} // namespace Halvenmark::FXBase::Testing
