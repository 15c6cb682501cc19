#pragma once

#include <string>
#include <variant>

#include "VeyraCore/Models/DialogInstance.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/Rect.hpp"

namespace veyra {

// What happens to a dialog: appeared, then any number of moves, then at most one close.
struct DialogEvent {
    struct Appeared {
        DialogInstance dialog{};
        friend bool operator==(const Appeared&, const Appeared&) = default;
    };
    struct Moved {
        std::string id{};
        Rect frame{};
        friend bool operator==(const Moved&, const Moved&) = default;
    };
    struct Closed {  // gone, or the watcher stopped while tracking it
        std::string id{};
        friend bool operator==(const Closed&, const Closed&) = default;
    };

    std::variant<Appeared, Moved, Closed> value;

    static DialogEvent appeared(DialogInstance dialog) { return {Appeared{std::move(dialog)}}; }
    static DialogEvent moved(std::string id, Rect frame) { return {Moved{std::move(id), frame}}; }
    static DialogEvent closed(std::string id) { return {Closed{std::move(id)}}; }

    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const DialogEvent&, const DialogEvent&) = default;
    std::size_t hash() const;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::DialogEvent);
