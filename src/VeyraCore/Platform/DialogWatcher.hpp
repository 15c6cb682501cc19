#pragma once

#include "VeyraCore/Models/DialogEvent.hpp"
#include "VeyraCore/Support/Channel.hpp"

namespace veyra {

// Finds permission dialogs on screen and reports their life as events. An implementation is shared by reference.
class DialogWatcher {
public:
    virtual ~DialogWatcher() = default;

    // Created once with the watcher, read by one consumer; stopping the watcher does not end it.
    virtual Channel<DialogEvent>& events() = 0;
    // Whether this program may read other programs' windows and texts (the accessibility permission).
    virtual bool isAuthorized() const = 0;
    // Begins watching; throws when not authorised. Starting a watcher that is already watching does nothing.
    virtual void start() = 0;
    // Stops watching and emits `closed` for every dialog still tracked.
    virtual void stop() = 0;
};

}  // namespace veyra
