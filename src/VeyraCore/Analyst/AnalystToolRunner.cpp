/*
 * Gives the tool-less runner's answer: an error object for every call, whatever is asked.
 */
#include "VeyraCore/Analyst/AnalystToolRunner.hpp"

namespace veyra {

JSONValue NoTools::run(const std::string&, const JSONValue&, std::stop_token) const {
    return JSONValue::object({{"error", "no tools available"}});
}

}  // namespace veyra
