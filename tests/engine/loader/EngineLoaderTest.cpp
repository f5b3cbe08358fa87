#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "../../support/EngineLibrary.h"
#include "Tarquo.h"

using testsupport::EngineLibraryLoaded;

// Starting and ending the engine load nothing; the first call that needs the engine loads it,
// from every thread at once, and finds the engine started as often as was asked for.
TEST(EngineLoader, StartsAskedForBeforeTheLoadAreMadeByIt) {
    if (EngineLibraryLoaded()) GTEST_SKIP() << "an earlier test of this process loaded the engine";
    EXPECT_EQ(Tarquo_FiniLib(), TARQUO_OK);  // ends nothing
    EXPECT_EQ(Tarquo_InitLib(), TARQUO_OK);
    EXPECT_EQ(Tarquo_InitLib(), TARQUO_OK);
    EXPECT_EQ(Tarquo_FiniLib(), TARQUO_OK);
    EXPECT_FALSE(EngineLibraryLoaded());

    std::vector<TarquoInstance> made(8, nullptr);
    std::vector<int> results(made.size(), -1);
    {
        std::vector<std::jthread> callers;
        for (std::size_t i = 0; i < made.size(); ++i)
            callers.emplace_back([&, i] { results[i] = Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &made[i]); });
    }
    EXPECT_TRUE(EngineLibraryLoaded());
    for (int rc : results) EXPECT_EQ(rc, TARQUO_OK);
    EXPECT_EQ(std::set<TarquoInstance>(made.begin(), made.end()).size(), made.size());
    for (TarquoInstance inst : made) EXPECT_EQ(Tarquo_FreeInstance(inst), TARQUO_OK);

    // One start was left standing: one end ends the engine.
    EXPECT_EQ(Tarquo_FiniLib(), TARQUO_OK);
    TarquoInstance late = nullptr;
    EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &late), TARQUO_ERR_NOT_READY);
    EXPECT_EQ(Tarquo_InitLib(), TARQUO_OK);
    EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &late), TARQUO_OK);
    EXPECT_EQ(Tarquo_FreeInstance(late), TARQUO_OK);
    EXPECT_EQ(Tarquo_FiniLib(), TARQUO_OK);
}
