#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Models/Confidence.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Platform/ApplicationFinder.hpp"
#include "VeyraCore/Platform/ProcessInspector.hpp"
#include "VeyraCore/Platform/RunningProcess.hpp"
#include "VeyraCore/Resolver/ResolveResult.hpp"

namespace veyra {

// Maps the requester name a dialog shows to one program on the machine, with a strategy and a confidence, and
// lists every program that matched. Running processes are tried first, in stages of falling confidence; installed
// applications only when no process matches. It never fails: a name that fits nothing gives no subject and no
// candidates.
class RequesterResolver {
public:
    // Without a finder, installed applications are never consulted.
    explicit RequesterResolver(std::shared_ptr<ProcessInspector> processes,
                               std::shared_ptr<ApplicationFinder> finder = nullptr)
        : processes_(std::move(processes)), finder_(std::move(finder)) {}

    // Lists the running processes, then asks the finder with the requester name as given (a failure of either
    // counts as an empty list), and matches.
    ResolveResult resolve(const std::string& requesterName) const;
    // The same for the prompt's requester name.
    ResolveResult resolve(const PermissionPrompt& prompt) const { return resolve(prompt.requesterName); }

    // The staged matching on lists already gathered; the name is trimmed of blanks first. Reads bundle information
    // files and changes nothing; safe on any thread.
    static ResolveResult resolveName(std::string_view name, const std::vector<RunningProcess>& running,
                                     const std::vector<std::string>& found);

private:
    std::vector<std::string> findApplications(const std::string& name) const;
    static Subject makeSubject(const RunningProcess& process, const std::string& strategy, Confidence confidence);

    std::shared_ptr<ProcessInspector> processes_;
    std::shared_ptr<ApplicationFinder> finder_;
};

}  // namespace veyra
