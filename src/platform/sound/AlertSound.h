#pragma once

// The desktop's alert sound for a failed job: the sound theme's "dialog-warning" event
// (else "bell") through libcanberra, which plays where the desktop has a sound server; the
// X bell where it cannot play.
namespace AlertSound {

void play();

} // namespace AlertSound
