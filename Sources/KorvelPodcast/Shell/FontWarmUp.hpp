#pragma once

// Reads fontconfig's configuration on a thread of its own while QApplication connects to the display, and
// then Qt's font list, so that the loading window's first text pays for neither on the main thread (about
// 5 ms of parsing fontconfig's files, and the list, on a start). Qt's font database takes its own lock, so
// the main thread simply waits where it needs the list before the thread has it.
//
// Made in main before QApplication; it reads Qt's font list once ListFonts (made right after QApplication, gone
// before it) lets it.

#include <future>
#include <thread>

namespace KorvelPodcast {

class FontWarmUp {
  public:
    // Made before QApplication.
    FontWarmUp();
    // Joins the thread; without a `ListFonts`, the font list is not read.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Made right after QApplication, and gone before it: the font list needs the application, which must
    // outlive the thread's use of it.
    class ListFonts {
      public:
        explicit ListFonts(FontWarmUp& warmUp);
        ~ListFonts();
        ListFonts(const ListFonts&) = delete;
        ListFonts& operator=(const ListFonts&) = delete;

      private:
        FontWarmUp& warmUp_;
    };

  private:
    void release(bool listFonts);

    std::promise<bool> listFonts_;
    bool released_ = false;
    std::thread thread_;
};

} // namespace KorvelPodcast
