#pragma once

#include <string>
#include <vector>

#include "VeyraCore/Analyst/ToolHandler.hpp"
#include "VeyraCore/Evidence/VirusTotal.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Settings/SecretStore.hpp"
#include "VeyraCore/Settings/Settings.hpp"

// The analyst tools that need no access to the operating system: the known-publisher directory and VirusTotal,
// the latter only ever for the file under review. They live with the evidence because the VirusTotal client does.
namespace veyra::CoreTools {

// lookup_publisher, then virustotal_hash when VirusTotal is enabled and a key is stored (an empty key counts).
// The key and the evidence's hashes are read here, once; later changes do not reach the handlers.
std::vector<ToolHandler> handlers(const PublisherDirectory& publishers, const SecretStore& secrets,
                                  const Settings& settings, const std::vector<EvidenceItem>& evidence,
                                  VirusTotal client = VirusTotal());

// {"team_id": text of at most 20 characters}: the publisher under exactly that team identifier.
ToolHandler lookupPublisher(const PublisherDirectory& publishers);

// {"sha256": 64 characters}: VirusTotal's counts for that hash, which must be the "sha256" fact of one of the
// items, letter case included; any other hash is refused before anything is sent.
ToolHandler virusTotalHash(std::string apiKey, const std::vector<EvidenceItem>& evidence,
                           VirusTotal client = VirusTotal());

}  // namespace veyra::CoreTools
