/*
 * One thread works in two stages: it initialises fontconfig at once, then waits for a promised
 * bool that says whether to list Qt's font families. ListFonts answers true and the destructor
 * false; release lets the first answer count, since a promise can be set only once.
 */
#include "KorvelPodcast/Shell/FontWarmUp.hpp"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace KorvelPodcast {

FontWarmUp::FontWarmUp() {
    thread_ = std::thread([listFonts = listFonts_.get_future()]() mutable {
        FcInit();
        if (listFonts.get())
            QFontDatabase::families();
    });
}

FontWarmUp::~FontWarmUp() {
    // Without an answer the thread would wait for good, and so would the join below.
    release(false);
    if (thread_.joinable())
        thread_.join();
}

void FontWarmUp::release(bool listFonts) {
    if (released_)
        return;
    released_ = true;
    listFonts_.set_value(listFonts);
}

FontWarmUp::ListFonts::ListFonts(FontWarmUp& warmUp) : warmUp_(warmUp) { warmUp_.release(true); }

FontWarmUp::ListFonts::~ListFonts() {
    if (warmUp_.thread_.joinable())
        warmUp_.thread_.join();
}

} // namespace KorvelPodcast
