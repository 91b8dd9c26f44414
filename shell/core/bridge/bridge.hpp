// One window's script bridge: takes the text a page posted, decides it and yields the answer
// for the page, if any. Backends only carry texts between the engine and this type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/core/bridge/access.hpp"
#include "shell/core/bridge/diagnostics.hpp"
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
  std::string document;  // the nonce of the document that made the call
};

// The script a backend evaluates in the page to settle calls: the page's settle function gets
// each document's answers as one list, and ignores those of any other document.
std::string answer_script(std::span<const Answer> answers);
std::string answer_script(const Answer& answer);

// Such a script, written one answer at a time: consecutive answers for the same document go in
// one list.
class SettleScript {
 public:
  void append(const Answer& answer);
  std::size_t answers() const noexcept { return m_answers; }
  std::size_t size() const noexcept { return m_text.size(); }
  // The whole script; empty when it settles nothing.
  std::string finish() &&;

 private:
  std::string m_text;             // without the closing "]);" of its last call
  std::size_t m_document_at = 0;  // the last call's document, as JSON text within m_text
  std::size_t m_document_size = 0;
  std::size_t m_answers = 0;
};

// Answers on their way to the page, one script at a time. Answers that are ready together go in
// one script, but no script carries more than `max_answers` answers or, past its first answer,
// `max_bytes` of text; the backend evaluates the next only when the page has run the last, so a
// burst of answers never holds the page's own tasks back for long. Waiting answers are kept as
// the script text they become, and nothing more.
class AnswerQueue {
 public:
  static constexpr std::size_t max_answers = 1000;
  static constexpr std::size_t max_bytes = 256 * 1024;

  // The script is shared with the queue, which keeps it for another attempt until the page has
  // run it: a delivery copies no text.
  struct Delivery {
    std::shared_ptr<const std::string> script;
    std::uint64_t sequence = 0;
  };

  // True when the backend should start a delivery: nothing waited and no script was on its way.
  bool add(const Answer& answer);
  // The next script, which is then on its way; nothing when a script is on its way already or
  // no answer waits.
  std::optional<Delivery> next();
  // The page has run the script `sequence` (or the backend stopped waiting for it). True when
  // another script is due now. A report about an earlier script is ignored.
  bool delivered(std::uint64_t sequence) noexcept;
  // The engine refused to run the script `sequence`: it goes again first, up to `max_attempts`
  // times in all, so that its calls still settle; a page settles each call once, so a script
  // that ran after all changes nothing the second time. True when a script is due now.
  bool failed(std::uint64_t sequence) noexcept;

  static constexpr int max_attempts = 3;

  bool idle() const noexcept { return !waiting() && !m_on_its_way; }
  bool on_its_way() const noexcept { return m_on_its_way; }
  bool waiting() const noexcept { return !m_scripts.empty() || m_again; }
  // The sequence number of the script given out last.
  std::uint64_t sequence() const noexcept { return m_sequence; }

 private:
  std::deque<SettleScript> m_scripts;
  std::shared_ptr<const std::string> m_last;  // the script on its way, for another attempt
  int m_attempts = 0;                         // how often m_last was given out
  bool m_again = false;
  bool m_on_its_way = false;
  std::uint64_t m_sequence = 0;
};

// Fixed texts of the bridge.
inline constexpr std::string_view key_mismatch_line =
    "bridge: dropped a call whose key does not match this run's bridge key";
inline constexpr std::string_view channel_not_found = "channel data not found";

// Where the address that decides a call comes from.
enum class SenderAddress {
  // The engine names the document that posted each message (WebView2's Source).
  engine,
  // The engine names no sender (WebKitGTK's script messages): the address is the one the
  // sending document's bridge script read from its own Location, which page scripts cannot
  // change beyond their own origin's history entries. Only that script holds the key.
  document,
};

class Bridge {
 public:
  // `permissions`, `modules` and `key` belong to the application and outlive the bridge.
  // Diagnostic lines go to `diagnostics` through a DiagnosticThrottle on `clock`.
  Bridge(const PermissionSet& permissions, const ModuleRegistry& modules, const BridgeKey& key,
         OriginClassifier origins, SenderAddress sender = SenderAddress::engine,
         DiagnosticSink diagnostics = write_to_stderr, Clock clock = steady_now);

  // Decides one posted message from `source`. Nothing when the message is dropped (a wrong key,
  // or unreadable without the key; each reported with one diagnostic line). A message that
  // carries the key is answered whenever its error id can be read: in the words of the access
  // decision, taken from the command and the sender alone; the payload is read only for a
  // command that runs.
  std::optional<Answer> handle(std::string_view message_text, const CallSource& source);

  // One diagnostic line about a message the backend dropped before it reached the bridge.
  void report_dropped(std::string_view line);

 private:
  std::optional<Answer> handle_unreadable(const CallHead& head);
  Answer dispatch(const Decision& decision, const Call& call, std::string_view text);

  const PermissionSet& m_permissions;
  const ModuleRegistry& m_modules;
  const BridgeKey& m_key;
  OriginClassifier m_origins;
  SenderAddress m_sender;
  DiagnosticThrottle m_diagnostics;
  // Permission lookups of concurrent calls do not interleave.
  std::mutex m_mutex;
};

}  // namespace shell::core::bridge
