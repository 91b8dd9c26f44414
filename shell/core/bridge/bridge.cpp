#include "shell/core/bridge/bridge.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace shell::core::bridge {
namespace {

// Error values reach the page as JSON strings; ASCII-only output keeps them valid in any script.
std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

Answer reject(const Message& message, std::string_view text) {
  return {Settlement::reject, message.error, json_string(text), message.document};
}

std::string not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string malformed_line(std::string_view verdict, const Error& error) {
  return "bridge: " + std::string(verdict) + " a malformed message: " + error.message;
}

}  // namespace

std::string answer_script(std::span<const Answer> answers) {
  std::string script;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const Answer& answer = answers[i];
    if (i == 0 || answer.document != answers[i - 1].document) {
      if (i > 0) script += "]);";
      script += "window.__zevurir_ipc.settle(" + json_string(answer.document) + ",[";
    } else {
      script += ',';
    }
    script += std::to_string(answer.id);
    script += ',';
    script += answer.value;
  }
  if (!answers.empty()) script += "]);";
  return script;
}

std::string answer_script(const Answer& answer) {
  return answer_script(std::span<const Answer>(&answer, 1));
}

bool AnswerBatch::add(Answer answer) {
  const bool first = m_answers.empty();
  m_answers.push_back(std::move(answer));
  return first;
}

std::string AnswerBatch::take_script() {
  std::string script = answer_script(m_answers);
  m_answers.clear();
  return script;
}

Bridge::Bridge(const PermissionSet& permissions, const ModuleRegistry& modules,
               const BridgeKey& key, OriginClassifier origins, DiagnosticSink diagnostics,
               Clock clock)
    : m_permissions(permissions),
      m_modules(modules),
      m_key(key),
      m_origins(std::move(origins)),
      m_diagnostics(std::move(diagnostics), std::move(clock)) {}

void Bridge::follow_top_document() {
  const std::lock_guard lock(m_mutex);
  if (!m_top_document) m_top_document.emplace();
}

void Bridge::top_document_committed(std::string url) {
  const std::lock_guard lock(m_mutex);
  if (m_top_document) m_top_document->committed(std::move(url));
}

void Bridge::report_dropped(std::string_view line) {
  m_diagnostics.report(line);
}

std::optional<Answer> Bridge::handle(std::string_view message_text, const CallSource& source) {
  Result<Message> parsed = parse_message(message_text);
  if (!parsed) return handle_unreadable(message_text, parsed.error(), source);
  const Message& message = parsed.value();
  if (!m_key.matches(message.key)) {
    m_diagnostics.report(key_mismatch_line);
    return std::nullopt;
  }
  if (message.kind == MessageKind::announcement) {
    const std::lock_guard lock(m_mutex);
    if (m_top_document) m_top_document->announced(message.document);
    return std::nullopt;
  }
  return handle_call(message, source);
}

std::optional<std::string> Bridge::sender_address(std::string_view document,
                                                  std::string_view page_url) const {
  const std::lock_guard lock(m_mutex);
  if (!m_top_document) return std::string(page_url);
  return m_top_document->address(document, page_url);
}

std::optional<Answer> Bridge::handle_call(const Message& message, const CallSource& source) {
  const std::optional<std::string> address = sender_address(message.document, source.page_url);
  if (!address) {
    m_diagnostics.report(stale_document_line);
    return std::nullopt;
  }
  CallSource sender = source;
  sender.page_url = *address;
  Decision decision;
  {
    const std::lock_guard lock(m_mutex);
    decision = decide(m_permissions, m_origins, m_key, sender, message.key, message.command);
  }
  switch (decision.verdict) {
    case Verdict::drop:
      m_diagnostics.report(key_mismatch_line);
      return std::nullopt;
    case Verdict::refuse:
      return reject(message, "Command " + message.command + " not allowed by ACL");
    case Verdict::dispatch:
      break;
  }
  return dispatch(decision, message.command, message);
}

// The page's promise would wait forever for a call that carries the key and gets no answer, so
// such a call is answered whenever its error id can be read.
std::optional<Answer> Bridge::handle_unreadable(std::string_view text, const Error& error,
                                                const CallSource& source) {
  const CallAddress address = read_call_address(text);
  if (address.key && !m_key.matches(*address.key)) {
    m_diagnostics.report(key_mismatch_line);
    return std::nullopt;
  }
  if (!address.key || !address.error) {
    m_diagnostics.report(malformed_line("dropped", error));
    return std::nullopt;
  }
  const std::string document = address.document.value_or("");
  if (!sender_address(document, source.page_url)) {
    m_diagnostics.report(stale_document_line);
    return std::nullopt;
  }
  m_diagnostics.report(malformed_line("answered", error));
  return Answer{Settlement::reject, *address.error, json_string(unusable_message_error(text)),
                document};
}

Answer Bridge::dispatch(const Decision& decision, std::string_view command,
                        const Message& message) {
  // No host command hands data to pages through a channel, so there is never any to fetch.
  if (command == channel_fetch_command) return reject(message, channel_not_found);
  // The application registers no command handler, so no application command is ever run.
  if (decision.command.kind == CommandClass::application)
    return reject(message, not_found(command));
  const Module* module = m_modules.find(decision.command.module);
  if (module == nullptr || !module->has_command(decision.command.name)) {
    return reject(message, not_found(decision.command.name));
  }
  // This host implements none of the built-in module commands; only a build that grants one
  // can get here.
  return reject(message, "Command " + std::string(decision.command.name) + " not implemented");
}

}  // namespace shell::core::bridge
