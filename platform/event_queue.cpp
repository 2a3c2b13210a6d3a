/*
 * Entries join one deque at the back and leave from the front; pushing can remove waiting entries
 * the newcomer supersedes, and popping discards stale repeats.
 */
#include "platform/event_queue.h"

#include <algorithm>

namespace glimra {

void EventQueue::Push(Event event) { queue_.push_back({std::move(event), 0, false}); }

void EventQueue::PushResized() {
    std::erase_if(queue_, [](const Entry& e) { return e.event.type == EventType::Resized; });
    queue_.push_back({{EventType::Resized, 0, 0, {}}, 0, false});
}

void EventQueue::PushKey(Event event, unsigned key, bool repeat) {
    // A first press still waiting has repeat false, so it survives and runs before this repeat,
    // which joins at the back.
    if (repeat) std::erase_if(queue_, [key](const Entry& e) { return e.repeat && e.key == key; });
    queue_.push_back({std::move(event), key, repeat});
}

std::optional<Event> EventQueue::Pop(const std::function<bool(unsigned key)>& held) {
    while (!queue_.empty()) {
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        // The short circuit keeps held from being asked about entries pushed without a key, whose
        // key is 0.
        if (entry.repeat && !held(entry.key)) continue;
        return std::move(entry.event);
    }
    return std::nullopt;
}

}  // namespace glimra
