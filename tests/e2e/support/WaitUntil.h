#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

class Session;

// Polls condition, letting the event loop run between polls, until it holds or the
// deadline passes. On a timeout it saves what was on screen into the session's folder
// and fails with what was awaited, the screenshot's path and the windows that were
// viewable: ASSERT_TRUE(waitUntil(session, ..., 2s, "the popover maps")).
::testing::AssertionResult waitUntil(Session &session, const std::function<bool()> &condition,
                                     std::chrono::milliseconds deadline, std::string_view what);
