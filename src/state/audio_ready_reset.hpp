#pragma once
// Clearing the audio cache takes the audio-ready flag from every library of the data directory:
// the cache is one folder shared by all accounts, so no library keeps audio it no longer has.

#include "state/app_state.hpp"

namespace zelt {

// Sets every document's audioReady false and stores it: in each other library's index file,
// rewritten the way the state writes its own (temporary sibling, rename) and only when a flag was
// set, then in `inner`'s index, saved. A file that does not read is left as it is. A write that
// fails answers the writer's error: the current library then keeps its flags in memory and file,
// and the caller keeps the audio they stand for. Counts the clear in `state.audio_cache_clears`
// once the files are written. Call with the state lock held, as `inner`, so that no switch
// installs one of those files meanwhile.
Status reset_audio_ready_everywhere(AppState& state, StateInner& inner);

}  // namespace zelt
