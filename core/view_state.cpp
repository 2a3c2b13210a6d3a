/*
 * Hands every caller the same record, initially all zeros, so changes persist between calls.
 */
#include "core/view_state.h"

namespace glimra {

ViewState& View() {
    static ViewState state;
    return state;
}

}  // namespace glimra
