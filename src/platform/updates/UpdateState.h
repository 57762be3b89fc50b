#pragma once

// How the check that found an update was started.
struct UpdateState
{
    bool userInitiated = false;
};
