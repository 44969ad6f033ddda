#pragma once
// Qt's QTRY_ macros report a timeout through Qt Test's own result log and then return from the
// test body; under Google Test nothing reads that log, so a wait that timed out let the test
// pass. Every test program includes this header first (the build adds it), so the same macros
// fail the Google Test that is running.
#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY2_WITH_TIMEOUT(expr, message, timeout)                                          \
    do {                                                                                           \
        const bool quorvelWaitOk = QTest::qWaitFor([&]() { return bool(expr); }, timeout);         \
        ASSERT_TRUE(quorvelWaitOk)                                                                 \
            << "timed out after " << (timeout) << " ms waiting for " << #expr << " " << (message); \
    } while (false)
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) QTRY_VERIFY2_WITH_TIMEOUT(expr, "", timeout)
#define QTRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, 5000)
#define QTRY_VERIFY(expr) QTRY_VERIFY2_WITH_TIMEOUT(expr, "", 5000)
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                         \
    QTRY_VERIFY2_WITH_TIMEOUT((expr) == (expected), "(" #expr " == " #expected ")", timeout)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)
