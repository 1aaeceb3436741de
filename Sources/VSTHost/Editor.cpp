/*
 * Hosts a plug-in's own editor window: it creates the view, attaches it to an X11 parent window
 * and passes resize requests to the host's callback. The Frame object given to the view also
 * stores the file descriptors and timers that the plug-in registers. The host's event loop does
 * the waiting: it lists these entries through the C functions, reports what is ready or due, and
 * re-reads the lists when the generation changes. Asking for the size or attaching prepares the
 * same view, and detaching undoes both.
 */
#include "VSTHost/Plugin.hpp"

#include <cstring>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

// The SDK copy lacks common/commoniids.cpp.
namespace Steinberg {
// Defines the static iid members that queryInterface compares against; without them the program
// would not link.
DEF_CLASS_IID(IPlugView)
DEF_CLASS_IID(IPlugFrame)
namespace Linux {
DEF_CLASS_IID(IRunLoop)
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
} // namespace Linux
} // namespace Steinberg

namespace VSTHost {

inline constexpr int32 maxEditorSide = 8192;
inline constexpr int32 defaultWidth = 680;
inline constexpr int32 defaultHeight = 430;

// The host's plug frame; on this platform it also is the editor's run loop.
class Frame final : public IPlugFrame, public Linux::IRunLoop {
  public:
    explicit Frame(ZBVSTPlugin* owner) : plugin(owner) {}
    // Not owned. Detaching sets it to null, because the plug-in may still hold a reference to this
    // object; resizing and new registrations are refused from then on.
    ZBVSTPlugin* plugin;

    // The IPtr holds a reference, so a handler stays alive while it is listed.
    struct EventEntry {
        IPtr<Linux::IEventHandler> handler;
        int fd;
    };
    struct TimerEntry {
        IPtr<Linux::ITimerHandler> handler;
        uint32 interval;
        uint64_t id;
    };
    std::vector<EventEntry> events;
    std::vector<TimerEntry> timers;
    // Raised whenever the lists change, so that the host can compare one number instead of copying
    // both lists.
    uint32_t generation = 0;
    // Ids count up and are not reused within a frame, so a late firing of a removed timer finds no
    // entry instead of hitting a newer one.
    uint64_t nextTimer = 1;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        // Both bases derive from FUnknown, so that request is answered with the IPlugFrame side,
        // giving one stable identity. The casts matter: the two interfaces lie at different
        // addresses in the object.
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            addRef();
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override {
        // The count is kept in a local because the member is gone after the delete.
        const uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override {
        if (!plugin || !newSize)
            return kInvalidArgument;
        const int32 w = newSize->getWidth(), h = newSize->getHeight();
        if (w < 1 || w > maxEditorSide || h < 1 || h > maxEditorSide)
            return kInvalidArgument;
        // The host's window is resized before the view is told its new size. Without a callback
        // the view is still told.
        if (plugin->resizeCallback)
            plugin->resizeCallback(plugin->resizeContext, w, h);
        return view ? view->onSize(newSize) : kResultOk;
    }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler,
                                            Linux::FileDescriptor fd) override {
        if (!plugin || !handler || fd < 0)
            return kInvalidArgument;
        events.push_back({handler, fd});
        ++generation;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        const auto before = events.size();
        // Matches by pointer and removes all entries of the handler, so one registered for several
        // descriptors loses them together.
        std::erase_if(events, [&](const EventEntry& e) { return e.handler.get() == handler; });
        if (events.size() == before)
            return kInvalidArgument;
        ++generation;
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        if (!plugin || !handler || ms == 0)
            return kInvalidArgument;
        timers.push_back({handler, static_cast<uint32>(ms), nextTimer++});
        ++generation;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        const auto before = timers.size();
        std::erase_if(timers, [&](const TimerEntry& e) { return e.handler.get() == handler; });
        if (timers.size() == before)
            return kInvalidArgument;
        ++generation;
        return kResultOk;
    }

  private:
    // Starts at 1 for the host's own reference, which detachEditor gives back.
    std::atomic<uint32> references{1};
};

namespace {

// Creates what is missing and keeps the rest, so repeated calls share one view and one frame. If
// createView yields nothing, the view stays null and the next call tries again.
bool prepareEditor(ZBVSTPlugin* p) {
    if (!p->controller) {
        p->editorError = "Das VST3-Plug-in liefert keinen Edit-Controller.";
        return false;
    }
    if (!p->view) {
        IPlugView* created = p->controller->createView(ViewType::kEditor);
        // Takes over the reference that createView returned, without adding another.
        p->view = owned(created);
        if (!created) {
            p->editorError = "Der Hersteller-Editor konnte nicht erzeugt werden.";
            return false;
        }
    }
    if (!p->frame) {
        p->frame = new Frame(p);
        // The frame is set before the view is attached, so the plug-in can already find the run
        // loop while attaching.
        p->view->setFrame(p->frame);
    }
    return true;
}

} // namespace

// Tears the editor down in order: cut the frame off from the plug-in, drop the handlers, remove
// the view from its window, unset its frame, then release both. Exceptions from the view are
// swallowed so that the remaining steps still run. With nothing prepared it merely resets the
// fields.
void detachEditor(ZBVSTPlugin* p) {
    if (p->frame) {
        p->frame->plugin = nullptr;
        // Handlers belong to the plug-in's library: drop them while it is loaded.
        p->frame->events.clear();
        p->frame->timers.clear();
        ++p->frame->generation;
    }
    if (p->view) {
        // removed() is the counterpart of attached(), so a view that was just created for its size
        // skips it.
        if (p->editorAttached) {
            try {
                p->view->removed();
            } catch (...) {
            }
        }
        try {
            p->view->setFrame(nullptr);
        } catch (...) {
        }
        p->view = nullptr;
    }
    p->editorAttached = false;
    p->resizeCallback = nullptr;
    p->resizeContext = nullptr;
    if (p->frame) {
        p->frame->events.clear();
        p->frame->timers.clear();
        // Gives back the host's reference; the object lives on if the plug-in still holds one.
        p->frame->release();
        p->frame = nullptr;
    }
}

} // namespace VSTHost

using namespace VSTHost;

extern "C" {

int32_t ZBVSTEditorSize(ZBVSTPlugin* p, int32_t* width, int32_t* height) {
    if (!p || !width || !height)
        return 0;
    try {
        if (!prepareEditor(p))
            return 0;
        ViewRect rect;
        // A missing or empty size still counts as success, with 680 × 430 as the fallback; an
        // oversized one, such as 9000 wide, is an error.
        if (p->view->getSize(&rect) != kResultOk || rect.getWidth() <= 0 || rect.getHeight() <= 0) {
            *width = defaultWidth;
            *height = defaultHeight;
            return 1;
        }
        if (rect.getWidth() > maxEditorSide || rect.getHeight() > maxEditorSide) {
            p->editorError = "Das Plug-in meldet eine ungueltige Fenstergroesse.";
            return 0;
        }
        *width = rect.getWidth();
        *height = rect.getHeight();
        return 1;
    } catch (...) {
        p->editorError = "Der Hersteller-Editor hat beim Vorbereiten einen Fehler ausgeloest.";
        return 0;
    }
}

int32_t ZBVSTAttachEditor(ZBVSTPlugin* p, uintptr_t parentWindow, ZBVSTResizeCallback callback,
                          void* context) {
    if (!p || parentWindow == 0 || p->editorAttached)
        return 0;
    try {
        if (!prepareEditor(p))
            return 0;
        if (p->view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultOk) {
            p->editorError = "Der Hersteller-Editor unterstuetzt diesen Fenstertyp nicht.";
            return 0;
        }
        // Set before attaching, because the view may ask for a resize from inside attached(). A
        // refusal clears both again but keeps the view for another attempt.
        p->resizeCallback = callback;
        p->resizeContext = context;
        if (p->view->attached(reinterpret_cast<void*>(parentWindow), kPlatformTypeX11EmbedWindowID) !=
            kResultOk) {
            p->editorError = "Der Hersteller-Editor konnte nicht am Fenster angebracht werden.";
            p->resizeCallback = nullptr;
            p->resizeContext = nullptr;
            return 0;
        }
        p->editorAttached = true;
        // Attaching may have changed the size, so it is read again and passed first to the host,
        // then to the view. An unusable size is ignored and the attach still succeeds.
        ViewRect rect;
        if (p->view->getSize(&rect) == kResultOk && rect.getWidth() >= 1 &&
            rect.getWidth() <= maxEditorSide && rect.getHeight() >= 1 && rect.getHeight() <= maxEditorSide) {
            if (p->resizeCallback)
                p->resizeCallback(p->resizeContext, rect.getWidth(), rect.getHeight());
            p->view->onSize(&rect);
        }
        p->editorError.clear();
        return 1;
    } catch (...) {
        p->editorError = "Der Hersteller-Editor hat beim Oeffnen einen Fehler ausgeloest.";
        return 0;
    }
}

void ZBVSTDetachEditor(ZBVSTPlugin* p) {
    if (p)
        detachEditor(p);
}

void ZBVSTCopyEditorError(ZBVSTPlugin* p, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return;
    const std::string empty;
    const std::string& text = p ? p->editorError : empty;
    // Leaves room for the terminating zero: a buffer of 4 receives three bytes of the text.
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

uint32_t ZBVSTRunLoopGeneration(ZBVSTPlugin* p) {
    return p && p->frame ? p->frame->generation : 0;
}

int32_t ZBVSTRunLoopFileDescriptors(ZBVSTPlugin* p, int32_t* fds, int32_t capacity) {
    if (!p || !p->frame)
        return 0;
    const auto& events = p->frame->events;
    // Returns the full count even when fewer fit: with three entries and capacity 2, two are
    // written and 3 is returned. A null array asks for the count alone.
    for (int32_t i = 0; fds && i < capacity && i < static_cast<int32_t>(events.size()); ++i)
        fds[i] = events[static_cast<std::size_t>(i)].fd;
    return static_cast<int32_t>(events.size());
}

void ZBVSTRunLoopFileDescriptorReady(ZBVSTPlugin* p, int32_t fd) {
    if (!p || !p->frame)
        return;
    // A handler may unregister itself while it runs.
    std::vector<IPtr<Linux::IEventHandler>> due;
    for (const auto& e : p->frame->events)
        if (e.fd == fd)
            due.push_back(e.handler);
    for (auto& handler : due) {
        try {
            handler->onFDIsSet(fd);
        } catch (...) {
        }
    }
}

int32_t ZBVSTRunLoopTimers(ZBVSTPlugin* p, uint64_t* ids, uint32_t* intervals, int32_t capacity) {
    if (!p || !p->frame)
        return 0;
    const auto& timers = p->frame->timers;
    for (int32_t i = 0; i < capacity && i < static_cast<int32_t>(timers.size()); ++i) {
        if (ids)
            ids[i] = timers[static_cast<std::size_t>(i)].id;
        if (intervals)
            intervals[i] = timers[static_cast<std::size_t>(i)].interval;
    }
    return static_cast<int32_t>(timers.size());
}

void ZBVSTRunLoopTimerFired(ZBVSTPlugin* p, uint64_t id) {
    if (!p || !p->frame)
        return;
    // The copied reference keeps the handler alive if it unregisters itself in onTimer; an unknown
    // id does nothing.
    IPtr<Linux::ITimerHandler> handler;
    for (const auto& t : p->frame->timers)
        if (t.id == id)
            handler = t.handler;
    if (handler) {
        try {
            handler->onTimer();
        } catch (...) {
        }
    }
}

} // extern "C"
