#pragma once

// What the user chose in the update window for a found update.
enum class UpdateChoice {
    Install,    // open the release page
    Skip,       // never announce this version (or an older one) again on its own
    RemindLater // nothing now; the next scheduled check announces it again
};
