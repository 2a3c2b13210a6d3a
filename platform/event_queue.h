// The program's own event queue, kept by the platform implementations:
// events in the order they came, a new window-resized event replacing one
// still waiting, and key auto-repeat kept from running ahead of the user.
//
// A held key repeats faster than a step can load a large picture. Left
// alone, the repeats pile up while the key is held and go on stepping long
// after it is let go. So a repeat replaces the repeat of the same key still
// waiting (only the newest counts), and when its turn comes it runs only if
// the key is still held. A first press always runs.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "platform/platform.h"

namespace glimra {

class EventQueue {
public:
    void Push(Event event);
    // A new one replaces one still waiting.
    void PushResized();
    // A shortcut's menu event from a press of key (the platform's own key
    // code); repeat: the key's auto-repeat, not a new press.
    void PushKey(Event event, unsigned key, bool repeat);
    // The next event to run, or none. held(key) tells whether a key is down
    // now; a repeat whose key is up is dropped and the next event taken.
    std::optional<Event> Pop(const std::function<bool(unsigned key)>& held);
    bool Empty() const { return queue_.empty(); }

private:
    struct Entry {
        Event event;
        unsigned key = 0;
        bool repeat = false;
    };
    std::deque<Entry> queue_;
};

}  // namespace glimra
