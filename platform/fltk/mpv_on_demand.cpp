// libmpv, loaded when the first movie is played rather than when the viewer
// starts: linking it pulls in some two hundred shared libraries (the whole
// media stack), whose loading and relocation would otherwise be paid before
// the first picture of every session. These definitions stand in for the
// client API functions the movie object uses and forward to the real ones.
// Without libmpv on the machine, mpv_create gives null: no movie plays.
#include <mpv/client.h>

#include "core/library_on_demand.h"

namespace {

struct Api {
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option) setOption = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_command_async) commandAsync = nullptr;
    decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    bool complete = false;
};

const Api& TheApi() {
    static const Api api = [] {
        Api a;
        void* library = glimra::OpenLibrary("libmpv.so.2");
        using glimra::Bind;
        a.complete = Bind(library, "mpv_create", a.create) && Bind(library, "mpv_initialize", a.initialize) &&
                     Bind(library, "mpv_terminate_destroy", a.terminateDestroy) &&
                     Bind(library, "mpv_set_option", a.setOption) &&
                     Bind(library, "mpv_set_option_string", a.setOptionString) &&
                     Bind(library, "mpv_command_async", a.commandAsync) &&
                     Bind(library, "mpv_set_property_async", a.setPropertyAsync) &&
                     Bind(library, "mpv_wait_event", a.waitEvent) &&
                     Bind(library, "mpv_set_wakeup_callback", a.setWakeupCallback);
        return a;
    }();
    return api;
}

}  // namespace

// Every handle comes from mpv_create, which gives null unless the whole API
// was found; the others are only ever called with such a handle.
extern "C" {

mpv_handle* mpv_create(void) { return TheApi().complete ? TheApi().create() : nullptr; }
int mpv_initialize(mpv_handle* ctx) { return TheApi().initialize(ctx); }
void mpv_terminate_destroy(mpv_handle* ctx) { TheApi().terminateDestroy(ctx); }
int mpv_set_option(mpv_handle* ctx, const char* name, mpv_format format, void* data) {
    return TheApi().setOption(ctx, name, format, data);
}
int mpv_set_option_string(mpv_handle* ctx, const char* name, const char* data) {
    return TheApi().setOptionString(ctx, name, data);
}
int mpv_command_async(mpv_handle* ctx, uint64_t reply_userdata, const char** args) {
    return TheApi().commandAsync(ctx, reply_userdata, args);
}
int mpv_set_property_async(mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format,
                           void* data) {
    return TheApi().setPropertyAsync(ctx, reply_userdata, name, format, data);
}
mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) { return TheApi().waitEvent(ctx, timeout); }
void mpv_set_wakeup_callback(mpv_handle* ctx, void (*cb)(void* d), void* d) {
    TheApi().setWakeupCallback(ctx, cb, d);
}

}  // extern "C"
