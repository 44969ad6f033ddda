#pragma once

#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {

// A QTRY wait that times out records the failure with QtTest and returns from the test, which
// gtest then counts as passed. Fixtures call this from TearDown so the time-out fails the test
// it happened in. QtTest's failed flag never clears, so only its first rise is reported.
inline void expectNoQtWaitTimedOut()
{
    static bool reported = false;
    if (!reported && QTest::currentTestFailed()) {
        reported = true;
        ADD_FAILURE() << "a QTRY wait timed out in this test";
    }
}

// The same check for a plain TEST: declared first, it runs however the test returns.
struct QtWaitGuard {
    QtWaitGuard() = default;
    QtWaitGuard(const QtWaitGuard &) = delete;
    QtWaitGuard &operator=(const QtWaitGuard &) = delete;
    ~QtWaitGuard() { expectNoQtWaitTimedOut(); }
};

} // namespace quorvel::test
