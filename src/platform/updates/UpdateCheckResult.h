#pragma once

#include "platform/updates/UpdateCheckError.h"
#include "platform/updates/UpdateItem.h"

#include <variant>

// The running version is the newest (or newer than the feed's).
struct NoUpdateFound
{
};

// The outcome of one check: nothing newer, a newer release, or why the check failed.
using UpdateCheckResult = std::variant<NoUpdateFound, UpdateItem, UpdateCheckError>;
