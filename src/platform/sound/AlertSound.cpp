/*
 * Plays the failure alert by trying two theme events in turn on one shared libcanberra context,
 * and beeps through QApplication when there is no context or neither event starts.
 */
#include "platform/sound/AlertSound.h"

#include "platform/logging/LogCategories.h"

#include <QApplication>

#include <canberra.h>

namespace AlertSound {

namespace {

ca_context *soundContext()
{
    // Created once and kept: opening the sound server per beep would cost more than the beep.
    static ca_context *context = [] {
        ca_context *created = nullptr;
        // A failure is kept as well: the static then holds null, and later calls go straight to
        // the beep without another attempt.
        if (ca_context_create(&created) != CA_SUCCESS)
            return static_cast<ca_context *>(nullptr);
        ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "Dropkiln",
                                CA_PROP_APPLICATION_ID, "app.dropkiln.Dropkiln", nullptr);
        return created;
    }();
    return context;
}

bool playEvent(ca_context *context, const char *eventId)
{
    // Playback runs in the background, so true means that it started, not that it was heard.
    return ca_context_play(context, 0, CA_PROP_EVENT_ID, eventId, CA_PROP_EVENT_DESCRIPTION,
                           "Images failed", nullptr) == CA_SUCCESS;
}

} // namespace

void play()
{
    if (ca_context *context = soundContext()) {
        if (playEvent(context, "dialog-warning") || playEvent(context, "bell"))
            return;
    }
    qCDebug(lcShell, "No sound theme event could be played; ringing the X bell");
    QApplication::beep();
}

} // namespace AlertSound
