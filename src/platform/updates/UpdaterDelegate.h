#pragma once

#include "platform/updates/UpdateCheckResult.h"
#include "platform/updates/UpdateState.h"

// Optional observer of the updater, for callers that want to follow its checks.
class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;

    // Every check ends here once, whatever its outcome, before the user driver shows it.
    // A skipped version still arrives as the UpdateItem it is.
    virtual void updaterFinishedCheck(const UpdateCheckResult &, const UpdateState &) {}
};
