#include "shell/core/bridge/bridge.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace shell::core::bridge {
namespace {

// Error values reach the page as JSON strings; ASCII-only output keeps them valid in any script.
std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

Answer reject(const Call& call, std::string_view text) {
  return {Settlement::reject, call.error, json_string(text), call.document};
}

std::string not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string malformed_line(std::string_view verdict, std::string_view problem) {
  return "bridge: " + std::string(verdict) + " a malformed message: " + std::string(problem);
}

constexpr std::string_view settle_call = "window.__zevurir_ipc.settle(";

}  // namespace

void SettleScript::append(const Answer& answer) {
  const std::string document = json_string(answer.document);
  if (m_answers > 0 &&
      std::string_view(m_text).substr(m_document_at, m_document_size) == document) {
    m_text += ',';
  } else {
    if (m_answers > 0) m_text += "]);";
    m_text += settle_call;
    m_document_at = m_text.size();
    m_document_size = document.size();
    m_text += document;
    m_text += ",[";
  }
  m_text += std::to_string(answer.id);
  m_text += ',';
  m_text += answer.value;
  ++m_answers;
}

std::string SettleScript::finish() && {
  if (m_answers > 0) m_text += "]);";
  return std::move(m_text);
}

std::string answer_script(std::span<const Answer> answers) {
  SettleScript script;
  for (const Answer& answer : answers) script.append(answer);
  return std::move(script).finish();
}

std::string answer_script(const Answer& answer) {
  return answer_script(std::span<const Answer>(&answer, 1));
}

bool AnswerQueue::add(const Answer& answer) {
  const bool start = idle();
  const bool room = !m_scripts.empty() && m_scripts.back().answers() < max_answers &&
                    m_scripts.back().size() + answer.value.size() <= max_bytes;
  if (!room) m_scripts.emplace_back();
  m_scripts.back().append(answer);
  return start;
}

std::optional<AnswerQueue::Delivery> AnswerQueue::next() {
  if (m_on_its_way || !waiting()) return std::nullopt;
  if (std::exchange(m_again, false)) {
    ++m_attempts;
  } else {
    m_last = std::make_shared<const std::string>(std::move(m_scripts.front()).finish());
    m_scripts.pop_front();
    m_attempts = 1;
  }
  m_on_its_way = true;
  return Delivery{m_last, ++m_sequence};
}

bool AnswerQueue::delivered(std::uint64_t sequence) noexcept {
  if (!m_on_its_way || sequence != m_sequence) return false;
  m_on_its_way = false;
  m_last.reset();
  return waiting();
}

bool AnswerQueue::failed(std::uint64_t sequence) noexcept {
  if (!m_on_its_way || sequence != m_sequence) return false;
  m_on_its_way = false;
  m_again = m_attempts < max_attempts;
  if (!m_again) m_last.reset();
  return waiting();
}

Bridge::Bridge(const PermissionSet& permissions, const ModuleRegistry& modules,
               const BridgeKey& key, OriginClassifier origins, SenderAddress sender,
               DiagnosticSink diagnostics, Clock clock)
    : m_permissions(permissions),
      m_modules(modules),
      m_key(key),
      m_origins(std::move(origins)),
      m_sender(sender),
      m_diagnostics(std::move(diagnostics), std::move(clock)) {}

void Bridge::report_dropped(std::string_view line) {
  m_diagnostics.report(line);
}

std::optional<Answer> Bridge::handle(std::string_view message_text, const CallSource& source) {
  const CallHead head = read_call_head(message_text);
  // The one key check. A readable call always carries a key, so every call decided below has
  // this run's; a message whose head is broken is dropped here just the same.
  if (head.address.key && !m_key.matches(*head.address.key)) {
    m_diagnostics.report(key_mismatch_line);
    return std::nullopt;
  }
  const bool addressed = head.call && (m_sender == SenderAddress::engine || head.call->url);
  if (!addressed) return handle_unreadable(head);
  const Call& call = *head.call;

  CallSource sender = source;
  if (m_sender == SenderAddress::document) sender.page_url = *call.url;
  Decision decision;
  {
    const std::lock_guard lock(m_mutex);
    decision = decide(m_permissions, m_origins, sender, call.command);
  }
  if (decision.verdict == Verdict::refuse) {
    return reject(call, "Command " + call.command + " not allowed by ACL");
  }
  return dispatch(decision, call, message_text);
}

// The page's promise would wait forever for a call that carries the key and gets no answer, so
// such a call is answered whenever its error id can be read.
std::optional<Answer> Bridge::handle_unreadable(const CallHead& head) {
  const std::string_view problem =
      head.call ? std::string_view("field \"url\" is missing") : std::string_view(head.problem);
  if (!head.address.key || !head.address.error) {
    m_diagnostics.report(malformed_line("dropped", problem));
    return std::nullopt;
  }
  m_diagnostics.report(malformed_line("answered", problem));
  return Answer{Settlement::reject, *head.address.error, json_string(message_unreadable),
                head.address.document.value_or("")};
}

Answer Bridge::dispatch(const Decision& decision, const Call& call, std::string_view text) {
  // No host command hands data to pages through a channel, so there is never any to fetch.
  if (call.command == channel_fetch_command) return reject(call, channel_not_found);
  // The application registers no command handler, so no application command is ever run.
  if (decision.command.kind == CommandClass::application)
    return reject(call, not_found(call.command));
  // A registered module takes every named command; the host keeps no list of them.
  if (decision.command.name.empty() || m_modules.find(decision.command.module) == nullptr) {
    return reject(call, not_found(decision.command.name));
  }
  // A command that runs gets its payload; only then is the payload read.
  if (Result<nlohmann::json> payload = read_payload(text); !payload) {
    return reject(call, payload.error().message);
  }
  // This host implements none of the built-in module commands; only a build that grants one
  // can get here.
  return reject(call, "Command " + std::string(decision.command.name) + " not implemented");
}

}  // namespace shell::core::bridge
