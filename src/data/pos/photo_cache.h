#pragma once

// The menu photo cache: downloaded menu photos in the folder "corvane_photos" of the
// application-support folder, each named by the SHA-1 of its address.

#include <QString>

namespace corvane {

class PhotoCache {
public:
    // Makes sure the photo folder exists (with missing parents) and remembers it. Throws when
    // the folder cannot be made.
    static void init();
    // The remembered folder (empty before init).
    static QString folder();
};

} // namespace corvane
