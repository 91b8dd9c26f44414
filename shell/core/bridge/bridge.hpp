// One window's script bridge: takes the text a page posted, decides it and yields the answer
// for the page, if any. Backends only carry texts between the engine and this type.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/bridge/access.hpp"
#include "shell/core/bridge/diagnostics.hpp"
#include "shell/core/bridge/key.hpp"
#include "shell/core/bridge/message.hpp"
#include "shell/core/bridge/modules.hpp"
#include "shell/core/bridge/permissions.hpp"
#include "shell/core/bridge/top_document.hpp"

namespace shell::core::bridge {

enum class Settlement { resolve, reject };

struct Answer {
  Settlement settlement = Settlement::reject;
  std::uint64_t id = 0;  // the call's callback id to resolve, its error id to reject
  std::string value;     // JSON text; refusals are JSON strings
  std::string document;  // the nonce of the document that made the call
};

// The script a backend evaluates in the page to settle calls: the page's settle function gets
// each document's answers as one list, and ignores those of any other document.
std::string answer_script(std::span<const Answer> answers);
std::string answer_script(const Answer& answer);

// The answers that become ready in one turn of a backend's main loop, delivered in one script
// evaluation: a page that sends many calls then costs one evaluation per turn, not per call.
class AnswerBatch {
 public:
  // True when the batch was empty before: the backend schedules its delivery then.
  bool add(Answer answer);
  // The script that settles every answer added since the last call; empty when there is none.
  std::string take_script();
  // Forgets the answers: the document they were for is gone.
  void discard() noexcept { m_answers.clear(); }

 private:
  std::vector<Answer> m_answers;
};

// Fixed texts of the bridge.
inline constexpr std::string_view key_mismatch_line =
    "bridge: dropped a call whose key does not match this run's bridge key";
inline constexpr std::string_view stale_document_line =
    "bridge: dropped a call from a document that no longer fills the window";
inline constexpr std::string_view channel_not_found = "channel data not found";

class Bridge {
 public:
  // `permissions`, `modules` and `key` belong to the application and outlive the bridge.
  // Diagnostic lines go to `diagnostics` through a DiagnosticThrottle on `clock`.
  Bridge(const PermissionSet& permissions, const ModuleRegistry& modules, const BridgeKey& key,
         OriginClassifier origins, DiagnosticSink diagnostics = write_to_stderr,
         Clock clock = steady_now);

  // Decides one posted message from `source`. Nothing when the message is dropped (wrong key,
  // unreadable without the key, a document that is gone; each reported with one diagnostic
  // line) or asks for no answer (an announcement). A message that carries the key is answered
  // whenever its ids can be read.
  std::optional<Answer> handle(std::string_view message_text, const CallSource& source);

  // For engines that cannot tell which document posted a message: from now on only calls of the
  // top frame's announced document are decided, with its address (see TopDocument), and
  // `source.page_url` is the view's current address.
  void follow_top_document();
  void top_document_committed(std::string url);

  // One diagnostic line about a message the backend dropped before it reached the bridge.
  void report_dropped(std::string_view line);

  const OriginClassifier& origins() const noexcept { return m_origins; }

 private:
  std::optional<Answer> handle_call(const Message& message, const CallSource& source);
  std::optional<Answer> handle_unreadable(std::string_view text, const Error& error,
                                          const CallSource& source);
  // Whether a call of `document` may be decided, and with which address.
  std::optional<std::string> sender_address(std::string_view document,
                                            std::string_view page_url) const;
  Answer dispatch(const Decision& decision, std::string_view command, const Message& message);

  const PermissionSet& m_permissions;
  const ModuleRegistry& m_modules;
  const BridgeKey& m_key;
  OriginClassifier m_origins;
  DiagnosticThrottle m_diagnostics;
  // Permission lookups of concurrent calls do not interleave; also guards the top document.
  mutable std::mutex m_mutex;
  std::optional<TopDocument> m_top_document;
};

}  // namespace shell::core::bridge
