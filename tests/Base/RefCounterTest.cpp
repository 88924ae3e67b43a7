#include "Base/RefCounter.h"

#include <gtest/gtest.h>

#include "Base/CountedTestObject.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::Counted;

TEST(RefCounterTest, LastReleaseDestroys)
{
    bool destroyed = false;
    Counted* object = new Counted(&destroyed);
    EXPECT_EQ(object->GetRefCount(), 1);
    object->AddRef();
    EXPECT_EQ(object->Release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(RefCounterTest, MisuseIsReportedWithItsTexts)
{
    TestSupport::ReportCapture capture;
    bool destroyed = false;
    Counted* object = new Counted(&destroyed);
    delete object; // one reference still held
    auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Assert);
    EXPECT_EQ(reports[0].condition, "m_refCount==0");
    EXPECT_EQ(reports[0].text, "deleting refcount object with more then 0 references");
    EXPECT_NE(reports[0].file.find("RefCounter.cpp"), std::string::npos);
}

// Storage that outlives the object: deleting it runs the destructors but
// keeps the memory, so misuse of a released object can be observed safely.
class Zombie : public RefCounter
{
public:
    static void operator delete(void*) {}
};

// The sanitizer marks a destroyed object as typeless; these calls touch only
// the count, which is exactly what the test observes.
__attribute__((no_sanitize("vptr"))) void AddRefDestroyed(RefCounter* object) { object->AddRef(); }
__attribute__((no_sanitize("vptr"))) int32_t ReleaseDestroyed(RefCounter* object) { return object->Release(); }
__attribute__((no_sanitize("vptr"))) int32_t CountOfDestroyed(RefCounter* object) { return object->GetRefCount(); }

TEST(RefCounterTest, UseAfterTheLastReleaseIsReported)
{
    alignas(Zombie) static unsigned char storage[sizeof(Zombie)];
    TestSupport::ReportCapture capture;

    RefCounter* object = new (storage) Zombie;
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(capture.Count(), 0u);

    AddRefDestroyed(object);
    auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_refCount>0");
    EXPECT_EQ(reports[0].text, "adding refcount on 0 refcount object");
    EXPECT_EQ(CountOfDestroyed(object), 1);

    object = new (storage) Zombie;
    object->Release();
    EXPECT_EQ(ReleaseDestroyed(object), -1); // reported, and not deleted again
    reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_refCount>0");
    EXPECT_EQ(reports[0].text, "object is allready released");
}

} // namespace
} // namespace Halvenmark::Core
