// One window's script bridge: takes the text a page posted, decides it and yields the answer
// for the page, if any. Backends only carry texts between the engine and this type.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/bridge/access.hpp"
#include "shell/core/bridge/key.hpp"
#include "shell/core/bridge/message.hpp"
#include "shell/core/bridge/modules.hpp"
#include "shell/core/bridge/permissions.hpp"

namespace shell::core::bridge {

enum class Settlement { resolve, reject };

struct Answer {
  Settlement settlement = Settlement::reject;
  std::uint64_t id = 0;  // the call's callback id to resolve, its error id to reject
  std::string value;     // JSON text; refusals are JSON strings
};

// The script a backend evaluates in the page to settle the call.
std::string answer_script(const Answer& answer);

// Receives one diagnostic line (no newline) about a dropped message.
using DiagnosticSink = std::function<void(std::string_view line)>;
void write_to_stderr(std::string_view line);

// Fixed texts of the bridge.
inline constexpr std::string_view key_mismatch_line =
    "bridge: dropped a call whose key does not match this run's bridge key";
inline constexpr std::string_view channel_not_found = "channel data not found";

class Bridge {
 public:
  // `permissions`, `modules` and `key` belong to the application and outlive the bridge.
  Bridge(const PermissionSet& permissions, const ModuleRegistry& modules, const BridgeKey& key,
         OriginClassifier origins, DiagnosticSink diagnostics = write_to_stderr);

  // Decides one posted message from `source`. Nothing when the call is dropped: malformed text
  // or a wrong key, each reported with one diagnostic line.
  std::optional<Answer> handle(std::string_view message_text, const CallSource& source);

  const OriginClassifier& origins() const noexcept { return m_origins; }

 private:
  Answer dispatch(const Decision& decision, std::string_view command, const Message& message);

  const PermissionSet& m_permissions;
  const ModuleRegistry& m_modules;
  const BridgeKey& m_key;
  OriginClassifier m_origins;
  DiagnosticSink m_diagnostics;
  // Permission lookups of concurrent calls do not interleave.
  std::mutex m_mutex;
};

}  // namespace shell::core::bridge
